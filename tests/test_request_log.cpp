/*
 * Checks what RequestLog writes into a CodePane for a request and its response status, and the
 * time text ResponseTimer makes from milliseconds. The log tests give a writer a pane, call
 * logRequest and then perhaps logResponseStatus, and read the result back through the pane's
 * lines. Line positions matter throughout: a request takes four lines and a blank, then a
 * parameters heading with two lines per parameter, then the three lines of the status block.
 */
#include "present/CodePane.h"
#include "present/RequestLog.h"
#include "records/ResponseTimer.h"

#include <QTest>

using namespace kv;

namespace {
const QString kBase = QStringLiteral("https://127.0.0.1:8443/api/");
// The tests look for the "xyz" in this value to prove that it did not reach the log, so it must
// not occur in any other text they write.
const QString kToken = QStringLiteral("Bearer xyz-secret-token");
}

class TestRequestLog : public QObject {
    Q_OBJECT
private slots:
    void unitsListingHasElevenLines();
    void clearancesListingShowsBody();
    void loginLabelListsNothing_data();
    void loginLabelListsNothing();
    void hiddenNames_data();
    void hiddenNames();
    void noParametersWritesHeadingOnly();
    void blocksFollowEachOtherDirectly();
    void logIsReadOnly();
    void timerText_data();
    void timerText();
};

void TestRequestLog::unitsListingHasElevenLines()
{
    // The writer is given the pane's address, so the pane is declared first and outlives it.
    CodePane log;
    RequestLog writer(&log);
    writer.logRequest(QStringLiteral("Listar Unidades"), QStringLiteral("GET"), kBase, QStringLiteral("ListarUnidades"),
        { { QStringLiteral("Authorization"), kToken } });
    writer.logResponseStatus(QStringLiteral("HTTP/1.1 200 OK"));
    const QStringList expected { QStringLiteral("[Listar Unidades]:"), QStringLiteral("   Base URL: ") + kBase,
        QStringLiteral("   EndPoint: ListarUnidades"), QStringLiteral("   Method..: GET"), QString(),
        QStringLiteral("[Parameters]:"), QStringLiteral("   Name.: Authorization--> hidden for safety"), QString(),
        QStringLiteral("[Response Status]:"), QStringLiteral("   HTTP/1.1 200 OK"), QString() };
    QCOMPARE(log.allLines(), expected);
    QVERIFY(!log.wholeText().contains(QStringLiteral("xyz")));
}

void TestRequestLog::clearancesListingShowsBody()
{
    CodePane log;
    RequestLog writer(&log);
    const QString body = QStringLiteral(R"({"unit_list":[1,2,3]})");
    writer.logRequest(QStringLiteral("Listar Liberaçoes"), QStringLiteral("GET"), kBase,
        QStringLiteral("ListarLiberacoes?enviados=N&data_inicial=2026-12-01&data_final=2026-12-16"),
        { { QStringLiteral("Authorization"), kToken }, { QStringLiteral("body"), body } });
    const QStringList lines = log.allLines();
    // Five lines for the request, one for the parameters heading and two for each parameter: 5 + 1
    // + 2 * 2 = 10. No status was logged, so its three lines are missing.
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines.at(0), QStringLiteral("[Listar Liberaçoes]:"));
    QCOMPARE(lines.at(6), QStringLiteral("   Name.: Authorization--> hidden for safety"));
    QCOMPARE(lines.at(7), QString());
    QCOMPARE(lines.at(8), QStringLiteral("   Name.: body--> ") + body);
    QCOMPARE(lines.at(9), QString());
    QVERIFY(!log.wholeText().contains(QStringLiteral("xyz")));
}

void TestRequestLog::loginLabelListsNothing_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("listed");
    // The label decides, compared with its case: "Login" stops the block after its first five
    // lines, while "login" gets the parameters as well.
    QTest::newRow("Login") << QStringLiteral("Login") << false;
    QTest::newRow("login") << QStringLiteral("login") << true;
    QTest::newRow("Logout") << QStringLiteral("Logout") << true;
}

void TestRequestLog::loginLabelListsNothing()
{
    QFETCH(QString, label);
    QFETCH(bool, listed);
    CodePane log;
    RequestLog(&log).logRequest(label, QStringLiteral("POST"), kBase, QStringLiteral("Login"),
        { { QStringLiteral("body"), QStringLiteral(R"({"login":"ANA","senha":"p4ss"})") } });
    // With the parameters listed, the heading, the one parameter and its blank line come on top of
    // the five: 5 + 1 + 2 = 8.
    QCOMPARE(log.lineCount(), listed ? 8 : 5);
    QCOMPARE(log.allLines().at(4), QString());
    QCOMPARE(log.wholeText().contains(QStringLiteral("p4ss")), listed);
}

