#pragma once

#include "present/ColumnFitter.h"
#include "service/Beat.h"

#include <QDate>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QToolButton;
class QTreeView;
class QFrame;

namespace kv {

class GridGroupBox;
class GridHeaderView;
class GridNavigator;
class GridProxyModel;
class ResultTable;
class ResultTableModel;
class RowEditSession;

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
    // A cell's editor is open, or a row has changes not yet posted.
    bool isEditing() const;
    QTreeView* view() const { return m_view; }
    GridProxyModel* proxy() const { return m_proxy; }
    ResultTableModel* tableModel() const { return m_model; }
    GridHeaderView* header() const { return m_header; }
    GridGroupBox* groupBox() const { return m_groupBox; }
    QFrame* filterBox() const { return m_filterBox; }
    GridNavigator* navigator() const { return m_navigator; }

    // Focus the first data row (after taking in the table's rows).
    void firstRow();
    // Width of every column from its header and every row shown; `beat` is called as it goes.
    // `ahead`: the pass over the rows made already (on another thread, once they were made),
    // taken when it looked at the rows shown now.
    void bestFit(const Beat& beat = {}, const ColumnFitter::Candidates* ahead = nullptr);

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

    // --- copy, export and the operator's column layout ---

    // Table columns shown, in the order shown.
    QList<int> shownColumns() const;
    // Table rows of the selected data rows, in the order shown (group rows are not data).
    QList<int> selectedTableRows() const;
    // The selected rows' shown cells as tab-separated lines under a line of their headers.
    QString selectionAsTsv() const;
    // Puts selectionAsTsv() on the clipboard (Ctrl+C); nothing when no data row is selected.
    void copySelection();
    // Writes every row shown (filters applied, in the order shown, groups flattened) with the
    // shown columns in their order as CSV (see CsvWriter), atomically: on failure an existing
    // file is left as it was and `error` says why.
    bool exportCsv(const QString& path, QString* error);
    // Asks for a file (confirming an overwrite), then exports; a failure is shown to the operator.
    bool exportCsvInteractive();
    // The name an export proposes, without folder or suffix: the one set for the listing shown
    // ("liberacoes-2026-12-01_2026-12-16-nao-enviadas"), else the kind and today ("liberacoes-2026-12-16").
    QString exportBaseName() const;
    void setExportName(const QString& name) { m_exportName = name; }
    void setDateSource(std::function<QDate()> today) { m_today = std::move(today); }

    void hideColumn(int column);
    void showAllColumns();
    // The grid's context menu and its header's (for a table column), built on demand. The
    // header's also sorts and filters its column; the menu key and Shift+F10 open it for the
    // focused column, with the grid's entries below.
    QMenu* buildContextMenu(QWidget* parent);
    QMenu* buildHeaderMenu(int column, QWidget* parent);

    // What the operator made of the columns: order (the list's), widths, hidden ones, sort.
    struct ColumnState {
        QString field;
        int width = 0;
        bool hidden = false;
    };
    struct ColumnLayout {
        QList<ColumnState> columns;
        QString sortField; // empty: the index order
        Qt::SortOrder sortOrder = Qt::AscendingOrder;
    };
    ColumnLayout columnLayout() const;
    // Columns are found by field name; unknown names are passed over, columns not named keep
    // their place after the named ones.
    void applyColumnLayout(const ColumnLayout& layout);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // An export went well: "15 linhas exportadas para ...".
    void exported(const QString& confirmation);

private:
    bool holdsFocus(const QWidget* widget) const;

    void modelLaidOut();
    void updateFilterUi();
    void updateGroupUi();
    void updatePosition();
    void focusLeaf(int position);
    void applyLook();
    int currentColumn() const;
    void installCopyAndMenus();
    void popupMenu(QMenu* menu, const QPoint& globalPos);
    void addGridEntries(QMenu* menu);
    // Left and Right: the next cell of the row shown, `step` columns on. False on a group row.
    bool moveAcross(int step);
    // The menu key or Shift+F10: the focused column's menu, then the grid's.
    void popupKeyboardMenu();

    Kind m_kind;
    ResultTableModel* m_model;
    GridProxyModel* m_proxy;
    QTreeView* m_view;
    GridHeaderView* m_header;
    GridGroupBox* m_groupBox;
    QFrame* m_filterBox;
    QLabel* m_filterLabel;
    QToolButton* m_filterClear;
    GridNavigator* m_navigator = nullptr;
    int m_pendingFocusRow = -1;
    int m_keptScroll = -1;
    int m_keptColumn = 1;
    // Clearances only: edits row by row; the focus leaving the grid cancels the row's edit.
    RowEditSession* m_edit = nullptr;
    bool m_shownOnce = false;
    QMetaObject::Connection m_focusWatch;
    QAction* m_copyAction = nullptr;
    QPointer<QMenu> m_keyboardMenu;
    QHash<int, int> m_hiddenWidths; // header section -> its width before it was hidden
    std::function<QDate()> m_today;
    QString m_exportName;
};

} // namespace kv
