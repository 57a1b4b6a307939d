// The short cuts the listing pipeline takes for large answers: the response's two texts made
// apart and only on demand, the pane filled from the response's own string without a copy, and
// the bulk load that skips the per-insertion report. Each must give exactly what the plain path
// gives, and leave the pane behaving as before for the operator.
#include "present/CodePane.h"
#include "present/ResponseView.h"
#include "service/JsonDocument.h"
#include "service/JsonText.h"
#include "service/RestResponse.h"

#include <QSignalSpy>
#include <QTest>

using namespace kv;

class TestPipeline : public QObject {
    Q_OBJECT
private slots:
    void responseTextsMadeApart_data();
    void responseTextsMadeApart();
    void newAnswerReplacesBothTexts();
    void paneShownFromCallersText();
    void bulkLoadKeepsOperatorNotifications();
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

QTEST_MAIN(TestPipeline)
#include "test_pipeline.moc"
