#include "present/RowEditSession.h"

#include "present/ActionGuard.h"
#include "records/ResultTable.h"
#include "records/ResultTableModel.h"

#include <QScopedValueRollback>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace kv {

RowEditSession::RowEditSession(ResultTableModel* model, std::function<int()> focusedRow, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_focusedRow(std::move(focusedRow))
{
}

void RowEditSession::beginEdit(int row)
{
    // Cells put back by a cancel are no new edit.
    if (m_restoring)
        return;
    if (m_row == row) {
        m_changed = true;
        return;
    }
    if (m_row >= 0)
        post();
    m_row = row;
    m_original.clear();
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_original << m_model->table()->value(row, c);
    m_appended = false;
    m_changed = true;
}

void RowEditSession::beginAppended(int row)
{
    m_row = row;
    m_original = QStringList(m_model->columnCount(), QString());
    m_appended = true;
    m_changed = false;
}

void RowEditSession::post()
{
    // A row appended and left untouched is no row: it goes once the move has settled.
    const int row = m_row;
    const bool untouched = m_appended && !m_changed;
    forget();
    if (untouched) {
        // Later, from the event loop: an action of its own, behind the guard.
        QMetaObject::invokeMethod(
            this,
            [this, row] { guardAction(qobject_cast<QWidget*>(parent()), [&] { dropUntouchedRow(row); }); },
            Qt::QueuedConnection);
    }
}

void RowEditSession::forget()
{
    const bool appended = m_appended;
    m_row = -1;
    m_original.clear();
    m_appended = false;
    m_changed = false;
    if (appended)
        emit appendedRowChanged();
}

void RowEditSession::rowMoved(int from, int to)
{
    if (m_row == from)
        m_row = to;
}

void RowEditSession::removeRow(int row, int focusRow)
{
    emit aboutToRemoveRow(focusRow);
    m_model->removeRows(row, 1);
    emit rowRemoved();
}

void RowEditSession::dropUntouchedRow(int row)
{
    const ResultTable* table = m_model->table();
    if (!table || row < 0 || row >= table->rowCount() || row == m_row)
        return;
    for (int c = 0; c < table->columnCount(); ++c) {
        if (!table->valueView(row, c).isEmpty())
            return; // filled in meanwhile: not ours to drop
    }
    const int focused = m_focusedRow ? m_focusedRow() : -1;
    const bool moved = m_row > row;
    if (moved)
        --m_row;
    removeRow(row, focused > row ? focused - 1 : focused);
    if (moved && m_appended)
        emit appendedRowChanged();
}

void RowEditSession::cancel()
{
    if (m_row < 0)
        return;
    const int row = m_row;
    const QStringList original = std::exchange(m_original, {});
    const bool appended = m_appended;
    forget();
    const ResultTable* table = m_model->table();
    if (!table || row >= table->rowCount())
        return;
    if (appended) {
        removeRow(row, std::min(row, table->rowCount() - 2));
        return;
    }
    // Every changed cell goes back; the key last, since it moves the row (and the focus with it).
    const QScopedValueRollback restoring(m_restoring, true);
    const int key = table->keyColumn();
    for (int c = 0; c < table->columnCount() && c < original.size(); ++c) {
        if (c != key && table->valueView(row, c) != original.at(c))
            m_model->setData(m_model->index(row, c), original.at(c));
    }
    if (key >= 0 && key < original.size() && table->valueView(row, key) != original.at(key))
        m_model->setData(m_model->index(row, key), original.at(key));
}

} // namespace kv
