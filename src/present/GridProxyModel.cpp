/*
 * Shows a result table as a tree of group rows and data rows, with the row indicator as column 0
 * and source column c as column c + 1. rebuild filters the source rows, orders them, brings equal
 * group values together and lays the result down in m_nodes, whose positions serve as the internal
 * ids of the model's indexes. Sorting, grouping and long filter lists share the orders cached by
 * columnOrder, which are dropped when the source's rows or texts change. A change of filter, sort,
 * grouping or pinned row rebuilds the whole tree inside a model reset, so plain indexes do not
 * outlive it.
 */
#include "present/GridProxyModel.h"

#include "records/ResultTable.h"
#include "records/ShownValue.h"
#include "records/ResultTableModel.h"
#include "service/BlankText.h"

#include <QBrush>
#include <QColor>
#include <QHash>
#include <algorithm>
#include <climits>
#include <utility>

namespace kv {

GridProxyModel::GridProxyModel(ResultTableModel* source, QObject* parent)
    : QAbstractItemModel(parent)
    , m_source(source)
{
    rebuild();
    // The flag lets several announcements from the source run into one reset of this model.
    auto begin = [this] {
        if (!m_resetting) {
            m_resetting = true;
            beginResetModel();
        }
    };
    auto end = [this] {
        // A change that came without an announcement still needs its begin before endResetModel.
        if (!m_resetting)
            beginResetModel();
        // Must come before rebuild: columnOrder notices a changed row count but not changed texts,
        // and would hand out the old order.
        forgetOrders();
        rebuild();
        m_resetting = false;
        endResetModel();
    };
    // The pinned row follows the table's rows: a reset lets it go, unless it is the move of
    // an edited key; its place is told again after any other reset.
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this,
        [this] { m_pinnedBeforeReset = std::exchange(m_pinned, -1); });
    // With row 7 pinned before the reset, a move from 7 to 2 pins row 2. The rebuild that ends the
    // reset sees it only if the signal comes first.
    connect(source, &ResultTableModel::keyMoved, this, [this](int from, int to) {
        if (m_pinnedBeforeReset >= 0 && m_pinnedBeforeReset == from)
            m_pinned = to;
    });
    // With row 10 pinned, removing rows 3 to 5 leaves it at 10 - 3 = 7, and removing 8 to 12 lets
    // it go. This runs before the removal, so the rebuild after it finds the new number.
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
        if (m_pinned >= first && m_pinned <= last)
            m_pinned = -1;
        else if (m_pinned > last)
            m_pinned -= last - first + 1;
    });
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
            // Only the cached orders go; the rows keep their places until the next rebuild.
            forgetOrders();
            // Neighbouring source rows may lie apart in the tree, under different groups, so each
            // is announced by itself. Rows that are filtered out have no index and are skipped.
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

// Keeps the cached orders, since the settings decide which rows show and where, not what their
// texts are.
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
    // One value per column, so a second filter on a column replaces the first. An empty value is a
    // filter as well and keeps the blank cells; clearColumnFilter is what removes one.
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
    // Two filters read as "Status = A e Tipo = B", each with the whole value.
    for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it)
        parts << headerText(it.key()) + QStringLiteral(" = ") + it.value();
    return parts.join(QStringLiteral(" e "));
}

