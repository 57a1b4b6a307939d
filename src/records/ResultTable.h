#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>
#include <memory>
#include <set>
#include <vector>

namespace kv {

// A column of a result table, and how a grid presents it.
struct ResultColumn {
    // A first width that leaves the column at the grid's default section size.
    static constexpr int ViewDefaultWidth = 0;

    QString fieldName;
    QString header;
    int size = 20; // declared width, kept as metadata only: values are never cut
    Qt::Alignment alignment = Qt::AlignHCenter; // of the cells
    Qt::Alignment headerAlignment = Qt::AlignLeft;
    int initialWidth = 64; // pixels, until the operator or a best fit changes it
    bool date = false; // holds dates ("Data_…", "Dt_…"): sorted by the date, not the text
};

// An in-memory table of text columns, ordered by its index field.
//
// Cells live in UTF-16 text chunks of 2 MB (a position per cell, the length before the text), so 100,000 rows of 49
// columns cost a hundred-odd allocations, not five million, and growing never copies text.
// Stored text is never changed, so cells of a column that hold the same text share it: a listing
// repeats a few hundred names, dates and descriptions over its rows, which then cost their text
// once. A column whose values turn out mostly distinct stops looking for repeats.
// The index is a balanced tree of physical row numbers
// ordered by the key column (O(log n) append and keyed lookup); the positional order used by
// views is a flat vector rebuilt from it only when asked after a change.
//
// Collation: keys compare as plain UTF-16 code units, case-sensitive, no locale, so "10" < "100"
// < "9" and "B" < "a". Rows with equal keys keep their append order.
class ResultTable : public QObject {
    Q_OBJECT
public:
    ResultTable(const QString& name, QVector<ResultColumn> columns, QObject* parent = nullptr);
    ~ResultTable() override;

    QString name() const { return objectName(); }
    const QVector<ResultColumn>& columns() const { return m_columns; }
    int columnCount() const { return int(m_columns.size()); }
    int columnIndex(QStringView fieldName) const;

    // Index on one field; empty or unknown names order rows by append.
    void setIndexFieldNames(const QString& names);
    QString indexFieldNames() const { return m_indexFieldNames; }
    int keyColumn() const { return m_keyColumn; }

    // The index the table was prepared with, which a reset puts back.
    QString preparedIndexFieldNames() const { return m_preparedIndexFieldNames; }

    int rowCount() const { return int(m_index.size()); }
    QStringView valueView(int row, int column) const;
    QString value(int row, int column) const { return valueView(row, column).toString(); }
    // Changes one cell; a change of the key column moves the row to its new place.
    void setValue(int row, int column, QStringView text);
    void deleteRow(int row);
    void deleteAll();

    // Keyed lookup on the index field; -1 when no row has this key.
    bool containsKey(QStringView key) const;
    int findKey(QStringView key) const;

    // Room for this many more rows, so that a listing of known length is stored without
    // regrowing; no row is added. A hint: room that cannot be had now is simply not made.
    void reserveRows(std::size_t more);
    // Append: assign the columns of the pending row, then post it (or cancel).
    void append();
    void assign(int column, QStringView text);
    bool assign(QStringView fieldName, QStringView text);
    // Stores the pending row and makes it the current one.
    void post();
    void cancel();
    // Tells the views at once of the rows posted while this table's signals were blocked
    // (rows appended on another thread, which no view may hear of as they come).
    void announceRows() { emit rowsChanged(); }

    void first();
    // Position of the current row, -1 when there is none.
    int currentRow() const;
    void setCurrentRow(int row);

    // Bytes held by the cells and the index, for the benchmarks.
    std::size_t memoryBytes() const;

signals:
    // Rows were added, changed or moved; views refresh at their own pace.
    void rowsChanged();
    // Every row is gone (delete all, index change); views must drop what they hold now.
    void aboutToReset();
    void reset();

private:
    // Where a cell's text starts in the chunks: its length (one unit, or two from 32,768 on),
    // then the text. Empty cells hold no text.
    struct Cell {
        static constexpr quint32 Empty = ~quint32(0);
        quint32 at = Empty;
    };
    struct KeyLess {
        using is_transparent = void;
        const ResultTable* table;
        bool operator()(int a, int b) const;
        bool operator()(int a, QStringView b) const;
        bool operator()(QStringView a, int b) const;
    };

    // The texts already stored for one column, for sharing: open addressing on a hash of the
    // text, a slot per distinct text.
    struct ValuePool {
        struct Slot {
            quint32 at = 0;
            quint32 length = 0; // 0: free
            quint32 hash = 0;
        };
        std::vector<Slot> entries;
        quint32 used = 0;
        // Looked up and found since the last check of how well sharing pays.
        quint32 lookups = 0;
        quint32 hits = 0;
        bool active = true;
        void stop();
    };

    QStringView cellView(int physical, int column) const;
    // A cell for this text in this column: a text the column already holds, or a new copy.
    Cell store(int column, QStringView text);
    Cell storeCopy(QStringView text);
    bool growPool(ValuePool& pool);
    int physicalRow(int row) const;
    void ensureOrder() const;
    void rebuildIndex();

    QVector<ResultColumn> m_columns;
    QString m_indexFieldNames;
    QString m_preparedIndexFieldNames;
    int m_keyColumn = -1;
    int m_current = -1; // physical row

    static constexpr int ChunkBits = 20;
    static constexpr quint32 ChunkChars = quint32(1) << ChunkBits;
    std::vector<std::unique_ptr<char16_t[]>> m_chunks;
    quint32 m_chunkUsed = ChunkChars; // of the last chunk
    std::size_t m_chunkBytes = 0;
    std::vector<Cell> m_cells; // physical rows × columns, deleted rows stay until delete all
    std::vector<ValuePool> m_pools; // one per column
    std::set<int, KeyLess> m_index;
    mutable std::vector<int> m_order;
    mutable bool m_orderValid = true;
    std::vector<Cell> m_pending;
    bool m_appending = false;

    friend void PrepareDataSet(ResultTable& table, const QString& indexFieldNames);
};

// Empties the table and indexes it on these fields, which ResetDataSet restores.
void PrepareDataSet(ResultTable& table, const QString& indexFieldNames);
// Empties the table and puts back the index it was prepared with (the grids keep their own
// filters, so there is none here to clear).
void ResetDataSet(ResultTable& table);

} // namespace kv
