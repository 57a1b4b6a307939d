/*
 * Checks the in-memory tables that hold clearance and cancellation records: their columns, key
 * order, first-record rule and stored texts. Records enter either from captured fields through
 * AppendLiberacao and AppendCancelamento, or by append, assign and post on a table built by hand.
 * Rows are read back in the order of the index, so a row's number can change when another key
 * arrives, and findKey gives the current one. Two free functions that turn service values into
 * shown text are tested here too.
 */
#include "records/ResultTables.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <random>
#include <vector>

using namespace kv;

// No state is shared: each test creates the tables it needs, and a unique_ptr deletes those that
// come from the create functions.
class TestTables : public QObject {
    Q_OBJECT
private slots:
    void definitions();
    void presentation_data();
    void presentation();
    void formatApiDate_data();
    void formatApiDate();
    void describeCancelStatus_data();
    void describeCancelStatus();
    void idOrderIsTextOrder();
    void firstRecordWinsAndBlankIdAddsNothing();
    void keysInAnyOrderKeepTheFirstRecord_data();
    void keysInAnyOrderKeepTheFirstRecord();
    void valuesAreNeitherCutNorFolded();
    void cancelamentoColumns();
    void resetDataSet();
    void keyedLookupAndEdits();
    void indexFieldNameTrimmed_data();
    void indexFieldNameTrimmed();
    void repeatedValuesStayApart_data();
    void repeatedValuesStayApart();
};

// Pins column positions as well as names, so a column inserted or moved in a definition shows up
// here.
void TestTables::definitions()
{
    std::unique_ptr<ResultTable> lib(createLiberacoesTable());
    std::unique_ptr<ResultTable> can(createCancelamentosTable());
    QCOMPARE(lib->name(), u"cdsLiberacoes"_qs);
    QCOMPARE(can->name(), u"cdsCancelamentos"_qs);
    QCOMPARE(lib->columnCount(), 49);
    QCOMPARE(can->columnCount(), 10);
    // The index in use and the prepared one start out equal. They can part later, when
    // setIndexFieldNames changes the first; resetDataSet checks the way back.
    QCOMPARE(lib->indexFieldNames(), u"Id_Checklist"_qs);
    QCOMPARE(lib->preparedIndexFieldNames(), u"Id_Checklist"_qs);
    // The company field is spelled with a space in cancellations and with an underscore in
    // clearances. A lookup by name must use the spelling of its own table.
    QCOMPARE(can->columns().at(1).fieldName, u"Cod Empresa"_qs);
    QCOMPARE(lib->columns().at(2).fieldName, u"Cod_Empresa"_qs);
    QCOMPARE(lib->columns().at(25).header, u"Nº CNH"_qs);
    // The size does not limit what is stored: valuesAreNeitherCutNorFolded puts eleven digits into
    // this column and reads them all back.
    QCOMPARE(lib->columns().at(25).size, 2);
    QCOMPARE(lib->columns().at(48).header, u"Status"_qs);
    QCOMPARE(lib->columns().at(4).alignment, Qt::Alignment(Qt::AlignLeft));
    QCOMPARE(can->columns().at(9).alignment, Qt::Alignment(Qt::AlignLeft));
}

