#pragma once

#include "records/ResultTable.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QVector>

namespace kv {


// A table model over a ResultTable. Rows appended to the table in bulk (a tree walk) are taken
// in by one reset when control returns to the event loop, or at once by sync().
class ResultTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { FieldNameRole = Qt::UserRole + 1 };

    explicit ResultTableModel(ResultTable* table, QObject* parent = nullptr);

    ResultTable* table() const { return m_table; }
    void setEditable(bool on) { m_editable = on; }
    bool isEditable() const { return m_editable; }

    // Takes in the table's pending changes now.
    void sync();
    // Appends a blank row (editable models only); returns its row, or -1.
    int appendBlankRow();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

signals:
    // A cell of this row is about to be changed through the model (an edit).
    void aboutToEditRow(int row);
    // An edit of the key column moved a row from one place in the index to another: told
    // inside the model's reset (views' own records of that row follow it), then after it.
    void keyMoved(int from, int to);
    void keyEdited(int from, int to);

private:
    void tableChanged();

    QPointer<ResultTable> m_table;
    int m_rows = 0;
    int m_columns = 0;
    bool m_editable = false;
    bool m_dirty = false;
    bool m_scheduled = false;
    bool m_selfChange = false;
};

} // namespace kv
