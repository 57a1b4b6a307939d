#include "present/GridProxyModel.h"

#include "records/ResultTable.h"
#include "records/ResultTableModel.h"

#include <QBrush>
#include <QColor>
#include <algorithm>

namespace kv {

GridProxyModel::GridProxyModel(ResultTableModel* source, QObject* parent)
    : QAbstractItemModel(parent)
    , m_source(source)
{
    rebuild();
    auto begin = [this] {
        if (!m_resetting) {
            m_resetting = true;
            beginResetModel();
        }
    };
    auto end = [this] {
        if (!m_resetting)
            beginResetModel();
        rebuild();
        m_resetting = false;
        endResetModel();
    };
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, begin);
    connect(source, &QAbstractItemModel::modelReset, this, end);
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin);
    connect(source, &QAbstractItemModel::rowsRemoved, this, end);
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, begin);
    connect(source, &QAbstractItemModel::rowsInserted, this, end);
    connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, begin);
    connect(source, &QAbstractItemModel::layoutChanged, this, end);
    connect(source, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex& tl, const QModelIndex& br, const QList<int>& roles) {
            for (int r = tl.row(); r <= br.row(); ++r) {
                const QModelIndex a = indexForSourceRow(r, tl.column() + 1);
                const QModelIndex b = indexForSourceRow(r, br.column() + 1);
                if (a.isValid())
                    emit dataChanged(a, b, roles);
            }
        });
}

QString GridProxyModel::headerText(int column) const
{
    return m_source ? m_source->headerData(column, Qt::Horizontal).toString() : QString();
}

void GridProxyModel::relayout()
{
    beginResetModel();
    rebuild();
    endResetModel();
}

void GridProxyModel::setColumnFilter(int column, const QString& value)
{
    if (!m_source || column < 0 || column >= m_source->columnCount())
        return;
    m_filters.insert(column, value);
    relayout();
}

void GridProxyModel::clearColumnFilter(int column)
{
    if (m_filters.remove(column))
        relayout();
}

void GridProxyModel::clearFilters()
{
    if (m_filters.isEmpty())
        return;
    m_filters.clear();
    relayout();
}

QString GridProxyModel::filterText() const
{
    QStringList parts;
    for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it)
        parts << headerText(it.key()) + QStringLiteral(" = ") + it.value();
    return parts.join(QStringLiteral(" e "));
}

std::vector<int> GridProxyModel::passingRows(int exceptColumn) const
{
    std::vector<int> rows;
    if (!m_source || !m_source->table())
        return rows;
    const ResultTable& t = *m_source->table();
    const int n = std::min(m_source->rowCount(), t.rowCount());
    rows.reserve(std::size_t(n));
    for (int r = 0; r < n; ++r) {
        bool pass = true;
        for (auto it = m_filters.cbegin(); pass && it != m_filters.cend(); ++it)
            if (it.key() != exceptColumn && t.valueView(r, it.key()) != it.value())
                pass = false;
        if (pass)
            rows.push_back(r);
    }
    return rows;
}

QStringList GridProxyModel::filterValues(int column) const
{
    if (!m_source || !m_source->table() || column < 0 || column >= m_source->columnCount())
        return {};
    const ResultTable& t = *m_source->table();
    std::vector<QStringView> values;
    for (int r : passingRows(column))
        values.push_back(t.valueView(r, column));
    std::sort(values.begin(), values.end(), [](QStringView a, QStringView b) { return a.compare(b) < 0; });
    values.erase(std::unique(values.begin(), values.end()), values.end());
    QStringList out;
    out.reserve(qsizetype(values.size()));
    for (QStringView v : values)
        out << v.toString();
    return out;
}

void GridProxyModel::setSortColumn(int column, Qt::SortOrder order)
{
    m_sortColumn = (m_source && column >= 0 && column < m_source->columnCount()) ? column : -1;
    m_sortOrder = order;
    relayout();
}

