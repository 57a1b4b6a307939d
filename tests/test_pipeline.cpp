// The short cuts the listing pipeline takes for large answers: the response's two texts made
// apart and only on demand, the pane filled from the response's own string without a copy, and
// the bulk load that skips the per-insertion report. Each must give exactly what the plain path
// gives, and leave the pane behaving as before for the operator.
#include "present/CodePane.h"
#include "present/GridHeaderView.h"
#include "present/GridProxyModel.h"
#include "present/ResponseView.h"
#include "present/ResultGrid.h"
#include "records/CapturedFields.h"
#include "records/ResultTableModel.h"
#include "records/ResultTables.h"
#include "service/JsonDocument.h"
#include "service/JsonText.h"
#include "service/RestResponse.h"

#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <memory>

using namespace kv;

class TestPipeline : public QObject {
    Q_OBJECT
private slots:
    void responseTextsMadeApart_data();
    void responseTextsMadeApart();
    void newAnswerReplacesBothTexts();
    void paneShownFromCallersText();
    void bulkLoadKeepsOperatorNotifications();
    void bestFitMeasuresRepeatedTextsAlike();
    void bestFitEqualsMeasuringEveryText();
};

void TestPipeline::responseTextsMadeApart_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("paneFirst");
    const QByteArray listing = R"([{"id_check_list":55,"nome":"Jo\u00e3o \"Z\"","lista":[],"o":{"a":1}},{"x":null}])";
    QTest::newRow("listing, pane text first") << listing << true;
    QTest::newRow("listing, laid-out text first") << listing << false;
    QTest::newRow("object, pane text first") << QByteArray(R"({"token":"abc","ok":true})") << true;
    QTest::newRow("not JSON") << QByteArray("<html>") << false;
    QTest::newRow("empty body") << QByteArray() << true;
}

void TestPipeline::responseTextsMadeApart()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, paneFirst);
    const std::string content(body.constData(), std::size_t(body.size()));
    const JsonDocumentPtr doc = JsonDocument::parse(content);
    const std::string layout = doc ? jsonLayoutText(*doc) : std::string();
    const std::string pane = doc ? jsonPaneText(*doc) : std::string();

    RestResponse response;
    response.setAnswer(200, QStringLiteral("HTTP/1.1 200 OK"), QStringLiteral("application/json"), QString(), content);
    if (paneFirst) {
        QCOMPARE(response.paneText(), pane);
        QCOMPARE(response.jsonText(), layout);
    } else {
        QCOMPARE(response.jsonText(), layout);
        QCOMPARE(response.paneText(), pane);
    }
    // Asked again, the same texts.
    QCOMPARE(response.paneText(), pane);
    QCOMPARE(response.jsonText(), layout);
    QCOMPARE(response.jsonText().empty(), !doc);
    // Handed over, then made again on demand.
    QCOMPARE(response.takePaneText(), pane);
    QCOMPARE(response.takePaneText(), pane);
    QCOMPARE(response.paneText(), pane);
    QCOMPARE(response.jsonText(), layout);
}

void TestPipeline::newAnswerReplacesBothTexts()
{
    RestResponse response;
    response.setAnswer(200, QStringLiteral("HTTP/1.1 200 OK"), QString(), QString(), R"([{"a":1}])");
    QVERIFY(!response.paneText().empty()); // only the pane text was made for this answer
    response.setAnswer(200, QStringLiteral("HTTP/1.1 200 OK"), QString(), QString(), R"({"b":2})");
    QCOMPARE(response.paneText(), std::string("{\n  \"b\":2\n}"));
    QCOMPARE(response.jsonText(), std::string("{\r\n  \"b\":2\r\n}\r\n"));
    response.setAnswer(500, QStringLiteral("HTTP/1.1 500 Internal Server Error"), QString(), QString(), "oops");
    QVERIFY(response.paneText().empty());
    QVERIFY(response.jsonText().empty());
}

void TestPipeline::paneShownFromCallersText()
{
    const std::string lines = "[\n  {\n    \"id\":1\n  }\n]";
    ResponseView fromCopy;
    fromCopy.showPaneText(std::string(lines));
    ResponseView fromText;
    fromText.showPaneText(lines);
    QCOMPARE(lines, std::string("[\n  {\n    \"id\":1\n  }\n]")); // left as it was
    QCOMPARE(fromText.pane()->allLines(), fromCopy.pane()->allLines());
    QCOMPARE(fromText.pane()->lineCount(), 5);
    QCOMPARE(fromText.pane()->lineAt(2), QStringLiteral("    \"id\":1"));

    // An empty text still leaves the pane without lines.
    fromText.showPaneText(std::string());
    QCOMPARE(fromText.pane()->lineCount(), 0);
    QCOMPARE(fromText.pane()->wholeText(), QString());
}

