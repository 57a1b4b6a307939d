/*
 * Keeps a table of text cells whose rows are shown sorted by one key column, or in append order
 * without one. Cell texts go into large chunks and each cell holds just an address, so equal texts
 * of a column can share one copy through that column's hash pool. A row is known by its physical
 * number, its place in the cell array; an ordered index of these numbers gives the sort, and a
 * vector copied from it on demand maps shown rows to physical ones. New rows are staged by
 * append() and assign() and join the table at post().
 */
#include "records/ResultTable.h"

#include "service/BlankText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace kv {

// The index's comparator keeps a pointer to this table and reads the key column and cells at every
// comparison, so a row's key may change only while the row is out of the index.
ResultTable::ResultTable(const QString& name, QVector<ResultColumn> columns, QObject* parent)
    : QObject(parent)
    , m_columns(std::move(columns))
    , m_pools(std::size_t(m_columns.size()))
    , m_index(KeyLess { this })
{
    setObjectName(name);
}

ResultTable::~ResultTable() = default;

int ResultTable::columnIndex(QStringView fieldName) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].fieldName == fieldName)
            return i;
    return -1;
}

bool ResultTable::KeyLess::operator()(int a, int b) const
{
    if (table->m_keyColumn >= 0) {
        const int c = QStringView(table->cellView(a, table->m_keyColumn))
                          .compare(table->cellView(b, table->m_keyColumn), Qt::CaseSensitive);
        if (c != 0)
            return c < 0;
    }
    // Equal keys fall back to the physical number, so duplicates can coexist in the index and stay
    // in append order.
    return a < b;
}

// Against a bare text the row number plays no part: all rows with an equal key count as equivalent
// to it, which lets lower_bound() land on the first of them.
bool ResultTable::KeyLess::operator()(int a, QStringView b) const
{
    return table->cellView(a, table->m_keyColumn).compare(b, Qt::CaseSensitive) < 0;
}

bool ResultTable::KeyLess::operator()(QStringView a, int b) const
{
    return a.compare(table->cellView(b, table->m_keyColumn), Qt::CaseSensitive) < 0;
}

namespace {
    // A stored text's length, in front of it: one unit below 32,768, else two with the top bit
    // of the first set.
    constexpr quint32 LongText = 0x8000;

    QStringView storedText(const char16_t* p)
    {
        quint32 length = p[0];
        if (length & LongText) {
            // For 70,000 units the two heads are 0x8001 and 0x1170: (1 << 16) | 4,464 gives the
            // length back.
            length = ((length & (LongText - 1)) << 16) | p[1];
            return QStringView(p + 2, qsizetype(length));
        }
        return QStringView(p + 1, qsizetype(length));
    }
} // namespace

QStringView ResultTable::cellView(int physical, int column) const
{
    const Cell c = m_cells[std::size_t(physical) * m_columns.size() + column];
    if (c.at == Cell::Empty)
        return {};
    return storedText(m_chunks[c.at >> ChunkBits].get() + (c.at & (ChunkChars - 1)));
}

namespace {
    // Sharing is checked over windows of this many lookups; a window that finds fewer than a
    // quarter of its texts already stored ends sharing for the column.
    constexpr quint32 PoolWindow = 4096;
    // Probes of one lookup; a column whose texts crowd more than this together (hash
    // collisions, by chance or by design) stops sharing, so that a lookup stays short.
    constexpr std::size_t MaxProbes = 32;

    quint32 hashText(QStringView text)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(text.utf16());
        std::size_t bytes = std::size_t(text.size()) * sizeof(char16_t);
        // The length seeds the hash because the tail below is padded with zeros; without it, texts
        // differing only in trailing zero units could hash alike.
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes;
        auto mix = [&h](std::uint64_t w) {
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 29;
        };
        for (; bytes >= 8; p += 8, bytes -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            mix(w);
        }
        if (bytes) {
            std::uint64_t w = 0;
            std::memcpy(&w, p, bytes);
            mix(w);
        }
        h *= 0xC4CEB9FE1A85EC53ull;
        // Slots are picked by the low bits, so the high half is folded into them.
        return quint32(h ^ (h >> 32));
    }
} // namespace