void GridProxyModel::setGroupColumns(const QList<int>& columns)
{
    m_groups.clear();
    for (int c : columns)
        if (m_source && c >= 0 && c < m_source->columnCount() && !m_groups.contains(c))
            m_groups << c;
    relayout();
}

void GridProxyModel::rebuild()
{
    m_nodes.clear();
    m_nodes.emplace_back();
    m_leafOrder.clear();
    m_sourceToNode.assign(m_source ? std::size_t(m_source->rowCount()) : 0, -1);
    std::vector<int> rows = passingRows(-1);
    if (rows.empty() || !m_source->table())
        return;
    const ResultTable& t = *m_source->table();
    if (m_sortColumn >= 0) {
        const int c = m_sortColumn;
        const bool desc = m_sortOrder == Qt::DescendingOrder;
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            const int cmp = t.valueView(a, c).compare(t.valueView(b, c));
            return desc ? cmp > 0 : cmp < 0;
        });
    }
    if (!m_groups.isEmpty()) {
        // Groups in ascending value order, level by level; rows keep their order inside a group.
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            for (int g : m_groups) {
                const int cmp = t.valueView(a, g).compare(t.valueView(b, g));
                if (cmp != 0)
                    return cmp < 0;
            }
            return false;
        });
    }
    m_nodes.reserve(rows.size() + 1);
    buildGroups(0, rows.cbegin(), rows.cend(), 0);
}

int GridProxyModel::buildGroups(int parent, std::vector<int>::const_iterator begin, std::vector<int>::const_iterator end, int level)
{
    const ResultTable& t = *m_source->table();
    if (level >= m_groups.size()) {
        for (auto it = begin; it != end; ++it) {
            Node leaf;
            leaf.parent = parent;
            leaf.row = int(m_nodes[std::size_t(parent)].children.size());
            leaf.sourceRow = *it;
            const int id = int(m_nodes.size());
            m_nodes.push_back(std::move(leaf));
            m_nodes[std::size_t(parent)].children.push_back(id);
            m_sourceToNode[std::size_t(*it)] = id;
            m_leafOrder.push_back(id);
        }
        return int(end - begin);
    }
    const int column = m_groups[level];
    int total = 0;
    auto it = begin;
    while (it != end) {
        const QStringView value = t.valueView(*it, column);
        auto stop = it;
        while (stop != end && t.valueView(*stop, column) == value)
            ++stop;
        Node group;
        group.parent = parent;
        group.row = int(m_nodes[std::size_t(parent)].children.size());
        group.groupColumn = column;
        group.value = value.toString();
        const int id = int(m_nodes.size());
        m_nodes.push_back(std::move(group));
        m_nodes[std::size_t(parent)].children.push_back(id);
        const int count = buildGroups(id, it, stop, level + 1);
        m_nodes[std::size_t(id)].leafCount = count;
        total += count;
        it = stop;
    }
    return total;
}

int GridProxyModel::nodeOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return 0;
    const quintptr id = index.internalId();
    return id < m_nodes.size() ? int(id) : -1;
}

QModelIndex GridProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    const int p = nodeOf(parent);
    if (p < 0 || row < 0 || column < 0 || column >= columnCount() || (parent.isValid() && parent.column() != 0))
        return {};
    const Node& n = m_nodes[std::size_t(p)];
    if (std::size_t(row) >= n.children.size())
        return {};
    return createIndex(row, column, quintptr(n.children[std::size_t(row)]));
}

QModelIndex GridProxyModel::parent(const QModelIndex& child) const
{
    const int c = nodeOf(child);
    if (c <= 0)
        return {};
    const int p = m_nodes[std::size_t(c)].parent;
    if (p <= 0)
        return {};
    return createIndex(m_nodes[std::size_t(p)].row, 0, quintptr(p));
}

int GridProxyModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const int p = nodeOf(parent);
    return p < 0 ? 0 : int(m_nodes[std::size_t(p)].children.size());
}

int GridProxyModel::columnCount(const QModelIndex&) const
{
    return m_source ? m_source->columnCount() + 1 : 1;
}

