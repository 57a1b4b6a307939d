#pragma once

#include "cli/ExportOptions.h"
#include "service/ApiSettings.h"

#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

namespace kv {
class Flow;
class RestResponse;
class ResultTable;
}

namespace kv::cli {

// What a listing produced: its answer as the service sent it, and the rows the grid would hold.
struct ListingAnswer {
    const RestResponse& response;
    const ResultTable& table;
};

// How a run ended: its exit code and, for a failure, the one line that says why.
struct ExportOutcome {
    int exitCode = 0;
    QString message;
    int rows = 0; // rows written (CSV)
};

// The whole job, on the flow's own stages: log in, list the units, run the listing, write it
// through `write`, and log out whenever the login succeeded, also when the listing or the
// writing failed. `write` returns
// false with an error text when the output could not be written. Warnings (a failed logout)
// go to `warnings`.
ExportOutcome runExport(Flow& flow, const ExportOptions& options, const QString& login,
    const QString& password, const std::function<bool(const ListingAnswer&, QString* error)>& write,
    QStringList* warnings);

// The grid's export of a table: every column in the table's order under its header, every row in
// the table's order, as CSV (see CsvWriter). False when the device refused the bytes.
bool writeTableCsv(const ResultTable& table, QIODevice& device);

} // namespace kv::cli