void TestRequestLog::hiddenNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("line");
    const QString hidden = QStringLiteral("--> hidden for safety");
    QTest::newRow("Senha") << QStringLiteral("Senha") << QStringLiteral("s1")
                           << QStringLiteral("   Name.: Senha") + hidden;
    QTest::newRow("SENHA") << QStringLiteral("SENHA") << QStringLiteral("s1")
                           << QStringLiteral("   Name.: SENHA") + hidden;
    QTest::newRow("AUTHORIZATION") << QStringLiteral("AUTHORIZATION") << kToken
                                   << QStringLiteral("   Name.: AUTHORIZATION") + hidden;
    // Names are compared whole, so one that merely begins with a hidden name, as here and in the
    // next row, is written with its value.
    QTest::newRow("senha2 shown") << QStringLiteral("senha2") << QStringLiteral("s1")
                                  << QStringLiteral("   Name.: senha2--> s1");
    QTest::newRow("authorization-x shown")
        << QStringLiteral("authorization-x") << QStringLiteral("v") << QStringLiteral("   Name.: authorization-x--> v");
    // A parameter without a value still gets its line, and the blank after the arrow stays.
    QTest::newRow("empty value") << QStringLiteral("body") << QString() << QStringLiteral("   Name.: body--> ");
}

void TestRequestLog::hiddenNames()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, line);
    CodePane log;
    RequestLog(&log).logRequest(QStringLiteral("Marcar Liberações"), QStringLiteral("PUT"), kBase,
        QStringLiteral("MarcarLiberacoes"), { { name, value } });
    QCOMPARE(log.allLines().at(6), line);
    QCOMPARE(log.lineCount(), 8);
    // A Turkish locale lower-cases "I" to a dotless i; the value must stay hidden all the same.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const bool hidden = RequestLog::isHiddenName(name);
    // The default locale belongs to the whole process. It is put back before the check, because a
    // failing QCOMPARE leaves the function and would hand the Turkish locale to the tests that
    // follow.
    QLocale::setDefault(saved);
    QCOMPARE(hidden, line.endsWith(QStringLiteral("hidden for safety")));
}

void TestRequestLog::noParametersWritesHeadingOnly()
{
    CodePane log;
    RequestLog writer(&log);
    writer.logRequest(QStringLiteral("Logout"), QStringLiteral("POST"), kBase, QStringLiteral("Logout"), {});
    writer.logResponseStatus(QStringLiteral("HTTP/1.1 200 OK"));
    const QStringList lines = log.allLines();
    QCOMPARE(lines.size(), 9);
    QCOMPARE(lines.at(5), QStringLiteral("[Parameters]:"));
    QCOMPARE(lines.at(6), QStringLiteral("[Response Status]:"));
}

void TestRequestLog::blocksFollowEachOtherDirectly()
{
    // A failed request leaves its block alone; the next block follows right after it.
    CodePane log;
    RequestLog writer(&log);
    writer.logRequest(QStringLiteral("Login"), QStringLiteral("POST"), kBase, QStringLiteral("Login"), {});
    writer.logRequest(QStringLiteral("Login"), QStringLiteral("POST"), kBase, QStringLiteral("Login"), {});
    const QStringList lines = log.allLines();
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines.at(5), QStringLiteral("[Login]:"));
}

void TestRequestLog::logIsReadOnly()
{
    CodePane log;
    // Log mode refuses the operator's keys but not the writer: the status block's three lines must
    // still arrive through RequestLog.
    log.setLogMode(true);
    RequestLog(&log).logResponseStatus(QStringLiteral("HTTP/1.1 404 Not Found"));
    QCOMPARE(log.lineCount(), 3);
    log.show();
    log.setFocus();
    QTest::keyClicks(log.viewport(), QStringLiteral("zz"));
    QVERIFY(!log.wholeText().contains(QStringLiteral("zz")));
}

void TestRequestLog::timerText_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("1.234 s") << qint64(1234) << QStringLiteral("Tempo de Resposta: 00:00:01:234");
    // 3723004 ms is 1 * 3600000 + 2 * 60000 + 3 * 1000 + 4, hence 01:02:03:004. The last field is
    // milliseconds, always padded to three digits here.
    QTest::newRow("hours") << qint64(3723004) << QStringLiteral("Tempo de Resposta: 01:02:03:004");
    QTest::newRow("a day does not wrap") << qint64(25 * 3600000LL) << QStringLiteral("Tempo de Resposta: 25:00:00:000");
}

void TestRequestLog::timerText()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(ResponseTimer::textFor(ms), text);
    // Before a time is known the caption stands alone, without a blank behind the colon.
    QCOMPARE(ResponseTimer::idleText(), QStringLiteral("Tempo de Resposta:"));
}

QTEST_MAIN(TestRequestLog)
#include "test_request_log.moc"
