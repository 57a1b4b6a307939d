/*
 * Checks the tree that shows a JSON array of records, from the captions and style tags of its
 * nodes to how views expand, search, click and copy them. The builder tests walk a parsed document
 * into a model while captured fields feed two result tables, and a pair of flags chooses the
 * table. The view tests hand the document straight to the model with setDocument and then drive a
 * real widget. Several tests work out the expected answer a second, slower way and compare the
 * two. The tests keep no fields in common, but the clipboard and the keyboard hints they touch
 * belong to the whole application.
 */
#include "present/CodePane.h"
#include "present/JsonTreeIconModel.h"
#include "present/JsonTreeView.h"
#include "present/ResponseView.h"
#include "present/TreeExpansion.h"
#include "present/TreeItemDelegate.h"
#include "records/CapturedFields.h"
#include "records/JsonTreeModel.h"
#include "records/ResultTableModel.h"
#include "records/ResultTables.h"
#include "records/TreeBuilder.h"
#include "records/ValueText.h"
#include "service/Failure.h"
#include "service/JsonDocument.h"

#include "VelmorSandbox.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QStyleHints>
#include <QScrollBar>
#include <QSignalSpy>
#include <QHeaderView>
#include <QTreeView>
#include <QtTest>

#include <cstring>

using namespace kv;

namespace {
// Parses a literal that the test itself wrote. A failure here is a mistake in the test, so it
// aborts the run with the text, and callers can use the result without checking it.
JsonDocumentPtr parse(const char* json)
{
    auto doc = JsonDocument::parse(json);
    if (!doc)
        qFatal("test JSON does not parse: %s", json);
    return doc;
}

// Captions of the direct children in row order, without going deeper, so one list comparison
// checks the count, the order and the text together.
QStringList childCaptions(const JsonTreeModel& m, const QModelIndex& parent)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(parent); ++r)
        out << m.caption(m.index(r, 0, parent));
    return out;
}

// Exposes the delegate's option so the drawing rules can be checked without pixels.
class ProbeDelegate : public TreeItemDelegate {
public:
    QStyleOptionViewItem optionFor(const QModelIndex& index, const QFont& font) const
    {
        QStyleOptionViewItem opt;
        opt.font = font;
        // The font has to be in the option before this call: the delegate changes it from there,
        // and setting it afterwards would overwrite the bold, italic and size being checked. The
        // call is protected in Qt's delegate, hence the subclass.
        initStyleOption(&opt, index);
        return opt;
    }
};
} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself
// but supplies the rows for its namesake, so the two names have to change together. The class has
// no fields: each test builds its own document and model, and can run alone.
class TestTree : public QObject {
    Q_OBJECT
private slots:
    void longValuesShownCutCopiedWhole_data();
    void longValuesShownCutCopiedWhole();
    void numberTexts_data();
    void numberTexts();
    void fieldCaptions();
    void byteOrderMarksInCaptions_data();
    void byteOrderMarksInCaptions();
    void paneCheck_data();
    void paneCheck();
    void clearancesWalkWithFlag();
    void walkWithoutFlagAddsNoRow();
    void cancellationsWalk();
    void nonObjectElementStopsTheWalk();
    void emptyArrayAndEmptyRecord();
    void notAnArrayIsNotBuilt();
    void drawingByStyleTag();
    void clickSelectsTheRowUnderIt_data();
    void clickSelectsTheRowUnderIt();
    void expandAndCollapse_data();
    void expandAndCollapse();
    void typeAheadMatchesCaptions_data();
    void typeAheadMatchesCaptions();
    void typeAheadFindsTheNextNodeShown_data();
    void typeAheadFindsTheNextNodeShown();
    void collapseKeepsTheViewsPlace_data();
    void collapseKeepsTheViewsPlace();
};

// Pairs a JSON number as written with the text shown for it. Plain integers of up to 18 digits
// keep their digits; other forms are normalised to at most 15 significant digits, as in 1.50 to
// 1.5, and switch to an exponent when very large or very small.
void TestTree::numberTexts_data()
{
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QString>("text");
    QTest::newRow("1.50") << u"1.50"_qs << u"1.5"_qs;
    QTest::newRow("1e3") << u"1e3"_qs << u"1000"_qs;
    QTest::newRow("1e20") << u"1e20"_qs << u"1E20"_qs;
    QTest::newRow("12 digits") << u"123456789012"_qs << u"123456789012"_qs;
    QTest::newRow("negative 12 digits") << u"-12345678901"_qs << u"-12345678901"_qs;
    QTest::newRow("18 digits") << u"123456789012345678"_qs << u"123456789012345678"_qs;
    QTest::newRow("0.00001") << u"0.00001"_qs << u"0.00001"_qs;
    QTest::newRow("1e-7") << u"1e-7"_qs << u"1E-7"_qs;
    // The lower edge of the fixed form: 0.00001 above is still written out, while a value ten
    // times smaller takes the exponent, however it was spelled in the JSON.
    QTest::newRow("0.000001") << u"0.000001"_qs << u"1E-6"_qs;
    // The upper edge: with 15 digits before the point the value stays fixed and is rounded, so
    // 123456789012345.5 ends in 346. One more digit, in the next row, turns it into an exponent
    // with the same 15 significant digits.
    QTest::newRow("15 digits fixed") << u"123456789012345.5"_qs << u"123456789012346"_qs;
    QTest::newRow("16 digits exponent") << u"1234567890123456.5"_qs << u"1.23456789012346E15"_qs;
    QTest::newRow("zero") << u"0"_qs << u"0"_qs;
    QTest::newRow("minus zero") << u"-0"_qs << u"0"_qs;
    QTest::newRow("small integer") << u"5185"_qs << u"5185"_qs;
    QTest::newRow("negative integer") << u"-7"_qs << u"-7"_qs;
    QTest::newRow("15-digit integer") << u"999999999999999"_qs << u"999999999999999"_qs;
    // This is 2^53 + 1, which a double cannot hold. It comes out intact only if integers bypass
    // floating point, which matters for long ids.
    QTest::newRow("16-digit integer") << u"9007199254740993"_qs << u"9007199254740993"_qs;
    QTest::newRow("leading zero is no plain integer") << u"007"_qs << u"7"_qs;
    // A minus with no digits is not a number, and its text comes back unchanged.
    QTest::newRow("minus alone") << u"-"_qs << u"-"_qs;
    QTest::newRow("-2.5") << u"-2.5"_qs << u"-2.5"_qs;
    QTest::newRow("0.1") << u"0.1"_qs << u"0.1"_qs;
    QTest::newRow("short exponent form") << u"2.5E+2"_qs << u"250"_qs;
    // Twenty nines do not fit in 64 bits, so the integer route is closed and rounding to 15 digits
    // gives 1E20.
    QTest::newRow("20 digits falls back") << u"99999999999999999999"_qs << u"1E20"_qs;
    QTest::newRow("long exponent form") << u"123456789e-20"_qs << u"1.23456789E-12"_qs;
}

