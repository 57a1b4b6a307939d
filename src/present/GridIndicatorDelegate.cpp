/*
 * Paints the indicator cell of a data row by itself, without the base class, and asks the view for
 * its current index at each paint, so it keeps no focus state of its own.
 */
#include "present/GridIndicatorDelegate.h"

#include "present/GridProxyModel.h"

#include <QPainter>
#include <QTreeView>

namespace kv {

GridIndicatorDelegate::GridIndicatorDelegate(QTreeView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

void GridIndicatorDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.data(GridProxyModel::IsGroupRole).toBool()) {
        QStyledItemDelegate::paint(p, option, index);
        return;
    }
    p->fillRect(option.rect, QColor(0xEE, 0xEE, 0xEE));
    const QModelIndex current = m_view->currentIndex();
    // Row numbers start over under each group, so the parent is compared too; the column is left
    // out, as the focus may be in another cell of the row.
    if (current.isValid() && current.row() == index.row() && current.parent() == index.parent()) {
        const QRectF r = QRectF(option.rect).adjusted(option.rect.width() - 11, 0, -3, 0);
        const QPointF c = r.center();
        const QPolygonF arrow { QPointF(r.left(), c.y() - 4), QPointF(r.left(), c.y() + 4),
            QPointF(r.left() + 5, c.y()) };
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0, 0, 0));
        p->drawPolygon(arrow);
        p->restore();
    }
}

} // namespace kv