// Gives the source rows that match every filter but the one on exceptColumn, in ascending order,
// which the later steps rely on to keep ties in index order. Filter keys are not negative, so -1
// leaves no filter out.
std::vector<int> GridProxyModel::passingRows(int exceptColumn) const
{
    std::vector<int> rows;
    if (!m_source || !m_source->table())
        return rows;
    const ResultTable& t = *m_source->table();
    // The smaller of the two counts, so that neither the model nor the table is read past its end.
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
    // The column's own filter is left out, or a filtered column would offer only the value it
    // already has.
    const std::vector<int> rows = passingRows(column);
    const int n = std::min(m_source->rowCount(), t.rowCount());
    QStringList out;
    // An order that is cached already makes the second way a single pass, so the hash is used only
    // without one.
    if (m_orders.size() <= std::size_t(column) || m_orders[std::size_t(column)].ascending.empty()) {
        // Few distinct values (a status, a code): collect them first and sort only those.
        QHash<QStringView, bool> seen;
        for (int r : rows) {
            seen.insert(t.valueView(r, column), true);
            // The 257th distinct value ends the attempt.
            if (seen.size() > 256)
                break;
        }
        if (seen.size() <= 256) {
            std::vector<QStringView> values;
            values.reserve(std::size_t(seen.size()));
            for (auto it = seen.cbegin(); it != seen.cend(); ++it)
                values.push_back(it.key());
            if (t.columns().at(column).date)
                std::sort(values.begin(), values.end(),
                    [](QStringView a, QStringView b) { return dateSortKey(a) < dateSortKey(b); });
            else
                std::sort(values.begin(), values.end(), [](QStringView a, QStringView b) { return a.compare(b) < 0; });
            for (QStringView v : values)
                out << v.toString();
            return out;
        }
    }
    // Many: one pass over the column's order, one value per rank.
    const ColumnOrder& order = columnOrder(column);
    // A flag per row, so that the walk below can ask for each row at once whether it passes.
    std::vector<char> pass(std::size_t(n), 0);
    for (int r : rows)
        pass[std::size_t(r)] = 1;
    out.reserve(qsizetype(rows.size()));
    int lastRank = -1;
    // Equal texts stand together in the order, so comparing with the last rank is enough to skip
    // repeats.
    for (int r : order.ascending) {
        if (!pass[std::size_t(r)] || order.rank[std::size_t(r)] == lastRank)
            continue;
        lastRank = order.rank[std::size_t(r)];
        out << t.valueView(r, column).toString();
    }
    return out;
}

namespace {
    // A position past the end counts as no digit, and only 0 to 9 do, not the digits of other
    // scripts.
    bool digitsAt(QStringView t, qsizetype from, qsizetype count)
    {
        for (qsizetype i = from; i < from + count; ++i)
            if (i >= t.size() || t[i] < u'0' || t[i] > u'9')
                return false;
        return true;
    }
} // namespace

// Makes keys that sort as plain text: blank gives an empty key, a date gives U+0001 and yyyymmdd,
// other text gives U+0002 and itself, so they fall in that order. "05/03/2024" and "2024-03-05"
// both give 20240305 after the mark. Only the shape is checked, not whether the day or month
// exists.
QString dateSortKey(QStringView text)
{
    const QStringView t = trimmedView(text);
    if (t.isEmpty())
        return QString();
    QString key;
    if (t.size() == 10 && t[2] == u'/' && t[5] == u'/' && digitsAt(t, 0, 2) && digitsAt(t, 3, 2) && digitsAt(t, 6, 4))
        key = t.mid(6, 4) + t.mid(3, 2) + t.mid(0, 2); // dd/mm/yyyy
    else if (t.size() == 10 && t[4] == u'-' && t[7] == u'-' && digitsAt(t, 0, 4) && digitsAt(t, 5, 2)
        && digitsAt(t, 8, 2))
        key = t.mid(0, 4) + t.mid(5, 2) + t.mid(8, 2); // yyyy-mm-dd
    else if (t.size() == 8 && digitsAt(t, 0, 8))
        key = t.toString(); // yyyymmdd
    else
        return u'\x02' + text.toString();
    return u'\x01' + key;
}