void TestTree::numberTexts()
{
    QFETCH(QString, literal);
    QFETCH(QString, text);
    // The string_view below borrows these bytes, so they need a named owner that outlives the
    // call.
    const QByteArray utf8 = literal.toUtf8();
    QCOMPARE(numberText(std::string_view(utf8.constData(), std::size_t(utf8.size()))), text);
}

void TestTree::fieldCaptions()
{
    // One record with a member of each kind, plus the awkward ones: rg appears twice, and two
    // members have an empty name. The two raw strings are joined into one by the compiler.
    auto doc = parse(R"([{"rg":"123","ativo":true,"valor":1.50,"id":123456789012,"endereco":{"rua":"x"},)"
                     R"("lista":[],"lista2":[1,2],"":"x","":[],"rg":"456","nada":null,"f":false}])");
    JsonTreeIconModel model; // the tree as the window shows it, pictures included
    // Qt's tester watches the model's signals and structure from here on and fails the test on an
    // inconsistency. It is attached before the build so that the row changes made while building
    // are checked too.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    CapturedFields fields;
    std::unique_ptr<ResultTable> lib(createLiberacoesTable()), can(createCancelamentosTable());
    TreeBuilder builder(fields, *lib, *can);
    QVERIFY(builder.buildTree(model, doc, {}));

    const QModelIndex root = model.rootIndex();
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.caption(root), u"Registros [1]"_qs);
    const QModelIndex rec = model.index(0, 0, root);
    // The braces hold the number of members, and duplicates count: rg twice and the two empty
    // names bring it to 12.
    QCOMPARE(model.caption(rec), u"0 {12}"_qs);
    // A nested object shows its name and no value. An array shows [0] even when it has elements,
    // as lista2 does with two. With an empty name the value stands alone without a colon, while an
    // array keeps the space before its bracket.
    QCOMPARE(childCaptions(model, rec),
        (QStringList { u"rg: 123"_qs, u"ativo: true"_qs, u"valor: 1.5"_qs, u"id: 123456789012"_qs, u"endereco: "_qs,
            u"lista [0]"_qs, u"lista2 [0]"_qs, u"x"_qs, u" [0]"_qs, u"rg: 456"_qs, u"nada: null"_qs, u"f: false"_qs }));
    QCOMPARE(model.data(root, JsonTreeModel::StyleTagRole).toInt(), -1);
    QCOMPARE(model.data(rec, JsonTreeModel::StyleTagRole).toInt(), -2);
    // Tag by member, in row order: -3 is a field, -1 an array. The root shares -1 with arrays,
    // records have -2 and the marker under an array -4. The loop below also derives the expected
    // child count and flags from this list.
    const int tags[] = { -3, -3, -3, -3, -3, -1, -1, -3, -1, -3, -3, -3 };
    for (int r = 0; r < 12; ++r) {
        const QModelIndex f = model.index(r, 0, rec);
        QCOMPARE(model.data(f, JsonTreeModel::StyleTagRole).toInt(), tags[r]);
        // Every array gets the marker, empty or not; nested objects are not walked.
        QCOMPARE(model.rowCount(f), tags[r] == -1 ? 1 : 0);
        // Leaves say so, so that expand-all does not remember each of them as expanded.
        QCOMPARE(bool(model.flags(f) & Qt::ItemNeverHasChildren), tags[r] != -1);
        if (tags[r] == -1) {
            const QModelIndex marker = model.index(0, 0, f);
            QCOMPARE(model.caption(marker), u"(array vazio)"_qs);
            QCOMPARE(model.data(marker, JsonTreeModel::StyleTagRole).toInt(), -4);
            QCOMPARE(model.parent(marker), f);
            QVERIFY(model.flags(marker) & Qt::ItemNeverHasChildren);
        }
    }
    QCOMPARE(model.data(root, Qt::DecorationRole).value<QIcon>().isNull(), false);
}

void TestTree::longValuesShownCutCopiedWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value"); // written as JSON
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("copied");
    // Sizes are chosen around a bound of 4096 bytes of UTF-8, not letters: 3000 two-byte letters
    // are 6000 bytes, and the cut leaves 2048 of them.
    const QString a(5000, u'a'), e(3000, u'é'), digits(5000, u'9'), n(5000, u'n');
    QTest::newRow("short value") << u"rg"_qs << u"\"123\""_qs << u"rg: 123"_qs << u"123"_qs;
    // Exactly 4096 bytes is still shown whole, without the ellipsis and the size.
    QTest::newRow("value at the bound") << u"rg"_qs << u"\""_qs + a.left(4096) + u'"' << u"rg: "_qs + a.left(4096)
                                        << a.left(4096);
    QTest::newRow("long string") << u"escopo"_qs << u"\""_qs + a + u'"'
                                 << u"escopo: "_qs + a.left(4096) + u"… (5.000 bytes)"_qs << a;
    QTest::newRow("long string of two-byte letters")
        << u"escopo"_qs << u"\""_qs + e + u'"' << u"escopo: "_qs + e.left(2048) + u"… (6.000 bytes)"_qs << e;
    QTest::newRow("long number") << u"n"_qs << digits << u"n: "_qs + digits.left(4096) + u"… (5.000 bytes)"_qs
                                 << digits;
    // The name is cut by the same rule, with its size before the colon, and the copy still takes
    // the value alone.
    QTest::newRow("long name") << n << u"1"_qs << n.left(4096) + u"… (5.000 bytes): 1"_qs << u"1"_qs;
}

// A long name or value is shown cut in its caption, saying its size; Ctrl+C on the node
// copies the whole value.
void TestTree::longValuesShownCutCopiedWhole()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, caption);
    QFETCH(QString, copied);
    // The member "a" comes first so that the field under test sits at row 1. The value is pasted
    // in as raw JSON, so a string row brings its own quotes and a number row has none.
    const QByteArray json = (u"[{\"a\":1,\""_qs + name + u"\":"_qs + value + u"}]"_qs).toUtf8();
    auto doc = parse(json.constData());
    JsonTreeIconModel model;
    CapturedFields fields;
    std::unique_ptr<ResultTable> lib(createLiberacoesTable()), can(createCancelamentosTable());
    TreeBuilder builder(fields, *lib, *can);
    QVERIFY(builder.buildTree(model, doc, {}));
    const QModelIndex field = model.index(1, 0, model.index(0, 0, model.rootIndex()));
    QCOMPARE(model.data(field, Qt::DisplayRole).toString(), caption);
    // The tooltip carries the cut text as well, so hovering over a huge value does not lay out the
    // whole of it.
    QCOMPARE(model.data(field, Qt::ToolTipRole).toString(), caption);

    JsonTreeView view;
    view.setModel(&model);
    view.expandAll();
    view.setCurrentIndex(field);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Emptied first, so that text left by an earlier row cannot pass for a successful copy.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
}

void TestTree::byteOrderMarksInCaptions_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("caption");
    // The literal is split after \xBF because a hex escape takes in as many hex digits as follow
    // it: "\xBF12" would be read as a single escape. Where a quote or the letter r follows, no
    // split is needed.
    QTest::newRow("mark opening a value") << QByteArray("[{\"rg\":\"\xEF\xBB\xBF" "12\"}]") << u"rg: \uFEFF12"_qs;
    QTest::newRow("mark alone as a value") << QByteArray("[{\"rg\":\"\xEF\xBB\xBF\"}]") << u"rg: \uFEFF"_qs;
    QTest::newRow("mark opening a name") << QByteArray("[{\"\xEF\xBB\xBFrg\":\"1\"}]") << u"\uFEFFrg: 1"_qs;
    QTest::newRow("mark inside a value") << QByteArray("[{\"rg\":\"1\xEF\xBB\xBF" "2\"}]") << u"rg: 1\uFEFF2"_qs;
}

void TestTree::byteOrderMarksInCaptions()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, caption);
    auto doc = parse(json.constData());
    JsonTreeIconModel model;
    CapturedFields fields;
    std::unique_ptr<ResultTable> lib(createLiberacoesTable()), can(createCancelamentosTable());
    TreeBuilder builder(fields, *lib, *can);
    QVERIFY(builder.buildTree(model, doc, {}));
    const QModelIndex rec = model.index(0, 0, model.rootIndex());
    // The mark is compared as U+FEFF inside the caption, since decoding that treats a leading mark
    // as an encoding signature would silently drop it.
    QCOMPARE(childCaptions(model, rec), QStringList { caption });
}

void TestTree::paneCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("build");
    // The first character that is not blank decides: a bracket allows the build, while an object,
    // an empty pane or one holding just blanks does not.
    QTest::newRow("array") << u"[1]"_qs << true;
    QTest::newRow("leading blanks") << u" \r\n\t[1]"_qs << true;
    QTest::newRow("object") << u"{\"a\":1}"_qs << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blank") << u"  \n"_qs << false;
}

void TestTree::paneCheck()
{
    QFETCH(QString, text);
    QFETCH(bool, build);
    // The refresh's check reads the pane as the operator left it.
    CodePane pane;
    pane.appendText(text);
    QCOMPARE(ResponseView::paneStartsWithArray(pane), build);
}

// Values of one column in the table's row order, so that comparing lists checks how rows are
// sorted as well as what they hold.
static QStringList tableColumn(const ResultTable& t, int c)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        out << t.value(r, c);
    return out;
}

