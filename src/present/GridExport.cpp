/*
 * Turns a grid's rows into delimited text, taking headers from the proxy and cell values straight
 * from the ResultTable behind it. The clipboard form gets table row numbers from its caller, while
 * the CSV form walks the proxy's leaves and maps each to its table row. writeCsvInteractive() puts
 * the file dialog, the overwrite question and the error box around writeCsv().
 */
#include "present/GridExport.h"

#include "present/Dialogs.h"
#include "present/GridProxyModel.h"
#include "present/SavedFile.h"
#include "records/DelimitedText.h"
#include "records/ResultTable.h"
#include "records/ResultTableModel.h"

#include <QFileInfo>

#include <utility>

namespace kv {

GridExport::GridExport(GridProxyModel* proxy, QList<int> columns)
    : m_proxy(proxy)
    , m_columns(std::move(columns))
{
}

QString GridExport::tabSeparated(const QList<int>& rows) const
{
    const ResultTableModel* model = m_proxy->source();
    const ResultTable* table = model ? model->table() : nullptr;
    if (rows.isEmpty() || !table)
        return {};
    QString text;
    // Header and rows share this loop and differ only in valueOf. Columns {2, 0} with row 5 give
    // the headers of 2 and 0, then the values at (5, 2) and (5, 0), with a tab between and a
    // newline after each line.
    auto line = [&](auto valueOf) {
        for (qsizetype i = 0; i < m_columns.size(); ++i) {
            if (i > 0)
                text += u'\t';
            DelimitedText::appendField(text, valueOf(m_columns[i]), u'\t');
        }
        text += u'\n';
    };
    line([this](int c) { return m_proxy->headerText(c); });
    for (const int row : rows)
        line([table, row](int c) { return table->valueView(row, c); });
    return text;
}

bool GridExport::writeCsv(const QString& path, QString* error) const
{
    ResultTableModel* model = m_proxy->source();
    // sync() has to come first: the table pointer and the leaf count are read only after it.
    if (model)
        model->sync();
    const ResultTable* table = model ? model->table() : nullptr;
    if (!table) {
        if (error)
            *error = QStringLiteral("não há tabela para exportar");
        return false;
    }
    return SavedFile::write(path, error, [&](QIODevice& file) {
        CsvWriter csv(&file);
        for (const int c : m_columns)
            csv.field(m_proxy->headerText(c));
        csv.endRow();
        const int count = m_proxy->leafCount();
        // Stops at the first failure the writer reports instead of formatting the remaining rows;
        // flush() then supplies the result handed to SavedFile::write().
        for (int i = 0; i < count && csv.ok(); ++i) {
            const int row = m_proxy->sourceRow(m_proxy->leafIndex(i));
            for (const int c : m_columns)
                csv.field(table->valueView(row, c));
            csv.endRow();
        }
        return csv.flush();
    });
}

bool GridExport::writeCsvInteractive(QWidget* parent, const QString& baseName, QString* writtenTo) const
{
    const QString title = QStringLiteral("Exportar CSV");
    // The final false turns off the dialog's own overwrite question, because confirm() asks it
    // below, also for a path queued by a test. Cancelling, refusing and a failed write all return
    // false, but only the failure shows a box.
    const Dialogs::SaveChoice choice = Dialogs::saveFile(parent, title, Dialogs::saveFolder(), baseName,
        { { QStringLiteral("Arquivos CSV (*.csv)"), QStringLiteral("csv") } }, false);
    if (choice.path.isEmpty())
        return false;
    if (QFileInfo::exists(choice.path)
        && !Dialogs::confirm(parent, title,
            QStringLiteral("%1 já existe.\nDeseja substituí-lo?").arg(QFileInfo(choice.path).fileName())))
        return false;
    QString error;
    if (!writeCsv(choice.path, &error)) {
        Dialogs::critical(parent, title,
            QStringLiteral("Não foi possível gravar o arquivo \"%1\".\n%2").arg(choice.path, error));
        return false;
    }
    if (writtenTo)
        *writtenTo = choice.path;
    return true;
}

} // namespace kv