void TestPipeline::bulkLoadKeepsOperatorNotifications()
{
    CodePane pane;
    pane.resize(400, 300);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    const long mask = pane.SendScintilla(QsciScintilla::SCI_GETMODEVENTMASK);
    QSignalSpy changed(&pane, &CodePane::contentChanged);
    QSignalSpy edited(&pane, &QsciScintilla::textChanged);

    const std::string text = "{\n  \"k\":true\n}";
    pane.setLinesUtf8(text);
    QCOMPARE(changed.count(), 1); // one notification for the whole load
    QCOMPARE(pane.lineCount(), 3);
    QCOMPARE(pane.lineAt(1), QStringLiteral("  \"k\":true"));
    QCOMPARE(pane.SendScintilla(QsciScintilla::SCI_GETMODEVENTMASK), mask);

    // The operator's typing afterwards is reported as before.
    pane.setFocus();
    pane.setCursorPosition(2, 1);
    QTest::keyClicks(&pane, QStringLiteral("x"));
    QCOMPARE(pane.lineAt(2), QStringLiteral("}x"));
    QVERIFY(edited.count() >= 1);
    QCOMPARE(changed.count(), 2);
}

void TestPipeline::bestFitMeasuresRepeatedTextsAlike()
{
    // The same texts in several rows and columns: every column still gets its own widest text.
    std::unique_ptr<ResultTable> table(createLiberacoesTable());
    const QString wide(40, u'W');
    const QString narrow(4, u'i');
    CapturedFields f;
    f.FL_Id_Check_List = QStringLiteral("1");
    f.FL_Desc_Cargo = wide;
    f.FL_Funcionario = narrow;
    f.FL_Escopo = narrow;
    AppendLiberacao(f, *table);
    f.FL_Id_Check_List = QStringLiteral("2");
    f.FL_Desc_Cargo = narrow;
    f.FL_Funcionario = wide;
    AppendLiberacao(f, *table);

    ResultGrid grid(ResultGrid::Kind::Liberacoes, table.get());
    grid.bestFit();
    const QFontMetrics cells(grid.view()->font());
    const QFontMetrics headers(grid.header()->font());
    auto expected = [&](const char16_t* field, const QString& widest) {
        const int c = table->columnIndex(QStringView(field));
        return std::max(headers.horizontalAdvance(grid.proxy()->headerText(c)) + 24,
            cells.horizontalAdvance(widest) + 12);
    };
    auto actual = [&](const char16_t* field) {
        return grid.header()->sectionSize(table->columnIndex(QStringView(field)) + 1);
    };
    QCOMPARE(actual(u"Desc_Cargo"), expected(u"Desc_Cargo", wide));
    QCOMPARE(actual(u"Funcionario"), expected(u"Funcionario", wide));
    QCOMPARE(actual(u"Escopo"), expected(u"Escopo", narrow));
    QCOMPARE(actual(u"Rg"), expected(u"Rg", QString()));
}

void TestPipeline::bestFitEqualsMeasuringEveryText()
{
    // Texts of every kind in every column: kerned pairs, accents, wide and narrow letters,
    // digits, other scripts and characters beyond the BMP. The widths must be those that
    // measuring every text would give.
    const QStringList pieces = { u"AV"_qs, u"To"_qs, u"Wa"_qs, u"ij"_qs, u"Conceição"_qs, u"0123"_qs, u"LT"_qs,
        u"日本"_qs, u"😀"_qs, u"  "_qs, u"yVAWA"_qs, u"ff"_qs, u"Ω"_qs, u"—"_qs, u"."_qs };
    std::unique_ptr<ResultTable> table(createLiberacoesTable());
    quint32 seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int r = 0; r < 300; ++r) {
        table->append();
        table->assign(0, QString::number(r));
        for (int c = 1; c < table->columnCount(); ++c) {
            QString text;
            for (quint32 n = next() % 7; n > 0; --n)
                text += pieces[int(next() % quint32(pieces.size()))];
            table->assign(c, text);
        }
        table->post();
    }
    ResultGrid grid(ResultGrid::Kind::Liberacoes, table.get());
    grid.bestFit();
    const QFontMetrics cells(grid.view()->font());
    const QFontMetrics headers(grid.header()->font());
    for (int c = 0; c < table->columnCount(); ++c) {
        int widest = 0;
        for (int r = 0; r < table->rowCount(); ++r)
            widest = std::max(widest, cells.horizontalAdvance(table->value(r, c)));
        const int expected = std::max(headers.horizontalAdvance(grid.proxy()->headerText(c)) + 24, widest + 12);
        QCOMPARE(grid.header()->sectionSize(c + 1), expected);
    }
}

QTEST_MAIN(TestPipeline)
#include "test_pipeline.moc"