void TestTree::clearancesWalkWithFlag()
{
    const std::string json = velmor::clearancesJson(3, 11, "2024-06-30");
    auto doc = JsonDocument::parse(json);
    QVERIFY(doc);
    JsonTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    CapturedFields fields;
    std::unique_ptr<ResultTable> lib(createLiberacoesTable()), can(createCancelamentosTable());
    ResultTableModel grid(lib.get());
    QAbstractItemModelTester gridTester(&grid, QAbstractItemModelTester::FailureReportingMode::QtTest);
    TreeBuilder builder(fields, *lib, *can);
    // The first flag sends records to the cancellations table and the second to the clearances
    // table. With just the second set, the other table has to stay empty, which is checked below.
    QVERIFY(builder.buildTree(model, doc, { false, true }));

    const QModelIndex root = model.rootIndex();
    QCOMPARE(model.caption(root), u"Registros [3]"_qs);
    QCOMPARE(childCaptions(model, root), (QStringList { u"0 {49}"_qs, u"1 {49}"_qs, u"2 {49}"_qs }));
    QStringList ids;
    for (int r = 0; r < 3; ++r) {
        const QString first = model.caption(model.index(0, 0, model.index(r, 0, root)));
        QVERIFY2(first.startsWith(u"id_check_list: "), qPrintable(first));
        // Skips "id_check_list: ", which is 13 characters of name and 2 of separator.
        ids << first.mid(15);
    }
    std::sort(ids.begin(), ids.end()); // binary text order, as the table's index
    QCOMPARE(tableColumn(*lib, 0), ids);
    QCOMPARE(can->rowCount(), 0);

    // Every captured column holds the record's own value, as the tree shows it.
    const int row = lib->findKey(ids.first());
    // Rows of the table are sorted by id while the tree keeps document order, so the record that
    // belongs to the row is found again through its first field.
    QModelIndex rec;
    for (int r = 0; r < 3; ++r)
        if (model.caption(model.index(0, 0, model.index(r, 0, root))).mid(15) == ids.first())
            rec = model.index(r, 0, root);
    int checked = 0;
    for (int f = 0; f < model.rowCount(rec); ++f) {
        const QString cap = model.caption(model.index(f, 0, rec));
        // Array captions have no colon. They give -1 here, get no member and are skipped.
        const qsizetype colon = cap.indexOf(u": ");
        const QByteArray name = cap.left(colon).toUtf8();
        auto member = colon < 0 ? nullptr
                                : CapturedFields::liberacaoMemberForName(
                                    std::string_view(name.constData(), std::size_t(name.size())));
        if (!member)
            continue;
        int col = -1;
        // Find the column filled from this member by filling a probe.
        CapturedFields probe;
        // The id is filled before the mark so that, when the member under test is the id itself,
        // the mark replaces it. In the other order the mark would be lost and no column found.
        probe.FL_Id_Check_List = u"probe"_qs;
        probe.*member = u"§"_qs;
        std::unique_ptr<ResultTable> t(createLiberacoesTable());
        AppendLiberacao(probe, *t);
        for (int c = 0; c < t->columnCount(); ++c)
            if (t->value(0, c) == u"§"_qs)
                col = c;
        QVERIFY(col >= 0);
        QCOMPARE(lib->value(row, col), cap.mid(colon + 2));
        ++checked;
    }
    // Equals the 49 members in the record's caption, so no field slipped through the skip above
    // for want of a matching member.
    QCOMPARE(checked, 49);

    // The grid model takes the rows in once control returns to the loop.
    QTRY_COMPARE(grid.rowCount(), 3);
    QCOMPARE(grid.data(grid.index(0, 0)).toString(), ids.first());
    QCOMPARE(grid.headerData(25, Qt::Horizontal).toString(), u"Nº CNH"_qs);
    // Masked to the horizontal part, because the role's value can carry a vertical alignment too.
    QCOMPARE(Qt::Alignment(
                 grid.data(grid.index(0, 4), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask),
        Qt::Alignment(Qt::AlignLeft));
    QCOMPARE(Qt::Alignment(
                 grid.data(grid.index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask),
        Qt::Alignment(Qt::AlignHCenter));
    // Fields keep the last record's values after the walk.
    QVERIFY(!fields.FL_Id_Check_List.isEmpty());
}

void TestTree::walkWithoutFlagAddsNoRow()
{
    auto doc = JsonDocument::parse(velmor::clearancesJson(3, 11, "2024-06-30"));
    QVERIFY(doc);
    JsonTreeModel model;
    CapturedFields fields;
    // Planted before the walk to tell clearing apart from a field that was empty all along.
    fields.FL_Cpf = u"stale"_qs;
    std::unique_ptr<ResultTable> lib(createLiberacoesTable()), can(createCancelamentosTable());
    TreeBuilder builder(fields, *lib, *can);
    QVERIFY(builder.buildTree(model, doc, {}));
    QCOMPARE(model.rowCount(model.rootIndex()), 3);
    QCOMPARE(lib->rowCount(), 0);
    QCOMPARE(can->rowCount(), 0);
    QVERIFY(fields.FL_Cpf.isEmpty()); // cleared per record even with no flag
}

void TestTree::cancellationsWalk()
{
    // Five records, of which two become rows. The second "9" repeats a key, the fourth id is
    // blank, and the last spells the name in capitals, which does not count as the id.
    auto doc = parse(R"([{"id_check_list":"9","status":"D","data_cancelamento":"20240105","dt_demissao":"2024-02-03",)"
                     R"("cod_empresa":"1"},{"id_check_list":"10","status":"I"},{"id_check_list":"9","status":"X"},)"
                     R"({"id_check_list":"  "},{"ID_CHECK_LIST":"77"}])");
    JsonTreeModel model;
    CapturedFields fields;
    std::unique_ptr<ResultTable> lib(createLiberacoesTable()), can(createCancelamentosTable());
    TreeBuilder builder(fields, *lib, *can);
    QVERIFY(builder.buildTree(model, doc, { true, false }));
    // Keys are ordered as text, so "10" comes before "9". Row 1 is therefore the first record.
    QCOMPARE(tableColumn(*can, 0), (QStringList { u"10"_qs, u"9"_qs }));
    QCOMPARE(tableColumn(*can, can->columnIndex(u"Status")), (QStringList { u"Interrupção"_qs, u"Demissão"_qs }));
    // Both date spellings end as day/month/year: 20240105 without separators becomes 05/01/2024,
    // and 2024-02-03 becomes 03/02/2024.
    QCOMPARE(can->value(1, can->columnIndex(u"Data_Cancelamento")), u"05/01/2024"_qs);
    QCOMPARE(can->value(1, can->columnIndex(u"Dt_Demissao")), u"03/02/2024"_qs);
    QCOMPARE(can->value(1, can->columnIndex(u"Cod Empresa")), u"1"_qs);
    QCOMPARE(lib->rowCount(), 0);
}

// A number among the records makes the walk throw. What was done before it stays: the first record
// is in the tree and in the table, the third is not reached, and the root's caption still counts
// the 3 elements of the array.
void TestTree::nonObjectElementStopsTheWalk()
{
    auto doc = parse(R"([{"id_check_list":"55","cpf":"1"},7,{"id_check_list":"56"}])");
    JsonTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    CapturedFields fields;
    std::unique_ptr<ResultTable> lib(createLiberacoesTable()), can(createCancelamentosTable());
    TreeBuilder builder(fields, *lib, *can);
    bool failed = false;
    try {
        builder.buildTree(model, doc, { false, true });
    } catch (const Failure& f) {
        failed = true;
        QCOMPARE(f.message(), u"Invalid class typecast"_qs);
    }
    // Needed besides the check in the handler, since a build that throws nothing would skip that
    // handler and pass.
    QVERIFY(failed);
    QCOMPARE(model.caption(model.rootIndex()), u"Registros [3]"_qs);
    QCOMPARE(childCaptions(model, model.rootIndex()), QStringList { u"0 {2}"_qs });
    QCOMPARE(tableColumn(*lib, 0), QStringList { u"55"_qs });
}

void TestTree::emptyArrayAndEmptyRecord()
{
    JsonTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    CapturedFields fields;
    std::unique_ptr<ResultTable> lib(createLiberacoesTable()), can(createCancelamentosTable());
    TreeBuilder builder(fields, *lib, *can);
    QVERIFY(builder.buildTree(model, parse("[]"), { true, true }));
    QCOMPARE(model.caption(model.rootIndex()), u"Registros [0]"_qs);
    QCOMPARE(model.rowCount(model.rootIndex()), 0);
    // Set between the two builds, so that it is the empty record that has to clear it. The second
    // build also shows that the same model and builder can be used again.
    fields.FC_Status = u"x"_qs;
    QVERIFY(builder.buildTree(model, parse("[{}]"), { true, true }));
    QCOMPARE(childCaptions(model, model.rootIndex()), QStringList { u"0 {0}"_qs });
    QCOMPARE(model.rowCount(model.index(0, 0, model.rootIndex())), 0);
    QVERIFY(fields.FC_Status.isEmpty());
    QCOMPARE(lib->rowCount() + can->rowCount(), 0);
}

// For an object or a null document the builder returns false before touching the model, so the
// tree of the earlier, successful build remains.
void TestTree::notAnArrayIsNotBuilt()
{
    JsonTreeModel model;
    CapturedFields fields;
    std::unique_ptr<ResultTable> lib(createLiberacoesTable()), can(createCancelamentosTable());
    TreeBuilder builder(fields, *lib, *can);
    QVERIFY(builder.buildTree(model, parse(R"([{"a":1}])"), {}));
    QVERIFY(!builder.buildTree(model, parse(R"({"a":1})"), {}));
    QVERIFY(!builder.buildTree(model, nullptr, {}));
    QCOMPARE(model.caption(model.rootIndex()), u"Registros [1]"_qs); // left as it was
}

void TestTree::drawingByStyleTag()
{
    auto doc = parse(R"([{"a":1,"b":[]}])");
    JsonTreeModel model;
    model.setDocument(doc);
    const QModelIndex root = model.rootIndex();
    const QModelIndex rec = model.index(0, 0, root);
    const QModelIndex field = model.index(0, 0, rec);
    const QModelIndex array = model.index(1, 0, rec);
    const QModelIndex marker = model.index(0, 0, array);
    ProbeDelegate d;
    const QFont base = TreeItemDelegate::treeFont();
    // The base font is sized in pixels, and such a font reports a point size of -1. The 8 and 9
    // expected below therefore have to be set by the delegate.
    QCOMPARE(base.pixelSize(), 13);
    struct Expect {
        QModelIndex index;
        QColor colour;
        bool bold, italic;
        int points;
    } cases[] = {
        { root, QColor(0x000080), true, true, 9 },
        { array, QColor(0x000080), true, true, 9 },
        { rec, QColor(0, 0, 0), true, false, 8 },
        { field, QColor(0xFF0000), false, false, 8 },
        { marker, QColor(0x808080), false, false, 8 },
    };
    // The root and the array share a tag and hence a look. The family is compared last because the
    // delegate may change weight, slant and size but has to keep the typeface.
    for (const Expect& e : cases) {
        const QStyleOptionViewItem opt = d.optionFor(e.index, base);
        QCOMPARE(opt.palette.color(QPalette::Text), e.colour);
        QCOMPARE(opt.font.bold(), e.bold);
        QCOMPARE(opt.font.italic(), e.italic);
        QCOMPARE(opt.font.pointSize(), e.points);
        QCOMPARE(opt.font.family(), base.family());
    }
}

namespace {
// `count` copies of `element` in an array.
std::string repeated(const std::string& element, int count)
{
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        out += element;
    }
    return out + ']';
}

// An array of one record whose members are k0, k1 and so on. For 2 it gives [{"k0":1,"k1":1}],
// which makes a record that is wide but not deep.
std::string oneRecordOfMembers(int members)
{
    std::string out = "[{";
    for (int i = 0; i < members; ++i)
        out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
    return out + "}]";
}

// The nodes a view shows, walked as the operator walks them (Down from the top).
std::uint64_t nodesShown(const QTreeView& view)
{
    std::uint64_t n = 0;
    for (QModelIndex i = view.model()->index(0, 0); i.isValid(); i = view.indexBelow(i))
        ++n;
    return n;
}
} // namespace

void TestTree::clickSelectsTheRowUnderIt_data()
{
    QTest::addColumn<bool>("scrolledToEnd");
    QTest::addColumn<bool>("scrolledAcross");
    QTest::newRow("at the top") << false << false;
    QTest::newRow("scrolled to the end") << true << false;
    QTest::newRow("scrolled to the end and across") << true << true;
}

void TestTree::clickSelectsTheRowUnderIt()
{
    // Clicks and repaints look up only the rows on screen: what is clicked is still what is
    // selected and current, and its rectangle is where it is drawn.
    QFETCH(bool, scrolledToEnd);
    QFETCH(bool, scrolledAcross);
    // Far more rows than a 300-pixel window can show, so the top and the end of the tree are never
    // on screen together.
    auto doc = JsonDocument::parse(velmor::clearancesJson(300, 3, "2024-06-30"));
    QVERIFY(doc);
    JsonTreeModel model;
    model.setDocument(doc);
    JsonTreeView view;
    view.setModel(&model);
    view.setUniformRowHeights(true);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    // A stretched last section would shrink to the window. At a fixed 1200 pixels in a 400-pixel
    // view, the horizontal bar has room to move.
    view.header()->setStretchLastSection(false);
    view.header()->setDefaultSectionSize(1200);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(expandTree(view).isEmpty());
    if (scrolledToEnd)
        view.scrollToBottom();
    if (scrolledAcross)
        view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    // Near the lower edge, where an error in adding up row positions from the top shows most.
    const QPoint at(40, view.viewport()->height() - 8);
    const QModelIndex under = view.indexAt(at);
    QVERIFY(under.isValid());
    const QRect drawn = view.visualRect(under); // the caption, right of the row's indentation
    QVERIFY(!drawn.isEmpty());
    // Only the vertical extent is compared, since the point may fall on the indentation to the
    // left of the caption's rectangle.
    QVERIFY(drawn.top() <= at.y() && at.y() <= drawn.bottom());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(view.currentIndex(), under);
    QVERIFY(view.selectionModel()->isRowSelected(under.row(), under.parent()));
    // A node far off screen has nothing to repaint; one on screen keeps its place.
    const QModelIndex far = scrolledToEnd ? model.rootIndex() : model.recordIndex(model.recordCount() - 1);
    QVERIFY(view.visualRect(far).isEmpty());
    QCOMPARE(view.indexAt(view.visualRect(under).center()), under);
}

void TestTree::expandAndCollapse_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("everything");
    QTest::addColumn<bool>("recordsShown");
    QTest::addColumn<QString>("toldPart");
    // Past the budget (a unit per 20 bytes, at least 200,000; a node a unit, a parent 8 more),
    // the records alone are shown, or nothing more when even they are past it.
    QTest::newRow("clearances: every node")
        << QByteArray::fromStdString(velmor::clearancesJson(50, 3, "2024-06-30")) << true << true << QString();
    // A record here has 6 nodes (itself, 3 fields, 2 markers) and 3 parents, so 6 + 3 * 8 = 30
    // units. For 2,000 records that is about 60,000, well below the floor of 200,000 that applies
    // to so short a text.
    QTest::newRow("records with arrays, within the budget: every node")
        << QByteArray::fromStdString(repeated("{\"a\":[],\"b\":[1,2],\"c\":3}", 2'000)) << true << true << QString();
    // 5 nodes and 3 parents cost 29 units a record, 348,000 in all, which is too much. The 12,000
    // records by themselves fit easily.
    QTest::newRow("records of arrays past the budget: the records")
        << QByteArray::fromStdString(repeated("{\"a\":[],\"b\":[]}", 12'000)) << false << true
        << QStringLiteral("expandidos só os registros");
    QTest::newRow("tiny records past the budget: the records")
        << QByteArray::fromStdString(repeated("{\"a\":1}", 110'000)) << false << true
        << QStringLiteral("expandidos só os registros");
    // The record count is tiny here; the 210,000 members break the budget. This shows that
    // fallback goes by the cost of the tree, not by how many records there are.
    QTest::newRow("one record of many members past the budget: the record")
        << QByteArray::fromStdString(oneRecordOfMembers(210'000)) << false << true
        << QStringLiteral("expandidos só os registros");
    QTest::newRow("records alone past the budget: nothing more")
        << QByteArray::fromStdString(repeated("{}", 210'000)) << false << false
        << QStringLiteral("grande demais para expandir (210.000 registros");
}

void TestTree::expandAndCollapse()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, everything);
    QFETCH(bool, recordsShown);
    QFETCH(QString, toldPart);
    auto doc = JsonDocument::parse(answer.toStdString());
    QVERIFY(doc);
    JsonTreeModel model;
    model.setDocument(doc);
    QTreeView view;
    view.setModel(&model);
    view.show();
    const QModelIndex root = model.rootIndex();
    // The last record stands for full expansion, as a run that stopped early would leave it
    // closed. With a single record it is also the first.
    const QModelIndex last = model.index(model.recordCount() - 1, 0, root);
    QVERIFY(!view.isExpanded(root));
    const QString told = expandTree(view);
    QVERIFY(view.isVisible());
    // Checked apart from the text, because contains() is true for an empty part and would let an
    // unexpected message through.
    QCOMPARE(told.isEmpty(), toldPart.isEmpty());
    QVERIFY2(told.contains(toldPart), qPrintable(told));
    QCOMPARE(view.isExpanded(root), recordsShown);
    QCOMPARE(view.isExpanded(last), everything);
    if (everything) // the whole tree, as counted for the budget
        QCOMPARE(nodesShown(view), model.expandedSize(0, std::numeric_limits<std::uint64_t>::max()).nodes);
    else
        QCOMPARE(nodesShown(view), recordsShown ? std::uint64_t(model.recordCount()) + 1 : std::uint64_t(1));
    collapseTree(view);
    QVERIFY(!view.isExpanded(root));
    // Opening the root again must not reveal open records, so a record is checked too although it
    // is hidden by now.
    QVERIFY(!view.isExpanded(model.index(0, 0, root)));
}

void TestTree::typeAheadMatchesCaptions_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("caseSensitive");
    // Prefixes end in the name, at the separator, inside the value, in a count or in the marker's
    // text; some match nothing, and the last is empty. They run with and without exact case.
    for (const char* p : { "c", "C", "cpf", "cpf:", "cpf: 1", "rg: 12", "nome: Jo", "lista [", "lista [0]x", "x", "çã",
             "ção: s", " [0", "valor: 1.5", "(array", "0 {", "1", "Registros [", "q", "" }) {
        QTest::addRow("%s", p) << QString::fromUtf8(p) << false;
        QTest::addRow("%s, exact case", p) << QString::fromUtf8(p) << true;
    }
}

void TestTree::typeAheadMatchesCaptions()
{
    // The model's own search finds what a search over the built captions finds, from every
    // node, with and without wrapping.
    QFETCH(QString, prefix);
    QFETCH(bool, caseSensitive);
    auto doc = parse(R"([{"cpf":"123","CPF":"9","rg":"12.3","nome":"João","lista":[],"":"x","ção":"sim","":[1],)"
                     R"("valor":1.50,"obj":{"a":1}},{"c":1,"lista":[2]},{}])");
    JsonTreeModel model;
    model.setDocument(doc);
    QList<QModelIndex> all { model.rootIndex() };
    // Breadth first: the list grows while it is being walked, so it is read by position, which
    // appending does not invalidate.
    for (qsizetype i = 0; i < all.size(); ++i)
        for (int r = 0; r < model.rowCount(all[i]); ++r)
            all << model.index(r, 0, all[i]);
    QVERIFY(all.size() > 15);
    int matched = 0;
    for (const QModelIndex& start : all) {
        for (const Qt::MatchFlags wrap : { Qt::MatchFlags(Qt::MatchWrap), Qt::MatchFlags() }) {
            const Qt::MatchFlags flags = Qt::MatchStartsWith | wrap
                | (caseSensitive ? Qt::MatchCaseSensitive : Qt::MatchFlags());
            for (const int hits : { 1, -1 }) {
                const QModelIndexList fast = model.match(start, Qt::DisplayRole, prefix, hits, flags);
                // The qualified name bypasses the model's override and runs Qt's own search, which
                // reads the captions through data(). It serves as the reference for the result and
                // its order.
                const QModelIndexList general = model.QAbstractItemModel::match(start, Qt::DisplayRole, prefix, hits,
                    flags);
                QCOMPARE(fast, general);
                matched += int(fast.size());
            }
        }
    }
    // The table holds fields that begin with the letter.
    if (prefix == QStringLiteral("c"))
        QVERIFY(matched > 0);
}

void TestTree::typeAheadFindsTheNextNodeShown_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("gather"); // keys typed within the input interval gather into one text
    QTest::addColumn<bool>("moves"); // from some node the selection moves
    // Expand-all tells the view that every node is shown, until one is collapsed.
    for (const char* state : { "expanded", "expand-all", "expand-all, first record collapsed", "records only" }) {
        // With just the records open, no caption shown starts with c, so those keys must not move
        // the selection. "rg: 1" still does: its first letter, r, matches the root's "Registros"
        // when typed from a record.
        const bool fields = std::strcmp(state, "records only") != 0;
        QTest::addRow("%s: one letter at a time", state) << state << QStringLiteral("cCcrnl(x0q2") << false << true;
        QTest::addRow("%s: a word", state) << state << QStringLiteral("cpf") << true << fields;
        QTest::addRow("%s: the same letter again", state) << state << QStringLiteral("cccc") << true << fields;
        QTest::addRow("%s: into the value", state) << state << QStringLiteral("rg: 1") << true << true;
    }
}

void TestTree::typeAheadFindsTheNextNodeShown()
{
    // Typing selects the next node shown, below the current one and then from the top, whose
    // caption starts with the text typed (letter case aside); a new text starts below the
    // current node, a text that grows starts at it, the same letter again moves on.
    QFETCH(QString, state);
    QFETCH(QString, keys);
    QFETCH(bool, gather);
    QFETCH(bool, moves);
    auto doc = parse(
        R"([{"cpf":"123","CPF":"9","rg":"12.3","nome":"João","lista":[],"c":1},{"c":1,"lista":[2],"rg":"1"},{}])");
    JsonTreeModel model;
    model.setDocument(doc);
    JsonTreeView view;
    view.setModel(&model);
    view.resize(300, 600);
    view.show();
    if (state == u"expanded") {
        view.expandAll();
    } else if (state.startsWith(u"expand-all")) {
        QVERIFY(expandTree(view).isEmpty());
        QVERIFY(view.everyNodeExpanded());
        if (state.contains(u"collapsed")) {
            view.collapse(model.index(0, 0, model.rootIndex()));
            // Collapsing a single node has to withdraw the view's claim, or the search would go on
            // to nodes that are hidden.
            QVERIFY(!view.everyNodeExpanded());
        }
    } else {
        view.expand(model.rootIndex());
    }
    QStyleHints* hints = QGuiApplication::styleHints();
    const int interval = hints->keyboardInputInterval();
    // An hour, so that a slow run cannot end a word halfway and start a new text. The hint is
    // application-wide, and the old value is put back at the end.
    hints->setKeyboardInputInterval(3600000);
    QList<QModelIndex> shown;
    for (QModelIndex i = model.rootIndex(); i.isValid(); i = view.indexBelow(i))
        shown << i;
    // The reference search over the nodes shown, wrapping with the remainder. The bound includes
    // the full size so that a skipped start is tried last: from 3 of 5 the order is 4, 0, 1, 2, 3.
    // Without a match the position stays.
    auto expected = [&](qsizetype from, bool skip, const QString& text) -> qsizetype {
        for (qsizetype k = skip ? 1 : 0; k <= shown.size(); ++k) {
            const qsizetype at = (from + k) % shown.size();
            if (model.caption(shown[at]).startsWith(text, Qt::CaseInsensitive))
                return at;
        }
        return from;
    };
    int moved = 0;
    for (qsizetype start = 0; start < shown.size(); ++start) {
        view.setCurrentIndex(shown[start]);
        QString typed;
        qsizetype at = start;
        for (const QChar key : keys) {
            const bool fresh = !gather || typed.isEmpty();
            if (fresh)
                view.keyboardSearch(QString()); // as after a pause
            typed = fresh ? QString(key) : typed + key;
            // A text made of one repeated key is searched as a single letter from the next node.
            // Thus "cc" moves to the following c instead of looking for a caption that starts with
            // "cc".
            const bool sameKey = typed.size() > 1 && typed.count(typed.back()) == typed.size();
            const qsizetype want = expected(at, fresh || sameKey, sameKey ? typed.left(1) : typed);
            view.keyboardSearch(QString(key));
            QVERIFY2(view.currentIndex() == shown[want],
                qPrintable(QStringLiteral("from %1, typed %2: %3, expected %4")
                               .arg(model.caption(shown[start]), typed, model.caption(view.currentIndex()),
                                   model.caption(shown[want]))));
            QVERIFY(view.selectionModel()->isRowSelected(shown[want].row(), shown[want].parent()));
            moved += want != at;
            // The next key continues from where this one led, so a text is checked after every
            // letter and not just at its end.
            at = want;
        }
    }
    // Guards against a row that passes because nothing moved, or that moves where no caption shown
    // matches.
    QCOMPARE(moved > 0, moves);
    hints->setKeyboardInputInterval(interval);
}

void TestTree::collapseKeepsTheViewsPlace_data()
{
    QTest::addColumn<int>("currentRecord"); // -1: the root
    QTest::addColumn<int>("currentField"); // -1: the record itself
    QTest::newRow("root current") << -1 << -1;
    QTest::newRow("record current") << 7 << -1;
    QTest::newRow("field current") << 30 << 4;
}

void TestTree::collapseKeepsTheViewsPlace()
{
    QFETCH(int, currentRecord);
    QFETCH(int, currentField);
    auto doc = JsonDocument::parse(velmor::clearancesJson(50, 3, "2024-06-30"));
    QVERIFY(doc);
    JsonTreeModel model;
    model.setDocument(doc);
    QTreeView view;
    view.setModel(&model);
    // Wider than the 300-pixel view, so that the bar's range reaches the 250 set below.
    view.header()->setStretchLastSection(false);
    view.header()->resizeSection(0, 1200);
    view.resize(300, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    expandTree(view);
    const QModelIndex root = model.rootIndex();
    QModelIndex current = root;
    if (currentRecord >= 0)
        current = model.index(currentRecord, 0, root);
    if (currentField >= 0)
        current = model.index(currentField, 0, current);
    view.setCurrentIndex(current);
    // Set after the current node, because making a node current can scroll the view to it and
    // would undo this position.
    view.horizontalScrollBar()->setValue(250);
    // Resetting the model would also close the nodes, but it drops the current node, so the
    // collapse has to manage without it.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    collapseTree(view);
    QCOMPARE(reset.count(), 0);
    QVERIFY(!view.isExpanded(root));
    QVERIFY(!view.isExpanded(model.index(currentRecord >= 0 ? currentRecord : 0, 0, root)));
    // Only the root is in view now: it is the current node, kept or taken over from the hidden one.
    QCOMPARE(view.currentIndex(), root);
    QCOMPARE(view.horizontalScrollBar()->value(), 250);
    // Opened again, the records come back collapsed.
    view.expand(root);
    QVERIFY(!view.isExpanded(model.index(0, 0, root)));
}

// Supplies main with the application object that the views, the clipboard and the hints need. The
// generated moc code is included after it because a class with Q_OBJECT is defined in a source
// file, not a header.
QTEST_MAIN(TestTree)
#include "test_tree.moc"