void ResultTable::ValuePool::stop()
{
    // Existing cells stay valid, since they address the chunks and not the pool; later texts of
    // the column are simply copied.
    active = false;
    std::vector<Slot>().swap(entries);
    used = 0;
}

ResultTable::Cell ResultTable::store(int column, QStringView text)
{
    // An empty text must not reach the pool, where length 0 marks a free slot.
    if (text.isEmpty())
        return {};
    if (column < 0 || std::size_t(column) >= m_pools.size() || !m_pools[std::size_t(column)].active)
        return storeCopy(text);
    ValuePool& pool = m_pools[std::size_t(column)];
    if (pool.lookups >= PoolWindow) {
        // After 4,096 lookups, fewer than 1,024 hits end sharing; otherwise the counts restart and
        // the next window is judged by itself.
        if (pool.hits < pool.lookups / 4) {
            pool.stop();
            return storeCopy(text);
        }
        pool.lookups = pool.hits = 0;
    }
    ++pool.lookups;
    // Keeps the pool at most three quarters full: 64 slots take 48 texts, and the next lookup
    // grows it first. An unused pool has no slots, so its first lookup also comes through here,
    // before the mask is computed.
    if ((pool.used + 1) * 4 > pool.entries.size() * 3 && !growPool(pool))
        return storeCopy(text);
    const quint32 length = quint32(text.size());
    const quint32 hash = hashText(text);
    const std::size_t mask = pool.entries.size() - 1;
    for (std::size_t i = hash & mask, probes = 0; probes < MaxProbes; i = (i + 1) & mask, ++probes) {
        ValuePool::Slot& slot = pool.entries[i];
        // Entries are never removed one by one, so a free slot proves the text is not stored. The
        // copy is made before the slot is filled: if it throws, the slot remains free.
        if (slot.length == 0) {
            const Cell c = storeCopy(text);
            slot = { c.at, length, hash };
            ++pool.used;
            return c;
        }
        // Hash and length only rule out candidates cheaply; the characters decide, as different
        // texts may share both.
        if (slot.hash == hash && slot.length == length) {
            const Cell c { slot.at };
            const QStringView stored = storedText(m_chunks[c.at >> ChunkBits].get() + (c.at & (ChunkChars - 1)));
            if (std::memcmp(stored.utf16(), text.utf16(), std::size_t(length) * sizeof(char16_t)) == 0) {
                ++pool.hits;
                return c;
            }
        }
    }
    pool.stop();
    return storeCopy(text);
}

bool ResultTable::growPool(ValuePool& pool)
{
    std::vector<ValuePool::Slot> entries;
    try {
        // Sizes start at 64 and double, staying powers of two as the masks need.
        entries.resize(std::max<std::size_t>(64, pool.entries.size() * 2));
    } catch (const std::bad_alloc&) {
        // Sharing saves memory; it is not worth failing the row for.
        pool.stop();
        return false;
    }
    const std::size_t mask = entries.size() - 1;
    for (const ValuePool::Slot& old : pool.entries) {
        if (old.length == 0)
            continue;
        std::size_t i = old.hash & mask;
        for (std::size_t probes = 0; entries[i].length != 0; i = (i + 1) & mask) {
            // The same limit as in store(): an entry placed further from its home slot would never
            // be found there.
            if (++probes >= MaxProbes) {
                pool.stop();
                return false;
            }
        }
        entries[i] = old;
    }
    // The old slots are replaced only once every entry has found a place; the stored hashes made
    // rereading the texts unnecessary.
    pool.entries.swap(entries);
    return true;
}