// Sorts a column once and keeps the result until forgetOrders. The column must be in range and the
// source must have a table. Filters play no part, so one order serves any selection of rows.
const GridProxyModel::ColumnOrder& GridProxyModel::columnOrder(int column) const
{
    // Room for all columns is made at once: buildGroups holds a reference to one column's ranks
    // while it asks for another's, and growing the vector in between would leave that reference
    // dangling.
    if (m_orders.size() < std::size_t(m_source ? m_source->columnCount() : 0))
        m_orders.resize(std::size_t(m_source->columnCount()));
    ColumnOrder& order = m_orders[std::size_t(column)];
    const ResultTable& t = *m_source->table();
    const int n = std::min(m_source->rowCount(), t.rowCount());
    // Matching sizes are the only sign of a filled entry, which is why changed texts need
    // forgetOrders.
    if (int(order.ascending.size()) == n && int(order.rank.size()) == n)
        return order;
    // Sorted by the texts' first eight UTF-16 units packed into two integers; rows whose units
    // tie and whose texts go on are sorted again by their next eight units, and so on. A text
    // that ends within the units compared is a prefix of the longer ones, so it comes first;
    // equal texts keep their rows in index order (the order a stable sort leaves).
    struct Key {
        quint64 high;
        quint64 low;
        int rest; // units left from the current offset, 9 standing for "more than eight"
        int row;
    };
    std::vector<Key> keys(std::size_t(std::max(n, 0)));
    for (int r = 0; r < n; ++r)
        keys[std::size_t(r)].row = r;
    // A date column is ordered by the date its texts stand for: blanks first, then the dates,
    // then any text that is not a date, by its text.
    std::vector<QString> dateKeys;
    if (t.columns().at(column).date) {
        dateKeys.resize(keys.size());
        for (int r = 0; r < n; ++r)
            dateKeys[std::size_t(r)] = dateSortKey(t.valueView(r, column));
    }
    auto textOf = [&](int row) {
        return dateKeys.empty() ? t.valueView(row, column) : QStringView(dateKeys[std::size_t(row)]);
    };
    std::vector<char> newText(keys.size(), 0); // differs from the text before it in the order
    // Sorts the keys from begin to end by the units from offset on, then calls itself for the runs
    // still undecided. Two equal texts of 20 units are compared at offsets 0, 8 and 16.
    auto sortRun = [&](auto&& self, std::size_t begin, std::size_t end, qsizetype offset) -> void {
        for (std::size_t i = begin; i < end; ++i) {
            Key& k = keys[i];
            const QStringView v = textOf(k.row);
            const qsizetype left = std::max<qsizetype>(0, v.size() - offset);
            k.high = k.low = 0;
            // The first unit of each four goes highest, by shifts of 48, 32, 16 and 0, so
            // comparing the integers compares the units from left to right. "ab" packs to
            // 0x0061006200000000.
            for (qsizetype j = 0; j < std::min<qsizetype>(left, 8); ++j)
                (j < 4 ? k.high : k.low) |= quint64(v[offset + j].unicode()) << (48 - 16 * (j % 4));
            k.rest = int(std::min<qsizetype>(left, 9));
        }
        std::sort(keys.begin() + qsizetype(begin), keys.begin() + qsizetype(end), [](const Key& a, const Key& b) {
            if (a.high != b.high)
                return a.high < b.high;
            if (a.low != b.low)
                return a.low < b.low;
            // Missing units are packed as 0, so the length is what sets "ab" apart from "ab"
            // followed by a real U+0000.
            if (a.rest != b.rest)
                return a.rest < b.rest;
            // std::sort is not stable; the row number as last key gives the index order.
            return a.row < b.row;
        });
        std::size_t run = begin;
        // Goes one step past the last key, so that the final run is closed as well.
        for (std::size_t i = begin + 1; i <= end; ++i) {
            const bool same = i < end && keys[i].high == keys[run].high && keys[i].low == keys[run].low
                && keys[i].rest == keys[run].rest;
            if (same)
                continue;
            // The start of the range needs no mark here: it is position 0 or was marked by the
            // level above.
            if (i < end)
                newText[i] = 1;
            // With 8 units or fewer left, the run's texts are fully equal and are done. The deeper
            // call rewrites only the keys of this run.
            if (keys[run].rest == 9 && i - run > 1)
                self(self, run, i, offset + 8);
            run = i;
        }
    };
    if (!keys.empty()) {
        newText[0] = 1;
        sortRun(sortRun, 0, keys.size(), 0);
    }
    order.ascending.resize(keys.size());
    order.rank.assign(keys.size(), 0);
    // Texts b, a, b in rows 0 to 2 give the order 1, 0, 2 and, by row, the ranks 1, 0, 1, with 2
    // distinct.
    int rank = -1;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        rank += newText[i];
        order.ascending[i] = keys[i].row;
        order.rank[std::size_t(keys[i].row)] = rank;
    }
    order.distinct = rank + 1;
    return order;
}

void GridProxyModel::setSortColumn(int column, Qt::SortOrder order)
{
    // A column out of range means no sorting, so the rows come in index order.
    m_sortColumn = (m_source && column >= 0 && column < m_source->columnCount()) ? column : -1;
    m_sortOrder = order;
    relayout();
}