// How a grid first shows each column: its header's alignment and its first width.
void TestTables::presentation_data()
{
    QTest::addColumn<bool>("liberacoes");
    QTest::addColumn<QString>("field");
    QTest::addColumn<Qt::Alignment>("headerAlignment");
    QTest::addColumn<int>("initialWidth");
    // Qt Test requires each value streamed into a row to have exactly its column's type, so the
    // alignments are held as Qt::Alignment and not as bare enumerators.
    const Qt::Alignment left = Qt::AlignLeft;
    const Qt::Alignment centre = Qt::AlignHCenter;
    const int viewDefault = ResultColumn::ViewDefaultWidth;
    // Every clearances header is left-aligned, whatever its cells' alignment.
    for (const ResultColumn& c : liberacoesColumns())
        QTest::addRow("clearances %s", qPrintable(c.fieldName)) << true << c.fieldName << left << 64;
    QTest::newRow("cancellations ID") << false << u"Id_Checklist"_qs << centre << 64;
    QTest::newRow("cancellations company") << false << u"Cod Empresa"_qs << centre << 64;
    // Among these rows only the employee code leaves its first width to the view.
    QTest::newRow("cancellations employee code") << false << u"Cod_Funcionario"_qs << centre << viewDefault;
    QTest::newRow("cancellations status") << false << u"Status"_qs << centre << 64;
    // Left-aligned, unlike the other cancellations headers listed here.
    QTest::newRow("cancellations supplier") << false << u"Fornecedor"_qs << left << 64;
}

void TestTables::presentation()
{
    QFETCH(bool, liberacoes);
    QFETCH(QString, field);
    QFETCH(Qt::Alignment, headerAlignment);
    QFETCH(int, initialWidth);
    const QVector<ResultColumn> columns = liberacoes ? liberacoesColumns() : cancelamentosColumns();
    const auto it = std::find_if(
        columns.cbegin(), columns.cend(), [&](const ResultColumn& c) { return c.fieldName == field; });
    // Must come before the comparisons: a field name that is not found leaves the iterator at the
    // end, where it may not be read.
    QVERIFY(it != columns.cend());
    QCOMPARE(it->headerAlignment, headerAlignment);
    QCOMPARE(it->initialWidth, initialWidth);
}

// Two shapes are rewritten, yyyymmdd and yyyy-mm-dd; other text comes back as it was, except that
// blanks alone become empty.
void TestTables::formatApiDate_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("yyyymmdd") << u"20241231"_qs << u"31/12/2024"_qs;
    QTest::newRow("yyyy-mm-dd") << u"2024-12-31"_qs << u"31/12/2024"_qs;
    QTest::newRow("four chars unchanged") << u"2024"_qs << u"2024"_qs;
    QTest::newRow("other shape unchanged") << u"31/12/2024"_qs << u"31/12/2024"_qs;
    // A leading blank is not skipped, so the text no longer has a date's shape. A trailing blank
    // is ignored, as the next row shows.
    QTest::newRow("padded unchanged") << u" 20241231"_qs << u" 20241231"_qs;
    QTest::newRow("trailing blank") << u"20241231 "_qs << u"31/12/2024"_qs;
    QTest::newRow("trailing blanks, dashed") << u"2024-12-31 \t "_qs << u"31/12/2024"_qs;
    // Trailing blanks are dropped only to recognise a date. When none is recognised, the text is
    // returned with its blanks.
    QTest::newRow("trailing blank, other shape kept whole") << u"2024 "_qs << u"2024 "_qs;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("spaces") << u"   "_qs << QString();
    // Eight characters are not enough; they must be digits.
    QTest::newRow("non-digits 8") << u"2024ab31"_qs << u"2024ab31"_qs;
}

void TestTables::formatApiDate()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(FormatApiDate(in), out);
}

// Just the exact text "D" means Demissão. Lower case, or a blank on either side, falls to
// Interrupção like other non-blank text.
void TestTables::describeCancelStatus_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("D") << u"D"_qs << u"Demissão"_qs;
    QTest::newRow("d") << u"d"_qs << u"Interrupção"_qs;
    QTest::newRow("space D") << u" D"_qs << u"Interrupção"_qs;
    QTest::newRow("D space") << u"D "_qs << u"Interrupção"_qs;
    QTest::newRow("I") << u"I"_qs << u"Interrupção"_qs;
    QTest::newRow("empty") << QString() << QString();
    // Blanks count as empty here, although the comparison with "D" is made on the untrimmed text.
    QTest::newRow("blank") << u" \t"_qs << QString();
}

