#pragma once

#include <QStyledItemDelegate>

class QTreeView;

namespace kv {

// The grids' row indicator (column 0 of every row): grey, with a marker on the focused row.
// Group rows are drawn as any other cell.
class GridIndicatorDelegate : public QStyledItemDelegate {
public:
    explicit GridIndicatorDelegate(QTreeView* view);
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QTreeView* m_view;
};

} // namespace kv