ResultTable::Cell ResultTable::storeCopy(QStringView text)
{
    Cell c;
    if (text.isEmpty())
        return c;
    // The two head units hold 15 + 16 bits of length, so 2^31 units is the first size that cannot
    // be written.
    if (quint64(text.size()) >= (quint64(LongText) << 16))
        throw std::length_error("cell text too long");
    const quint32 length = quint32(text.size());
    const quint32 head = length < LongText ? 1 : 2;
    const quint32 need = head + length;
    // m_chunkUsed equal to ChunkChars means no room, which is also how deleteAll() makes the next
    // text open a chunk.
    if (need > ChunkChars - m_chunkUsed) {
        // A text longer than a chunk gets a chunk of its own; the next text starts a new one.
        if (m_chunks.size() >= (std::size_t(1) << (32 - ChunkBits)))
            throw std::length_error("result table full");
        const quint32 size = std::max(need, ChunkChars);
        m_chunks.emplace_back(new char16_t[size]);
        m_chunkBytes += std::size_t(size) * sizeof(char16_t);
        m_chunkUsed = 0;
    }
    char16_t* at = m_chunks.back().get() + m_chunkUsed;
    if (head == 1) {
        at[0] = char16_t(length);
    } else {
        at[0] = char16_t(LongText | (length >> 16));
        at[1] = char16_t(length & 0xFFFF);
    }
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), length, at + head);
    // The chunk number sits above the ChunkBits bits of the offset, which is why the number of
    // chunks is limited above.
    c.at = (quint32(m_chunks.size() - 1) << ChunkBits) | m_chunkUsed;
    // An oversized chunk is marked full at once, so that no later text gets an offset too big for
    // its bits.
    m_chunkUsed = need >= ChunkChars ? ChunkChars : m_chunkUsed + need;
    return c;
}

void ResultTable::ensureOrder() const
{
    if (m_orderValid)
        return;
    // A change of the index merely drops this copy, so a run of posts costs one rebuild at the
    // next row access; alternating changes and row look-ups costs a full copy each time.
    m_order.assign(m_index.begin(), m_index.end());
    m_orderValid = true;
}

int ResultTable::physicalRow(int row) const
{
    ensureOrder();
    return m_order[std::size_t(row)];
}

QStringView ResultTable::valueView(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return cellView(physicalRow(row), column);
}

void ResultTable::setValue(int row, int column, QStringView text)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return;
    const int phys = physicalRow(row);
    const bool key = column == m_keyColumn;
    // The row leaves the index while its old key can still be read; changing the cell first would
    // make the search for it go astray.
    if (key)
        m_index.erase(phys);
    // Only the cell's address is replaced. The old characters stay in their chunk, as other cells
    // may share them, until deleteAll().
    m_cells[std::size_t(phys) * m_columns.size() + column] = store(column, text);
    if (key) {
        m_index.insert(phys);
        m_orderValid = false;
    }
    emit rowsChanged();
}

void ResultTable::deleteRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    const int phys = physicalRow(row);
    // The row's cells stay in the array, so the other physical numbers, and the index built on
    // them, remain right.
    m_index.erase(phys);
    m_orderValid = false;
    // The row that moved up into this place becomes current, or the new last one: deleting row 4
    // of rows 0 to 4 selects row 3.
    if (m_current == phys)
        m_current = rowCount() == 0 ? -1 : physicalRow(std::min(row, rowCount() - 1));
    emit rowsChanged();
}

void ResultTable::deleteAll()
{
    emit aboutToReset();
    m_index.clear();
    m_cells.clear();
    m_cells.shrink_to_fit();
    m_chunks.clear();
    // The slots hold addresses into the chunks just freed, so the pools must be emptied along with
    // them.
    m_pools.assign(std::size_t(m_columns.size()), ValuePool {});
    m_chunkUsed = ChunkChars;
    m_chunkBytes = 0;
    m_order.clear();
    m_orderValid = true;
    m_pending.clear();
    m_appending = false;
    m_current = -1;
    emit reset();
}

void ResultTable::setIndexFieldNames(const QString& names)
{
    m_indexFieldNames = names;
    // The whole trimmed text is looked up as one column name; when none matches, the column is -1
    // and rows go in append order.
    const int column = columnIndex(trimmedView(names));
    if (column == m_keyColumn)
        return;
    emit aboutToReset();
    m_keyColumn = column;
    rebuildIndex();
    emit reset();
}

void ResultTable::rebuildIndex()
{
    // Walking the index compares nothing, so the rows can still be collected although the key
    // column has already changed; they are then inserted anew under the new order.
    ensureOrder();
    std::vector<int> rows = m_order;
    m_index.clear();
    for (int r : rows)
        m_index.insert(r);
    m_orderValid = false;
    first();
}

bool ResultTable::containsKey(QStringView key) const
{
    if (m_keyColumn < 0 || m_index.empty())
        return false;
    // A listing's keys mostly come in ascending order: a key past the greatest is not there,
    // and one comparison says so.
    if (cellView(*m_index.rbegin(), m_keyColumn).compare(key, Qt::CaseSensitive) < 0)
        return false;
    return m_index.find(key) != m_index.end();
}

