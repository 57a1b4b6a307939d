/*
 * Presents a ResultTable to Qt views while keeping its own row count, m_rows, which after
 * construction changes only between a begin and an end call, as Qt requires of a model. Changes
 * made elsewhere mark the model dirty and queue a sync(), which resets it. Edits through the model
 * raise m_selfChange around the table call, so the table's own signal is ignored and the model
 * announces the change itself. Cell text is not kept here: each read goes to the table by
 * position.
 */
#include "records/ResultTableModel.h"

#include "records/ResultTable.h"
#include "records/ShownValue.h"

#include <QScopedValueRollback>

namespace kv {

ResultTableModel::ResultTableModel(ResultTable* table, QObject* parent)
    : QAbstractTableModel(parent)
    , m_table(table)
{
    if (!table)
        return;
    m_rows = table->rowCount();
    m_columns = table->columnCount();
    connect(table, &ResultTable::rowsChanged, this, &ResultTableModel::tableChanged);
    // The table must send aboutToReset before it drops its rows and reset after it, because the
    // two open and close one model reset.
    connect(table, &ResultTable::aboutToReset, this, [this] { beginResetModel(); });
    connect(table, &ResultTable::reset, this, [this] {
        m_rows = m_table ? m_table->rowCount() : 0;
        // With the flag cleared, a sync() still waiting in the event queue does nothing.
        m_dirty = false;
        endResetModel();
    });
    // The QPointer is already null when destroyed is emitted, so the counts go to zero without
    // asking the table.
    connect(table, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_rows = 0;
        m_columns = 0;
        endResetModel();
    });
}

void ResultTableModel::tableChanged()
{
    if (m_selfChange)
        return;
    m_dirty = true;
    if (m_scheduled)
        return;
    // One queued call serves a whole burst: 5,000 signals before the event loop runs again give
    // one reset.
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this, [this] { sync(); }, Qt::QueuedConnection);
}

void ResultTableModel::sync()
{
    // Lowered ahead of the early return, or no later change could queue a sync again.
    m_scheduled = false;
    if (!m_dirty || !m_table)
        return;
    beginResetModel();
    m_rows = m_table->rowCount();
    m_dirty = false;
    endResetModel();
}

int ResultTableModel::appendBlankRow()
{
    if (!m_editable || !m_table)
        return -1;
    // Pending changes get a reset of their own, finished before the next one begins.
    sync();
    beginResetModel();
    {
        const QScopedValueRollback selfChange(m_selfChange, true);
        m_table->append();
        m_table->post();
    }
    m_rows = m_table->rowCount();
    endResetModel();
    // The position comes from the table's order: on a keyed table the empty key sorts before any
    // other text, so the new row is not the last one.
    return m_table->currentRow();
}

int ResultTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int ResultTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_columns; }

QVariant ResultTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_table || index.row() >= m_rows)
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        // A long value is shown cut, saying so: a cell is measured and elided whole. Copying
        // and export read the table, and editing the EditRole, whole.
        const QStringView whole = m_table->valueView(index.row(), index.column());
        // A text of 1,000 UTF-16 units is still shown whole, one of 1,001 is cut.
        if (isShownCut(whole))
            return shownCellText(whole);
        return m_table->value(index.row(), index.column());
    }
    case Qt::EditRole:
        // Rows appended since the last sync may shift positions; a stale row reads whatever
        // is there now and is put right by the pending reset.
        return m_table->value(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_table->columns().at(index.column()).alignment | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and sections out of range fall back to Qt's default, which numbers them from 1.
    if (orientation != Qt::Horizontal || !m_table || section < 0 || section >= m_columns)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        return m_table->columns().at(section).header;
    case FieldNameRole:
        return m_table->columns().at(section).fieldName;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_table->columns().at(section).headerAlignment | Qt::AlignVCenter);
    default:
        return {};
    }
}

Qt::ItemFlags ResultTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (m_editable)
        f |= Qt::ItemIsEditable;
    return f;
}

bool ResultTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!m_editable || role != Qt::EditRole || !index.isValid() || !m_table || index.row() >= m_rows)
        return false;
    sync();
    // Told before the write, while the table still holds the old value.
    emit aboutToEditRow(index.row());
    const bool key = index.column() == m_table->keyColumn();
    if (key) {
        // The row moves to its new place in the index; the table's cursor follows it there.
        m_table->setCurrentRow(index.row());
        // A new key can shift every row between the old and the new place, which dataChanged for
        // one cell could not tell the views.
        beginResetModel();
        {
            const QScopedValueRollback selfChange(m_selfChange, true);
            m_table->setValue(index.row(), index.column(), value.toString());
        }
        // With keys 10, 20 and 30, changing 30 to 15 moves row 2 to row 1, and both signals carry
        // 2 and 1.
        emit keyMoved(index.row(), m_table->currentRow());
        endResetModel();
        emit keyEdited(index.row(), m_table->currentRow());
        return true;
    }
    {
        const QScopedValueRollback selfChange(m_selfChange, true);
        m_table->setValue(index.row(), index.column(), value.toString());
    }
    emit dataChanged(index, index, { Qt::DisplayRole, Qt::EditRole });
    return true;
}

bool ResultTableModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (!m_editable || parent.isValid() || !m_table || row < 0 || count <= 0 || row + count > m_rows)
        return false;
    sync();
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    {
        const QScopedValueRollback selfChange(m_selfChange, true);
        // The rows below move up after each deletion, so the same position is deleted again: row 3
        // with a count of 2 removes what were rows 3 and 4.
        for (int i = 0; i < count; ++i)
            m_table->deleteRow(row);
    }
    m_rows = m_table->rowCount();
    endRemoveRows();
    return true;
}

} // namespace kv