void TestTables::describeCancelStatus()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(DescribeCancelStatus(in), out);
}

// Lists one column in the table's current row order, so comparing the result checks order and
// content together.
static QStringList column(const ResultTable& t, int c)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        out << t.value(r, c);
    return out;
}

void TestTables::idOrderIsTextOrder()
{
    std::unique_ptr<ResultTable> lib(createLiberacoesTable());
    // Room reserved adds no row, and more rows than reserved still fit; room that cannot be
    // had is a hint ignored, not a failure.
    lib->reserveRows(2);
    lib->reserveRows(std::size_t(1) << 60);
    QCOMPARE(lib->rowCount(), 0);
    // One record is reused for all appends, so it is cleared each time to keep a field from
    // leaking into the next record.
    CapturedFields f;
    for (const char16_t* id : { u"9", u"10", u"100" }) {
        f.clear();
        f.FL_Id_Check_List = QString::fromUtf16(id);
        AppendLiberacao(f, *lib);
    }
    // Keys compare character by character: "10" is the beginning of "100" and comes before it, and
    // "9" comes last because 1 sorts before 9.
    QCOMPARE(column(*lib, 0), (QStringList { u"10"_qs, u"100"_qs, u"9"_qs }));
    lib->first();
    QCOMPARE(lib->currentRow(), 0);
    QCOMPARE(lib->findKey(u"9"), 2);
    // A key must match whole: "1" begins two stored keys and still is not found.
    QCOMPARE(lib->findKey(u"1"), -1);
}

// A second record with a known ID is dropped, not merged, and a blank or empty ID adds no row.
void TestTables::firstRecordWinsAndBlankIdAddsNothing()
{
    std::unique_ptr<ResultTable> lib(createLiberacoesTable());
    CapturedFields f;
    f.FL_Id_Check_List = u"55"_qs;
    f.FL_Funcionario = u"Primeiro"_qs;
    AppendLiberacao(f, *lib);
    f.FL_Funcionario = u"Segundo"_qs;
    AppendLiberacao(f, *lib);
    f.clear();
    f.FL_Id_Check_List = u"   "_qs;
    AppendLiberacao(f, *lib);
    f.FL_Id_Check_List.clear();
    AppendLiberacao(f, *lib);
    QCOMPARE(lib->rowCount(), 1);
    QCOMPARE(lib->value(0, lib->columnIndex(u"Funcionario")), u"Primeiro"_qs);

    // The lookup is on the untrimmed ID: " 55" is another key.
    f.FL_Id_Check_List = u" 55"_qs;
    AppendLiberacao(f, *lib);
    // The space, code 32, sorts before the digit 5, code 53, so " 55" comes first.
    QCOMPARE(column(*lib, 0), (QStringList { u" 55"_qs, u"55"_qs }));
}

// Keys arriving ascending (the service's order), descending, or mixed with repeats: the table
// holds each key once, with its first record, in text order, whatever order they came in.
void TestTables::keysInAnyOrderKeepTheFirstRecord_data()
{
    QTest::addColumn<QList<int>>("ids");
    QList<int> ascending;
    // The IDs run from 700000 to 701197, all with six digits, so here the order of the numbers is
    // also the order of the texts.
    for (int i = 0; i < 400; ++i)
        ascending.append(700000 + i * 3);
    // The fixed seed makes the generator repeat the same numbers on each run. How std::shuffle
    // uses them may still differ between standard libraries.
    std::mt19937 random(20261218);
    const auto withRepeats = [&](int repeats) {
        QList<int> ids = ascending;
        // The 400 is the length of ascending; the two must change together, or the index could
        // pass the end or miss some IDs.
        for (int i = 0; i < repeats; ++i)
            ids.append(ascending[qsizetype(random() % 400)]);
        return ids;
    };
    QTest::newRow("ascending, repeats at the end") << withRepeats(50);
    QTest::newRow("descending") << QList<int>(ascending.crbegin(), ascending.crend());
    QList<int> shuffled = withRepeats(200);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    QTest::newRow("shuffled with repeats") << shuffled;
    // 9, 10 and 100 sort as text: a run of numbers is not a run of texts.
    QList<int> runs;
    // The first run goes from 95 to 124, so "100" follows "99" though it sorts before it. The
    // second 95 run repeats the first, and the 1000 run shares 1000 to 1019 with the 990 run. The
    // 150 IDs leave 100 keys.
    for (const int start : { 95, 7, 990, 95, 1000 })
        for (int i = 0; i < 30; ++i)
            runs.append(start + i);
    QTest::newRow("ascending runs that restart") << runs;
}

