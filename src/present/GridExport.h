#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace kv {

class GridProxyModel;

// A grid's rows as text for spreadsheets, with the given table columns in their order under a
// line of their headers: every row shown as a CSV file (see CsvWriter), or chosen rows as
// tab-separated lines for the clipboard.
class GridExport {
public:
    GridExport(GridProxyModel* proxy, QList<int> columns);

    // These table rows as tab-separated lines; empty when there are none.
    QString tabSeparated(const QList<int>& rows) const;

    // Every row shown (filters applied, in the order shown, groups flattened) as CSV, written
    // whole or not at all: on failure an existing file is left as it was and `error` says why.
    bool writeCsv(const QString& path, QString* error) const;
    // Asks for a file, proposing `baseName` and confirming an overwrite, then writes; a failure
    // is shown to the operator. On success `writtenTo` (when given) receives the file's path.
    bool writeCsvInteractive(QWidget* parent, const QString& baseName, QString* writtenTo = nullptr) const;

private:
    GridProxyModel* m_proxy;
    QList<int> m_columns;
};

} // namespace kv
