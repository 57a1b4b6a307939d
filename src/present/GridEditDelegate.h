#pragma once

#include <QStyledItemDelegate>

namespace kv {

// Cell editing in the clearances grid: an edit is kept when the focus moves to another cell of
// the grid and dropped when the focus leaves the grid altogether.
class GridEditDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    GridEditDelegate(QWidget* grid, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QWidget* m_grid;
};

} // namespace kv
