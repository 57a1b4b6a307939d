#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

namespace kv {

class ResultTableModel;

// Editing a grid row by row: the first change of a row starts its edit, moving to another row
// posts it, and cancelling puts every changed cell back. A row the grid appended for an edit is
// no row until something is written into it: posted untouched, or cancelled, it goes again.
class RowEditSession : public QObject {
    Q_OBJECT
public:
    // `focusedRow` tells which table row the grid's focus is on (-1: none).
    RowEditSession(ResultTableModel* model, std::function<int()> focusedRow, QObject* parent = nullptr);

    // The table row being edited, -1 when none.
    int row() const { return m_row; }
    bool isEditing() const { return m_row >= 0; }
    // The row being edited when it was appended for this edit, -1 otherwise.
    int appendedRow() const { return m_appended ? m_row : -1; }

    // A cell of this row is about to change: starts the row's edit (posting another row's).
    void beginEdit(int row);
    // A blank row was appended for an edit.
    void beginAppended(int row);
    // The edited row stays as it is now.
    void post();
    // The edited row goes back to what it was before the edit.
    void cancel();
    // The edited row is gone, or every row is: there is nothing to post or cancel.
    void forget();
    // An edit of the key moved the edited row in the index.
    void rowMoved(int from, int to);

signals:
    // The session is about to remove a table row; afterwards the focus belongs on `focusRow`.
    void aboutToRemoveRow(int focusRow);
    void rowRemoved();
    // appendedRow() has changed: its edit ended, or another row's removal moved it.
    void appendedRowChanged();

private:
    void dropUntouchedRow(int row);
    void removeRow(int row, int focusRow);

    ResultTableModel* m_model;
    std::function<int()> m_focusedRow;
    // The row being edited (-1: none), its values before the edit, whether it was appended for
    // this edit and whether anything has changed in it since.
    int m_row = -1;
    QStringList m_original;
    bool m_appended = false;
    bool m_changed = false;
    bool m_restoring = false;
};

} // namespace kv