int ResultTable::findKey(QStringView key) const
{
    if (m_keyColumn < 0)
        return -1;
    auto it = m_index.lower_bound(key);
    if (it == m_index.end() || cellView(*it, m_keyColumn) != key)
        return -1;
    // The index tells whether the key exists but not at which position, so the search is repeated
    // on the sorted vector.
    ensureOrder();
    // Equal keys keep append order, so the first match is the lowest physical row of the key.
    auto pos = std::lower_bound(m_order.begin(), m_order.end(), key,
        [this](int a, QStringView k) { return cellView(a, m_keyColumn).compare(k) < 0; });
    return int(pos - m_order.begin());
}

void ResultTable::reserveRows(std::size_t more)
{
    const std::size_t columns = std::max<std::size_t>(1, std::size_t(m_columns.size()));
    // Dividing instead of multiplying keeps the check itself from overflowing; an impossible
    // request is ignored, as this is only a hint.
    if (more > (m_cells.max_size() - m_cells.size()) / columns)
        return;
    try {
        m_cells.reserve(m_cells.size() + more * columns);
    } catch (const std::bad_alloc&) {
        // The rows grow the ordinary way as they come.
    }
}

void ResultTable::append()
{
    m_pending.assign(std::size_t(m_columns.size()), Cell {});
    m_appending = true;
}

void ResultTable::assign(int column, QStringView text)
{
    if (!m_appending || column < 0 || column >= columnCount())
        return;
    // The text enters the chunks right away; cancel() drops the staged cells but does not give
    // that space back.
    m_pending[std::size_t(column)] = store(column, text);
}

bool ResultTable::assign(QStringView fieldName, QStringView text)
{
    const int column = columnIndex(fieldName);
    assign(column, text);
    return column >= 0;
}

void ResultTable::post()
{
    if (!m_appending)
        return;
    // Deleted rows still count here, so numbers are not reused: 12 cells in 4 columns make the new
    // row 3.
    const int phys = int(m_cells.size() / std::size_t(std::max<qsizetype>(1, m_columns.size())));
    // The cells must be in place before the index insertion, which compares the new row's key.
    m_cells.insert(m_cells.end(), m_pending.begin(), m_pending.end());
    m_appending = false;
    // After the greatest row, in constant time, when its key is not below that row's (rows
    // mostly come in key order); elsewhere the ordinary way.
    m_index.insert(m_index.end(), phys);
    m_orderValid = false;
    m_current = phys;
    emit rowsChanged();
}

void ResultTable::first() { m_current = rowCount() > 0 ? physicalRow(0) : -1; }

int ResultTable::currentRow() const
{
    // m_current is a physical number, so it follows its row through re-sorting; finding its shown
    // position takes a linear search.
    if (m_current < 0 || m_index.find(m_current) == m_index.end())
        return -1;
    ensureOrder();
    return int(std::find(m_order.begin(), m_order.end(), m_current) - m_order.begin());
}

void ResultTable::setCurrentRow(int row) { m_current = (row >= 0 && row < rowCount()) ? physicalRow(row) : -1; }

void ResultTable::cancel()
{
    m_pending.clear();
    m_appending = false;
}

std::size_t ResultTable::memoryBytes() const
{
    std::size_t pools = 0;
    for (const ValuePool& pool : m_pools)
        pools += pool.entries.capacity() * sizeof(ValuePool::Slot);
    // An estimate: each index entry is counted as its number plus four pointers' worth of tree
    // node.
    return m_chunkBytes + pools + m_cells.capacity() * sizeof(Cell) + m_index.size() * (sizeof(int) + 4 * sizeof(void*))
        + m_order.capacity() * sizeof(int);
}

void PrepareDataSet(ResultTable& table, const QString& indexFieldNames)
{
    // Emptying first leaves no rows to re-sort. The names are remembered so that ResetDataSet()
    // can bring this order back after a later change.
    table.deleteAll();
    table.setIndexFieldNames(indexFieldNames);
    table.m_preparedIndexFieldNames = table.indexFieldNames();
}

void ResetDataSet(ResultTable& table)
{
    table.setIndexFieldNames(table.preparedIndexFieldNames());
    table.deleteAll();
}

} // namespace kv
