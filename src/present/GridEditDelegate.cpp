#include "present/GridEditDelegate.h"

#include <QApplication>
#include <QEvent>

namespace kv {

GridEditDelegate::GridEditDelegate(QWidget* grid, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_grid(grid)
{
}

bool GridEditDelegate::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        auto* editor = qobject_cast<QWidget*>(object);
        const QWidget* now = QApplication::focusWidget();
        const bool stillInGrid = now && (now == editor || m_grid->isAncestorOf(now) || editor->isAncestorOf(now));
        if (editor && !stillInGrid && now) {
            emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

} // namespace kv