void GridProxyModel::setPinnedRow(int sourceRow)
{
    // Any negative row means none, so the comparison below sees them as the same and saves a
    // reset.
    if (sourceRow < 0)
        sourceRow = -1;
    if (sourceRow == m_pinned)
        return;
    m_pinned = sourceRow;
    relayout();
}

void GridProxyModel::setGroupColumns(const QList<int>& columns)
{
    m_groups.clear();
    // A repeated column is dropped, as grouping again by the same value would only nest each group
    // in a copy of itself.
    for (int c : columns)
        if (m_source && c >= 0 && c < m_source->columnCount() && !m_groups.contains(c))
            m_groups << c;
    relayout();
}

// Builds the tree anew from the filters, sort, groups and pinned row. It emits nothing, so callers
// wrap it in a reset, except the constructor, which has no views yet.
void GridProxyModel::rebuild()
{
    m_nodes.clear();
    m_groupRows.clear();
    // Node 0 is the invisible root with child list 0; nodeOf gives 0 for an invalid index because
    // of it.
    m_nodes.emplace_back();
    m_nodes.back().group = 0;
    m_groupRows.emplace_back();
    m_leafOrder.clear();
    // A source row left at -1 has no node, as it is filtered out.
    m_sourceToNode.assign(m_source ? std::size_t(m_source->rowCount()) : 0, -1);
    std::vector<int> rows = passingRows(-1);
    // The pinned row skips filtering, sorting and grouping and comes last at the top level. A row
    // number past the table's end is ignored.
    const int pinned = m_source && m_pinned < m_source->rowCount() ? m_pinned : -1;
    const auto pin = [&] {
        if (pinned < 0)
            return;
        Node leaf;
        leaf.sourceRow = pinned;
        const int id = addChild(0, leaf);
        m_sourceToNode[std::size_t(pinned)] = id;
        m_leafOrder.push_back(id);
    };
    if (pinned >= 0)
        rows.erase(std::remove(rows.begin(), rows.end(), pinned), rows.end());
    // With no other row to show, the pinned one is still added.
    if (rows.empty() || !m_source->table()) {
        pin();
        return;
    }
    if (m_sortColumn >= 0) {
        // The column's cached order, kept to the rows that pass; equal texts stay in index
        // order both ways, as a stable sort leaves them.
        const ColumnOrder& order = columnOrder(m_sortColumn);
        const int n = int(order.ascending.size());
        std::vector<int> sorted;
        sorted.reserve(rows.size());
        // The rows are distinct, so an equal count means that all of them pass.
        if (int(rows.size()) == n) {
            sorted = order.ascending;
        } else {
            std::vector<char> pass(std::size_t(n), 0);
            for (int r : rows)
                pass[std::size_t(r)] = 1;
            for (int r : order.ascending)
                if (pass[std::size_t(r)])
                    sorted.push_back(r);
        }
        // Rows 1 and 4 with "a" and row 2 with "b" come as 1, 4, 2 ascending and 2, 1, 4
        // descending; a plain reversal would give 2, 4, 1.
        if (m_sortOrder == Qt::DescendingOrder) {
            // Runs of equal texts in reverse, each run still in index order.
            std::vector<int> desc;
            desc.reserve(sorted.size());
            std::size_t end = sorted.size();
            while (end > 0) {
                std::size_t begin = end - 1;
                const int rank = order.rank[std::size_t(sorted[begin])];
                while (begin > 0 && order.rank[std::size_t(sorted[begin - 1])] == rank)
                    --begin;
                desc.insert(desc.end(), sorted.begin() + qsizetype(begin), sorted.begin() + qsizetype(end));
                end = begin;
            }
            sorted = std::move(desc);
        }
        rows = std::move(sorted);
    }
    if (!m_groups.isEmpty()) {
        // Groups in ascending text order, level by level; rows keep their order inside a group:
        // a stable counting sort on each level's rank, innermost level first.
        for (qsizetype level = m_groups.size() - 1; level >= 0; --level) {
            const ColumnOrder& order = columnOrder(m_groups[level]);
            // Counts are stored one slot up, so that the sums give each rank's first place. Ranks
            // 1, 0, 1 count as 0, 1, 2 and sum to 0, 1, 3: rank 0 starts at 0 and rank 1 at 1.
            std::vector<int> start(std::size_t(order.distinct) + 1, 0);
            for (int r : rows)
                ++start[std::size_t(order.rank[std::size_t(r)]) + 1];
            for (std::size_t i = 1; i < start.size(); ++i)
                start[i] += start[i - 1];
            std::vector<int> next(rows.size());
            // Each row placed moves its rank's start on by one, which keeps rows of equal rank in
            // the order they had.
            for (int r : rows)
                next[std::size_t(start[std::size_t(order.rank[std::size_t(r)])]++)] = r;
            rows = std::move(next);
        }
    }
    // Room for the rows, the root and the pinned row. Groups can still make the vector grow, so
    // code that adds nodes keeps ids and not references.
    m_nodes.reserve(rows.size() + 2);
    m_leafOrder.reserve(rows.size() + 1);
    buildGroups(0, rows.cbegin(), rows.cend(), 0);
    // Added after the groups, so that it shows last and has the highest id, as the search in
    // leafPosition needs.
    pin();
}

