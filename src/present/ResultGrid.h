#pragma once

#include <QWidget>

class QLabel;
class QToolButton;
class QTreeView;
class QFrame;

namespace kv {

class GridGroupBox;
class GridHeaderView;
class GridProxyModel;
class ResultTable;
class ResultTableModel;

// A result table's grid: group-by box, column headers with filter buttons and sorting,
// filter box while a filter is set, row indicator, and (clearances only) the navigator and
// in-place editing, inserting and deleting. Column numbers in this interface are table columns.
class ResultGrid : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Liberacoes, Cancelamentos };

    ResultGrid(Kind kind, ResultTable* table, QWidget* parent = nullptr);
    ~ResultGrid() override;

    Kind kind() const { return m_kind; }
    bool isReadOnly() const { return m_kind == Kind::Cancelamentos; }
    QTreeView* view() const { return m_view; }
    GridProxyModel* proxy() const { return m_proxy; }
    ResultTableModel* tableModel() const { return m_model; }
    GridHeaderView* header() const { return m_header; }
    GridGroupBox* groupBox() const { return m_groupBox; }
    QFrame* filterBox() const { return m_filterBox; }
    QWidget* navigator() const { return m_navigator; }

    // Focus the first data row (after taking in the table's rows).
    void firstRow();
    // Width of every column from its header and every row shown.
    void bestFit();

    void groupByColumn(int column);
    void ungroup(int column);
    QList<int> groupColumns() const;

    void setColumnFilter(int column, const QString& value);
    void clearColumnFilter(int column);
    void clearFilter();
    QString filterText() const;
    // The distinct values a header filter offers; brings the rows up to date with the table first.
    QStringList filterValues(int column);
    // Shows the list of values for a column under its header.
    void popupFilterList(int column, const QPoint& globalPos);

    // Header click: ascending, then descending, then back to the index order.
    void sortByColumn(int column, Qt::SortOrder order);
    void clearSort();
    void cycleSort(int column);

    // "N de M": the focused data row's position among the rows shown, and their count.
    QString positionText() const;
    void moveFirst();
    void movePrior();
    void moveNext();
    void moveLast();
    // Table row of the focused data row, -1 when none (or a group row) has focus.
    int focusedTableRow() const;
    bool focusTableRow(int row);

    // Clearances only: deletes the focused row after the operator confirms.
    bool deleteFocusedRow();
    // Clearances only: appends a blank row and focuses it; returns its table row or -1.
    int appendRow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Editing (clearances) works row by row: the first change of a row starts its edit, moving
    // to another row posts it, and the focus leaving the grid cancels it.
    void beginRowEdit(int row);
    void postRowEdit();
    void cancelRowEdit();
    void dropUntouchedRow(int row);
    bool holdsFocus(const QWidget* widget) const;

    void modelLaidOut();
    void updateFilterUi();
    void updateGroupUi();
    void updatePosition();
    void focusLeaf(int position);
    void applyLook();
    int currentColumn() const;

    Kind m_kind;
    ResultTableModel* m_model;
    GridProxyModel* m_proxy;
    QTreeView* m_view;
    GridHeaderView* m_header;
    GridGroupBox* m_groupBox;
    QFrame* m_filterBox;
    QLabel* m_filterLabel;
    QToolButton* m_filterClear;
    QWidget* m_navigator = nullptr;
    QLabel* m_position = nullptr;
    int m_pendingFocusRow = -1;
    int m_keptScroll = -1;
    int m_keptColumn = 1;
    // The row being edited (-1: none), its values before the edit, whether the grid appended
    // it for this edit and whether anything has changed in it since.
    int m_editRow = -1;
    QStringList m_editOriginal;
    bool m_editAppended = false;
    bool m_editChanged = false;
    bool m_restoring = false;
    bool m_shownOnce = false;
};

} // namespace kv