void TestTables::keysInAnyOrderKeepTheFirstRecord()
{
    QFETCH(QList<int>, ids);
    std::unique_ptr<ResultTable> lib(createLiberacoesTable());
    // std::map serves as the model: it sorts by QString's own comparison, and emplace leaves an
    // existing entry alone, so the first record wins here too.
    std::map<QString, QString> expected;
    CapturedFields f;
    for (qsizetype n = 0; n < ids.size(); ++n) {
        f.clear();
        f.FL_Id_Check_List = QString::number(ids[n]);
        // The position n makes each record's text unique, so a later duplicate that replaced the
        // first would be noticed.
        f.FL_Funcionario = QStringLiteral("registro %1").arg(n);
        AppendLiberacao(f, *lib);
        expected.emplace(f.FL_Id_Check_List, f.FL_Funcionario);
    }
    QCOMPARE(lib->rowCount(), int(expected.size()));
    const int name = lib->columnIndex(u"Funcionario");
    int row = 0;
    for (const auto& [id, first] : expected) {
        QCOMPARE(lib->value(row, 0), id);
        QCOMPARE(lib->value(row, name), first);
        // The lookup must agree with the row order, not merely find some row.
        QCOMPARE(lib->findKey(id), row);
        ++row;
    }
}

void TestTables::valuesAreNeitherCutNorFolded()
{
    std::unique_ptr<ResultTable> lib(createLiberacoesTable());
    CapturedFields f;
    f.FL_Id_Check_List = u"1"_qs;
    // Longer than the column's declared size; it must come back whole.
    f.FL_Num_Cnh = u"12345678901"_qs;
    f.FL_Status = u"ATIVO"_qs;
    f.FL_Uf_Rg = u"São Paulo"_qs;
    f.FL_Funcionario = u"Zoë 李 😀"_qs;
    AppendLiberacao(f, *lib);
    QCOMPARE(lib->value(0, lib->columnIndex(u"Num_Cnh")), u"12345678901"_qs);
    QCOMPARE(lib->value(0, lib->columnIndex(u"Status")), u"ATIVO"_qs);
    QCOMPARE(lib->value(0, lib->columnIndex(u"Uf_Rg")), u"São Paulo"_qs);
    QCOMPARE(lib->value(0, lib->columnIndex(u"Funcionario")), u"Zoë 李 😀"_qs);
    // Every column is filled from its own field.
    f.clear();
    f.FL_Id_Check_List = u"2"_qs;
// Gives each field its own text k, except the ID, which must stay "2" for the lookup below.
#define KV_FILL(m, k) \
    if (QStringLiteral(#m) != u"FL_Id_Check_List"_qs) \
        f.m = QStringLiteral(k);
    KV_LIBERACAO_FIELDS(KV_FILL)
#undef KV_FILL
    AppendLiberacao(f, *lib);
    const int row = lib->findKey(u"2");
    QCOMPARE(lib->value(row, lib->columnIndex(u"Data_Ini_Check_list")), u"data_ini_check_list"_qs);
    QCOMPARE(lib->value(row, lib->columnIndex(u"Id_Cliente_Velmor")), u"id_cliente_velmor"_qs);
    QCOMPARE(lib->value(row, lib->columnIndex(u"Nome_Grupo_Fornecedor_Sub")), u"nome_grupo_fornecedor_sub"_qs);
    QCOMPARE(lib->value(row, lib->columnIndex(u"Rg")), u"rg"_qs);
    QSet<QString> seen;
    // Starts at 1 to leave out the ID column. Of the 49 columns 48 remain, each with a different
    // text; two columns fed from one field would leave fewer. A swap of two columns would not
    // change the count, which is why some are also checked by name.
    for (int c = 1; c < lib->columnCount(); ++c)
        seen.insert(lib->value(row, c));
    QCOMPARE(seen.size(), 48);

    // Texts longer than the table's storage chunks are kept whole, and so are the next ones.
    f.clear();
    f.FL_Id_Check_List = u"3"_qs;
    // 1500003 characters. The ending "fim" shows that the tail is kept, and the short text in Rg
    // that storing goes on correctly afterwards.
    f.FL_Escopo = QString(1500000, u'e') + u"fim"_qs;
    f.FL_Rg = u"depois"_qs;
    AppendLiberacao(f, *lib);
    const int big = lib->findKey(u"3");
    QCOMPARE(lib->value(big, lib->columnIndex(u"Escopo")), f.FL_Escopo);
    QCOMPARE(lib->value(big, lib->columnIndex(u"Rg")), u"depois"_qs);
    // The first record is read again to show that the long text has not disturbed it.
    QCOMPARE(lib->value(lib->findKey(u"1"), lib->columnIndex(u"Num_Cnh")), u"12345678901"_qs);
}

// Dates and status are stored as they are shown, not as they arrive: 20240105 becomes 05/01/2024
// and "D" becomes Demissão. Both date shapes are tried.
void TestTables::cancelamentoColumns()
{
    std::unique_ptr<ResultTable> can(createCancelamentosTable());
    CapturedFields f;
    f.FC_Id_Check_List = u"7"_qs;
    f.FC_Cod_Empresa = u"E1"_qs;
    f.FC_Data_Cancelamento = u"20240105"_qs;
    f.FC_Dt_Demissao = u"2024-02-03"_qs;
    f.FC_Status = u"D"_qs;
    f.FC_Fornecedor = u"Fornecedor Ção"_qs;
    f.FL_Id_Check_List = u"999"_qs; // the other table's fields are not read
    AppendCancelamento(f, *can);
    QCOMPARE(can->rowCount(), 1);
    QCOMPARE(can->value(0, 0), u"7"_qs);
    QCOMPARE(can->value(0, can->columnIndex(u"Cod Empresa")), u"E1"_qs);
    QCOMPARE(can->value(0, can->columnIndex(u"Data_Cancelamento")), u"05/01/2024"_qs);
    QCOMPARE(can->value(0, can->columnIndex(u"Dt_Demissao")), u"03/02/2024"_qs);
    QCOMPARE(can->value(0, can->columnIndex(u"Status")), u"Demissão"_qs);
    QCOMPARE(can->value(0, can->columnIndex(u"Fornecedor")), u"Fornecedor Ção"_qs);
}

// The index's field name is trimmed by the blank-text rule (codes of 32 and below), nothing else.
void TestTables::indexFieldNameTrimmed_data()
{
    // A keyColumn of -1 means that no column matches and the table has no key.
    QTest::addColumn<QString>("names");
    QTest::addColumn<int>("keyColumn");
    QTest::newRow("exact") << u"Id_Checklist"_qs << 0;
    QTest::newRow("spaces and tab") << u" Id_Checklist\t"_qs << 0;
    QTest::newRow("control codes") << u"\x01Id_Checklist\x1f"_qs << 0;
    // The no-break space is code 160, so it stays and the name matches nothing. QString::trimmed
    // would have removed it.
    QTest::newRow("no-break space is no blank") << u"\u00a0Id_Checklist"_qs << -1;
    QTest::newRow("letter case") << u"id_checklist"_qs << -1;
    QTest::newRow("empty") << QString() << -1;
    QTest::newRow("another column") << u" Cpf "_qs << 20;
}

void TestTables::indexFieldNameTrimmed()
{
    QFETCH(QString, names);
    QFETCH(int, keyColumn);
    std::unique_ptr<ResultTable> lib(createLiberacoesTable());
    lib->setIndexFieldNames(names);
    QCOMPARE(lib->keyColumn(), keyColumn);
    // Trimming serves the search for the column only; the name is given back exactly as it was
    // set.
    QCOMPARE(lib->indexFieldNames(), names);
}

void TestTables::resetDataSet()
{
    std::unique_ptr<ResultTable> lib(createLiberacoesTable());
    CapturedFields f;
    for (const char16_t* id : { u"3", u"1", u"2" }) {
        f.FL_Id_Check_List = QString::fromUtf16(id);
        AppendLiberacao(f, *lib);
    }
    // Without an index the rows fall back to the order they were added in: 3, 1, 2.
    lib->setIndexFieldNames(QString());
    QCOMPARE(column(*lib, 0), (QStringList { u"3"_qs, u"1"_qs, u"2"_qs }));
    QSignalSpy resets(lib.get(), &ResultTable::reset);
    ResetDataSet(*lib);
    QCOMPARE(lib->rowCount(), 0);
    // The reset brings back the prepared index, not the empty one set just before, so the records
    // added next are sorted again.
    QCOMPARE(lib->indexFieldNames(), u"Id_Checklist"_qs);
    // At least one signal is required; the exact number is left open.
    QVERIFY(resets.count() >= 1);
    for (const char16_t* id : { u"b", u"a" }) {
        f.FL_Id_Check_List = QString::fromUtf16(id);
        AppendLiberacao(f, *lib);
    }
    QCOMPARE(column(*lib, 0), (QStringList { u"a"_qs, u"b"_qs }));
}

void TestTables::keyedLookupAndEdits()
{
    ResultTable t(u"t"_qs, { { u"K"_qs, u"K"_qs, 20, Qt::AlignLeft }, { u"V"_qs, u"V"_qs, 20, Qt::AlignLeft } });
    // Names K as the key, so rows posted below are placed by that column.
    PrepareDataSet(t, u"K"_qs);
    for (int i = 0; i < 1000; ++i) {
        t.append();
        // 7919 and 1000 have no common factor, so each key from 0 to 999 comes exactly once, in
        // scattered order: 0, 919, 838 and so on.
        t.assign(0, QString::number((i * 7919) % 1000));
        t.assign(u"V", QString::number(i));
        // Until post, the values belong to a pending record; cancel, tried at the end of this
        // test, drops such a record.
        t.post();
    }
    QCOMPARE(t.rowCount(), 1000);
    // Strictly less, so this proves both the order and that no key is held twice.
    for (int r = 1; r < t.rowCount(); ++r)
        QVERIFY(t.valueView(r - 1, 0) < t.valueView(r, 0));
    const int row = t.findKey(u"500");
    QVERIFY(row >= 0);
    QCOMPARE(t.value(row, 0), u"500"_qs);
    // Editing the key moves the row.
    t.setValue(row, 0, u"0000"_qs);
    // As text "0000" falls after "0" and before "1", which puts the edited row at 1.
    QCOMPARE(t.value(1, 0), u"0000"_qs);
    QCOMPARE(t.findKey(u"500"), -1);
    t.deleteRow(1);
    QCOMPARE(t.rowCount(), 999);
    QCOMPARE(t.findKey(u"0000"), -1);
    t.append();
    t.assign(0, u"x"_qs);
    t.cancel();
    // The cancelled record leaves no trace in the row count.
    QCOMPARE(t.rowCount(), 999);
}

void TestTables::repeatedValuesStayApart_data()
{
    // Columns by how their values repeat: a few values over every row, values that stop
    // repeating half-way, values that never repeat, and long values that share a long prefix.
    QTest::addColumn<int>("rows");
    QTest::addRow("one window") << 3000;
    QTest::addRow("many windows") << 30000;
}

void TestTables::repeatedValuesStayApart()
{
    QFETCH(int, rows);
    ResultTable t(u"t"_qs,
        { { u"K"_qs, u"K"_qs, 20, Qt::AlignLeft }, { u"Few"_qs, u"Few"_qs, 20, Qt::AlignLeft },
            { u"Then"_qs, u"Then"_qs, 20, Qt::AlignLeft }, { u"Each"_qs, u"Each"_qs, 20, Qt::AlignLeft },
            { u"Long"_qs, u"Long"_qs, 20, Qt::AlignLeft } });
    PrepareDataSet(t, u"K"_qs);
    // The long texts are equal for over 300 characters and differ only in the number at the end,
    // so comparing just a beginning would mix them up.
    const QString prefix = QString(300, u'p') + u"ção 😀 "_qs;
    // Computes the text of any cell from its row and column, so filling and checking use the same
    // rule without keeping a copy of the table.
    auto expected = [&](int i, int column) -> QString {
        switch (column) {
        case 0:
            // Padded to six digits so that text order equals the order of i. Row i then holds
            // record i, which the checks below rely on; it works for fewer than a million rows.
            return QString::number(i).rightJustified(6, u'0');
        case 1:
            // Every seventh value is empty and the others follow i % 3: row 7 is empty, row 8
            // gives SÃO PAULO.
            return i % 7 == 0 ? QString() : QStringList { u"ATIVO"_qs, u"BLOQUEADO"_qs, u"SÃO PAULO"_qs }[i % 3];
        case 2:
            // With 3000 rows, the digits 0 to 4 repeat up to row 1499, and from "v1500" on each
            // value is new.
            return i < rows / 2 ? QString::number(i % 5) : u"v"_qs + QString::number(i);
        case 3:
            return u"cpf "_qs + QString::number(i * 7919);
        default:
            // Lengths either side of where a stored length takes a second unit.
            if (i >= 3 && i <= 6)
                return QString(std::array { 32767, 32768, 32769, 65539 }[std::size_t(i - 3)], QChar(u'a' + i));
            return prefix + QString::number(i % 11);
        }
    };
    // The second pass fills the same table after deleteAll, so anything left over from the first
    // would show as a wrong cell.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < rows; ++i) {
            t.append();
            for (int c = 0; c < t.columnCount(); ++c)
                t.assign(c, expected(i, c));
            t.post();
        }
        // An edit of a cell whose text other rows share changes that cell only.
        t.setValue(1, 1, u"EDITADO"_qs);
        // The new text is exactly the beginning shared by the column's other long values, so it
        // must not be taken for one of them.
        t.setValue(2, 4, prefix);
        QCOMPARE(t.rowCount(), rows);
        for (int i = 0; i < rows; ++i) {
            for (int c = 0; c < t.columnCount(); ++c) {
                QString want = expected(i, c);
                if (i == 1 && c == 1)
                    want = u"EDITADO"_qs;
                if (i == 2 && c == 4)
                    want = prefix;
                // Compares without building a QString from the table; the failure text is put
                // together only when a cell differs.
                if (t.valueView(i, c) != want)
                    QFAIL(qPrintable(
                        u"pass %1 row %2 column %3: %4, not %5"_qs.arg(pass).arg(i).arg(c).arg(t.value(i, c), want)));
            }
        }
        // Emptied and filled again, the table holds the same.
        t.deleteAll();
        QCOMPARE(t.rowCount(), 0);
    }
}

// Runs with no application object at all, so these tests must not depend on an event loop. The
// signal spy works because it is called directly when the signal is emitted.
QTEST_APPLESS_MAIN(TestTables)
#include "test_tables.moc"