const std::vector<int>& GridProxyModel::childrenOf(int node) const
{
    static const std::vector<int> none;
    const int g = m_nodes[std::size_t(node)].group;
    return g < 0 ? none : m_groupRows[std::size_t(g)].children;
}

// Appends a node under a parent that has a child list. Its row is the number of siblings before it
// and its id the place it gets in m_nodes. The reference to the siblings survives the push, as it
// points into m_groupRows.
int GridProxyModel::addChild(int parent, Node node)
{
    std::vector<int>& siblings = m_groupRows[std::size_t(m_nodes[std::size_t(parent)].group)].children;
    node.parent = parent;
    node.row = int(siblings.size());
    const int id = int(m_nodes.size());
    m_nodes.push_back(node);
    siblings.push_back(id);
    return id;
}

// Turns rows already ordered by the ranks of the remaining levels into nodes, and returns how many
// data rows it laid down. Equal ranks must be adjacent, or a value would get several groups.
int GridProxyModel::buildGroups(int parent, std::vector<int>::const_iterator begin,
    std::vector<int>::const_iterator end, int level)
{
    const ResultTable& t = *m_source->table();
    if (level >= m_groups.size()) {
        m_groupRows[std::size_t(m_nodes[std::size_t(parent)].group)].children.reserve(std::size_t(end - begin));
        for (auto it = begin; it != end; ++it) {
            Node leaf;
            leaf.sourceRow = *it;
            const int id = addChild(parent, leaf);
            m_sourceToNode[std::size_t(*it)] = id;
            m_leafOrder.push_back(id);
        }
        return int(end - begin);
    }
    const int column = m_groups[level];
    const std::vector<int>& rank = columnOrder(column).rank;
    int total = 0;
    auto it = begin;
    while (it != end) {
        // The first row of a run gives the group its caption value.
        const QStringView value = t.valueView(*it, column);
        const int r = rank[std::size_t(*it)];
        auto stop = it;
        while (stop != end && rank[std::size_t(*stop)] == r)
            ++stop;
        Node group;
        group.groupColumn = column;
        // Taken before the push below, so it is the place the new list will have.
        group.group = int(m_groupRows.size());
        m_groupRows.push_back(Group { value.toString(), {} });
        const int id = addChild(parent, group);
        const int count = buildGroups(id, it, stop, level + 1);
        // Set through the id, since the nested call may have moved m_nodes.
        m_nodes[std::size_t(id)].leafCount = count;
        total += count;
        it = stop;
    }
    return total;
}

// Gives 0, the root, for an invalid index and -1 for an id beyond the present nodes; callers test
// for both.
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
    // Only column 0 has children, as is usual for Qt's tree models.
    if (p < 0 || row < 0 || column < 0 || column >= columnCount() || (parent.isValid() && parent.column() != 0))
        return {};
    const std::vector<int>& children = childrenOf(p);
    if (std::size_t(row) >= children.size())
        return {};
    // All cells of a row share its node's id and differ only in the column.
    return createIndex(row, column, quintptr(children[std::size_t(row)]));
}

QModelIndex GridProxyModel::parent(const QModelIndex& child) const
{
    const int c = nodeOf(child);
    if (c <= 0)
        return {};
    const int p = m_nodes[std::size_t(c)].parent;
    // Top level rows hang from node 0, which a view must see as an invalid index.
    if (p <= 0)
        return {};
    return createIndex(m_nodes[std::size_t(p)].row, 0, quintptr(p));
}

int GridProxyModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const int p = nodeOf(parent);
    return p < 0 ? 0 : int(childrenOf(p).size());
}

int GridProxyModel::columnCount(const QModelIndex&) const { return m_source ? m_source->columnCount() + 1 : 1; }

bool GridProxyModel::isGroup(const QModelIndex& index) const
{
    const int n = nodeOf(index);
    // A negative source row marks a group; the root is shut out by its id.
    return n > 0 && m_nodes[std::size_t(n)].sourceRow < 0;
}

int GridProxyModel::sourceRow(const QModelIndex& index) const
{
    const int n = nodeOf(index);
    return n > 0 ? m_nodes[std::size_t(n)].sourceRow : -1;
}

// Finds the row of a source row in the tree, or an invalid index if it is not shown. The column is
// this model's own, with 0 for the indicator.
QModelIndex GridProxyModel::indexForSourceRow(int sourceRow, int column) const
{
    if (sourceRow < 0 || std::size_t(sourceRow) >= m_sourceToNode.size())
        return {};
    const int n = m_sourceToNode[std::size_t(sourceRow)];
    if (n <= 0)
        return {};
    return createIndex(m_nodes[std::size_t(n)].row, column, quintptr(n));
}

// Positions count the data rows from top to bottom across all groups, without the group rows.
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
    // Starts after the root. A group comes before its subgroups, since it is added before they are
    // built.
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
    // Gives -1 or another negative number for a group row.
    if (role == SourceRowRole)
        return n.sourceRow;
    if (n.sourceRow < 0) {
        switch (role) {
        case Qt::DisplayRole:
            if (index.column() != 0)
                return {};
            // Reads as "Status : A (12)", where 12 counts the data rows at all depths below.
            return QString(headerText(n.groupColumn) + QStringLiteral(" : ")
                + shownCellText(m_groupRows[std::size_t(n.group)].value) + QStringLiteral(" (")
                + QString::number(n.leafCount) + u')');
        case Qt::BackgroundRole:
            return QBrush(QColor(0x4B, 0x96, 0x86));
        case Qt::ForegroundRole:
            return QBrush(QColor(0xFF, 0xFF, 0xFF));
        default:
            return {};
        }
    }
    // A screen reader reads a cell with its column's header ("Status: A") and the row
    // indicator as the row's place among the rows shown ("Linha 3").
    if (role == Qt::AccessibleTextRole) {
        if (index.column() == 0)
            return QString(QStringLiteral("Linha ") + QString::number(leafPosition(index) + 1));
        const QString value = m_source->data(m_source->index(n.sourceRow, index.column() - 1), Qt::DisplayRole).toString();
        return QString(headerText(index.column() - 1) + QStringLiteral(": ") + value);
    }
    if (index.column() == 0)
        return {};
    // All other roles come from the source, with the indicator's column taken off.
    return m_source->data(m_source->index(n.sourceRow, index.column() - 1), role);
}

QVariant GridProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !m_source)
        return {};
    // The row indicator's column shows no title; a screen reader calls it "Linha".
    if (section == 0)
        return role == Qt::DisplayRole ? QVariant(QString())
            : role == Qt::AccessibleTextRole ? QVariant(QStringLiteral("Linha"))
                                             : QVariant();
    return m_source->headerData(section - 1, orientation, role);
}

Qt::ItemFlags GridProxyModel::flags(const QModelIndex& index) const
{
    const int id = nodeOf(index);
    if (id <= 0 || !m_source)
        return Qt::NoItemFlags;
    const Node& n = m_nodes[std::size_t(id)];
    // Group rows and the indicator can be selected but not edited; the source decides for the
    // other cells.
    if (n.sourceRow < 0 || index.column() == 0)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable
            | (n.sourceRow < 0 ? Qt::NoItemFlags : Qt::ItemNeverHasChildren);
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
    // The node is not used after this call, as the source may answer with a signal that rebuilds
    // m_nodes.
    return m_source->setData(m_source->index(n.sourceRow, index.column() - 1), value, role);
}

} // namespace kv
