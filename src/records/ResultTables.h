#pragma once

#include "records/CapturedFields.h"
#include "records/ResultTable.h"

namespace kv {

// Column definitions of the clearances (49) and cancellations (10) tables.
QVector<ResultColumn> liberacoesColumns();
QVector<ResultColumn> cancelamentosColumns();

// Creates the table with its columns, named "cdsLiberacoes" / "cdsCancelamentos" and prepared
// with the "Id_Checklist" index.
ResultTable* createLiberacoesTable(QObject* parent = nullptr);
ResultTable* createCancelamentosTable(QObject* parent = nullptr);

// One row per checklist ID: a blank ID adds nothing, an ID already present keeps its first row.
// Values are stored as captured: no cut to the column size, no 8-bit folding.
void AppendLiberacao(const CapturedFields& fields, ResultTable& table);
void AppendCancelamento(const CapturedFields& fields, ResultTable& table);

// "yyyymmdd" and "yyyy-mm-dd" become "dd/mm/yyyy"; any other non-blank text is returned
// unchanged, blank text gives the empty text.
QString FormatApiDate(const QString& text);
// "D" exactly gives "Demissão", other non-blank text "Interrupção", blank text "".
QString DescribeCancelStatus(const QString& text);

} // namespace kv
