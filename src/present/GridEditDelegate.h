#pragma once

#include <QStyledItemDelegate>

namespace kv {

// Cell editing in the clearances grid: an edit is kept when the focus moves to another cell of
// the grid and dropped when the focus leaves the grid altogether.
//
// A value the cell shows cut (see shownCellText()) opens cut and read-only, its tooltip saying
// why: an edit box lays out and paints its whole text (a value of megabytes would hold the
// window), and one that held less than the value would write it back shortened. The value stays
// whole in its row, and copying the row gives it whole.
class GridEditDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    GridEditDelegate(QWidget* grid, QObject* parent = nullptr);

    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    // The tooltip of an edit box that holds a value cut.
    static QString cutEditorTip();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QWidget* m_grid;
};

} // namespace kv