bool GridProxyModel::isGroup(const QModelIndex& index) const
{
    const int n = nodeOf(index);
    return n > 0 && m_nodes[std::size_t(n)].sourceRow < 0;
}

int GridProxyModel::sourceRow(const QModelIndex& index) const
{
    const int n = nodeOf(index);
    return n > 0 ? m_nodes[std::size_t(n)].sourceRow : -1;
}

QModelIndex GridProxyModel::indexForSourceRow(int sourceRow, int column) const
{
    if (sourceRow < 0 || std::size_t(sourceRow) >= m_sourceToNode.size())
        return {};
    const int n = m_sourceToNode[std::size_t(sourceRow)];
    if (n <= 0)
        return {};
    return createIndex(m_nodes[std::size_t(n)].row, column, quintptr(n));
}

QModelIndex GridProxyModel::leafIndex(int position, int column) const
{
    if (position < 0 || std::size_t(position) >= m_leafOrder.size())
        return {};
    const int n = m_leafOrder[std::size_t(position)];
    return createIndex(m_nodes[std::size_t(n)].row, column, quintptr(n));
}

int GridProxyModel::leafPosition(const QModelIndex& index) const
{
    const int n = nodeOf(index);
    if (n <= 0 || m_nodes[std::size_t(n)].sourceRow < 0)
        return -1;
    // Leaves are created in display order, so node ids grow with the position.
    auto it = std::lower_bound(m_leafOrder.begin(), m_leafOrder.end(), n);
    return it != m_leafOrder.end() && *it == n ? int(it - m_leafOrder.begin()) : -1;
}

QList<QModelIndex> GridProxyModel::groupIndexes() const
{
    QList<QModelIndex> out;
    for (std::size_t i = 1; i < m_nodes.size(); ++i)
        if (m_nodes[i].sourceRow < 0)
            out << createIndex(m_nodes[i].row, 0, quintptr(i));
    return out;
}

QVariant GridProxyModel::data(const QModelIndex& index, int role) const
{
    const int id = nodeOf(index);
    if (id <= 0 || !m_source)
        return {};
    const Node& n = m_nodes[std::size_t(id)];
    if (role == IsGroupRole)
        return n.sourceRow < 0;
    if (role == SourceRowRole)
        return n.sourceRow;
    if (n.sourceRow < 0) {
        switch (role) {
        case Qt::DisplayRole:
            if (index.column() != 0)
                return {};
            return QString(headerText(n.groupColumn) + QStringLiteral(" : ") + n.value + QStringLiteral(" (")
                + QString::number(n.leafCount) + u')');
        case Qt::BackgroundRole:
            return QBrush(QColor(0x4B, 0x96, 0x86));
        case Qt::ForegroundRole:
            return QBrush(QColor(0xFF, 0xFF, 0xFF));
        default:
            return {};
        }
    }
    if (index.column() == 0)
        return {};
    return m_source->data(m_source->index(n.sourceRow, index.column() - 1), role);
}

QVariant GridProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !m_source)
        return {};
    if (section == 0)
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    return m_source->headerData(section - 1, orientation, role);
}

Qt::ItemFlags GridProxyModel::flags(const QModelIndex& index) const
{
    const int id = nodeOf(index);
    if (id <= 0 || !m_source)
        return Qt::NoItemFlags;
    const Node& n = m_nodes[std::size_t(id)];
    if (n.sourceRow < 0 || index.column() == 0)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | (n.sourceRow < 0 ? Qt::NoItemFlags : Qt::ItemNeverHasChildren);
    return m_source->flags(m_source->index(n.sourceRow, index.column() - 1));
}

bool GridProxyModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int id = nodeOf(index);
    if (id <= 0 || !m_source || index.column() == 0)
        return false;
    const Node& n = m_nodes[std::size_t(id)];
    if (n.sourceRow < 0)
        return false;
    return m_source->setData(m_source->index(n.sourceRow, index.column() - 1), value, role);
}

} // namespace kv
