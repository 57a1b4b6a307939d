#pragma once

#include "records/ResultTableModel.h"

#include <QAbstractItemModel>
#include <QList>
#include <QMap>
#include <QPointer>
#include <vector>

namespace kv {


// How a date column orders a text: empty for a blank, "\x01" and yyyymmdd for a date written
// dd/mm/yyyy, yyyy-mm-dd or yyyymmdd, "\x02" and the text itself for anything else.
QString dateSortKey(QStringView text);

// What a grid shows of its table: the rows that pass the column filters, in index order or
// sorted by one column, optionally grouped by several columns (group rows are parents).
// Column 0 is the row indicator; table column c is shown as column c + 1.
class GridProxyModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { IsGroupRole = Qt::UserRole + 10, SourceRowRole };

    explicit GridProxyModel(ResultTableModel* source, QObject* parent = nullptr);
    ResultTableModel* source() const { return m_source; }

    // Equality filter per table column; an empty map shows every row.
    void setColumnFilter(int column, const QString& value);
    void clearColumnFilter(int column);
    void clearFilters();
    const QMap<int, QString>& filters() const { return m_filters; }
    // "Header = value", several joined by " e "; empty without a filter.
    QString filterText() const;
    // Distinct values, in text order, of the rows that pass every filter but this column's.
    QStringList filterValues(int column) const;

    // Sort by a table column; -1 restores the index order.
    void setSortColumn(int column, Qt::SortOrder order);
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // A row being filled in after an append: shown whatever the filters, after every other row
    // (at the top level when grouped), until it is let go (-1) and takes its place by the
    // index. A reset of the table or the removal of the row lets it go.
    void setPinnedRow(int sourceRow);
    int pinnedRow() const { return m_pinned; }

    void setGroupColumns(const QList<int>& columns);
    const QList<int>& groupColumns() const { return m_groups; }

    // Data rows shown (filters applied), in display order.
    int leafCount() const { return int(m_leafOrder.size()); }
    QModelIndex leafIndex(int position, int column = 1) const;
    // Position of a data row in display order; -1 for a group row or an invalid index.
    int leafPosition(const QModelIndex& index) const;
    int sourceRow(const QModelIndex& index) const;
    bool isGroup(const QModelIndex& index) const;
    QModelIndex indexForSourceRow(int sourceRow, int column = 1) const;
    // Every group row, parents before children.
    QList<QModelIndex> groupIndexes() const;
    QString headerText(int column) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    // A row of the view: the root, a group or a table row (a leaf). Only the root and groups
    // have a value and children, kept apart so that the table's rows stay small.
    struct Node {
        int parent = -1;
        int row = 0;
        int sourceRow = -1; // -1 for the root and group rows
        int groupColumn = -1;
        int leafCount = 0;
        int group = -1; // in m_groups' data: the root and group rows
    };
    struct Group {
        QString value;
        std::vector<int> children;
    };
    const std::vector<int>& childrenOf(int node) const;
    int addChild(int parent, Node node);

    // The table's rows (positions in index order) sorted by one column's text, equal texts in
    // index order, with each row's dense rank in that order. Made when first asked for and kept
    // until the table changes, so that sorting both ways, grouping and the filter lists of a
    // column share one sort. Texts are ordered by a key of their first eight UTF-16 units; only
    // rows whose keys tie are compared in full.
    struct ColumnOrder {
        std::vector<int> ascending;
        std::vector<int> rank; // by row
        int distinct = 0;
    };
    const ColumnOrder& columnOrder(int column) const;
    void forgetOrders() { m_orders.clear(); }

    void relayout();
    void rebuild();
    std::vector<int> passingRows(int exceptColumn) const;
    int buildGroups(int parent, std::vector<int>::const_iterator begin, std::vector<int>::const_iterator end,
        int level);
    int nodeOf(const QModelIndex& index) const;

    QPointer<ResultTableModel> m_source;
    QMap<int, QString> m_filters;
    QList<int> m_groups;
    int m_sortColumn = -1;
    int m_pinned = -1;
    int m_pinnedBeforeReset = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::vector<Node> m_nodes; // node 0 is the invisible root
    std::vector<Group> m_groupRows; // the root's and the group rows' values and children
    std::vector<int> m_leafOrder;
    std::vector<int> m_sourceToNode;
    mutable std::vector<ColumnOrder> m_orders; // by table column; empty until asked for
    bool m_resetting = false;
};

} // namespace kv
