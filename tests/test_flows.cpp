// The flows layer without a window: the one wait, the fresh request of each operation, and the
// listings' one sequence.
#include "flows/Flow.h"
#include "flows/Listing.h"
#include "records/JsonTreeModel.h"
#include "records/ResultTable.h"
#include "records/ResultTableModel.h"
#include "service/Clock.h"
#include "service/Failure.h"
#include "service/JsonDocument.h"
#include "service/Operations.h"
#include "service/JsonText.h"
#include "service/WaitAside.h"

#include "../bench/ShapeAnswers.h"
#include "VelmorSandbox.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace kv;

namespace {

struct CountingGate : WaitGate {
    int closed = 0;
    int opened = 0;
    bool shut = false;
    void close() override
    {
        ++closed;
        shut = true;
    }
    void open() noexcept override
    {
        ++opened;
        shut = false;
    }
};

// The steps a listing passes through, by name, in order; the tree step builds the tree as the
// window's does, so that the rows land in the flow's tables.
struct RecordingSteps : ListingSteps {
    explicit RecordingSteps(Flow& flow)
        : m_flow(flow)
    {
    }
    void begin(const Listing&) override { seen << QStringLiteral("begin"); }
    void requestReady(const Listing&, const RestRequest&) override { seen << QStringLiteral("request"); }
    WaitOptions waiting() override { return {}; }
    void answered(const Listing&) override { seen << QStringLiteral("answered"); }
    void captions(const Listing& listing) override
    {
        seen << QStringLiteral("captions %1").arg(int(listing.kind));
    }
    void showPane(PaneText&& text) override
    {
        seen << QStringLiteral("pane");
        paneText = QString::fromStdString(text.whole);
    }
    void buildTree() override
    {
        seen << QStringLiteral("tree");
        m_flow.buildTree(model, {});
    }
    void showNotJson() override { seen << QStringLiteral("not json"); }
    void showNotLoaded(const QString& line) override { seen << QStringLiteral("not loaded: ") + line; }
    void showRows(const Listing&) override { seen << QStringLiteral("rows"); }
    void end(const Listing&) override { seen << QStringLiteral("end"); }
    // On the rows' thread: kept apart from `seen`, which the window's thread writes meanwhile.
    void rowsMadeAside(const Listing&, const ResultTable& rows) noexcept override
    {
        ++asideCalls;
        asideRows = rows.rowCount();
        asideThread = QThread::currentThread();
    }

    Flow& m_flow;
    int asideCalls = 0;
    int asideRows = -1;
    QThread* asideThread = nullptr;
    JsonTreeModel model;
    QStringList seen;
    QString paneText;
};

// A listing's whole outcome, as text: the pane's bytes, the tree (three levels, with captions;
// of a long list, the fields of its first and last records only), every cell of both tables in the order a grid shows them, and the failure it ended with.
struct ListingOutcome {
    std::string pane;
    QStringList tree;
    QStringList liberacoes;
    QStringList cancelamentos;
    QString failure;
};

void dumpTree(const JsonTreeModel& model, const QModelIndex& parent, int depth, QStringList& out)
{
    const int rows = model.rowCount(parent);
    out << QStringLiteral("%1%2 children").arg(QString(depth, u' ')).arg(rows);
    if (depth == 3)
        return;
    for (int r = 0; r < rows; ++r) {
        const QModelIndex child = model.index(r, 0, parent);
        out << QString(depth, u' ') + model.caption(child);
        if (depth == 0 || r < 100 || r >= rows - 20)
            dumpTree(model, child, depth + 1, out);
    }
}

QStringList dumpTable(const ResultTable& table)
{
    QStringList cells;
    for (int r = 0; r < table.rowCount(); ++r)
        for (int c = 0; c < table.columnCount(); ++c)
            cells << table.value(r, c);
    return cells;
}

// The steps a listing's answer passes through, showing the pane's text as the window's pane
// does (whole, or made a piece at a time) on this thread, meanwhile the rows may be made on
// another.
struct CollectingSteps : RecordingSteps {
    using RecordingSteps::RecordingSteps;
    void showPane(PaneText&& text) override
    {
        seen << QStringLiteral("pane");
        if (failPane)
            throw Failure(QStringLiteral("pane"));
        if (text.inPieces) {
            text.inPieces([this](std::string_view piece) {
                pane.append(piece);
                return true;
            });
        } else {
            pane = std::move(text.whole);
        }
    }
    bool failPane = false;
    std::string pane;
};

ListingOutcome collect(Flow& flow, const JsonTreeModel& model, std::string pane, QString failure)
{
    return { std::move(pane), [&] {
                QStringList tree;
                dumpTree(model, QModelIndex(), 0, tree);
                return tree;
            }(),
        dumpTable(flow.liberacoesTable()), dumpTable(flow.cancelamentosTable()), std::move(failure) };
}

void setListingAnswer(Flow& flow, const Listing& listing, const std::string& body)
{
    flow.beginListing(listing);
    flow.response().setAnswer(200, QStringLiteral("HTTP/1.1 200 OK"), QStringLiteral("application/json"), QString(),
        body);
}

const char* listingKindName(ResultKind kind) { return kind == ResultKind::Liberacoes ? "liberacoes" : "cancelamentos"; }

} // namespace

class TestFlows : public QObject {
    Q_OBJECT
private slots:
    void waitRunsTheWorkAsideWhileBeating();
    void waitHandsBackFailures_data();
    void waitHandsBackFailures();
    void waitLetsEventsThroughOnlyWhenAsked_data();
    void waitLetsEventsThroughOnlyWhenAsked();
    void everyRequestStartsFresh_data();
    void everyRequestStartsFresh();
    void listingsRunOneSequence_data();
    void listingsRunOneSequence();
    void notLoadedLine_data();
    void notLoadedLine();
    void rowsMadeAsideMatchTheWalkInTurn_data();
    void rowsMadeAsideMatchTheWalkInTurn();
    void rowsMadeAsideGoWhenThePaneFails();
};

void TestFlows::waitRunsTheWorkAsideWhileBeating()
{
    // The work ends only once the waiting thread has beaten three times: it cannot end unless
    // the wait beats while it runs, and the gate is shut all that while.
    CountingGate gate;
    std::atomic<int> beats { 0 };
    std::atomic<bool> shutMeanwhile { true };
    std::thread::id workThread;
    WaitOptions options;
    options.gate = &gate;
    options.beat = Beat([&](Beat::Pace) {
        ++beats;
        if (!gate.shut)
            shutMeanwhile = false;
    });
    const WaitOutcome outcome = runAside(
        [&] {
            workThread = std::this_thread::get_id();
            while (beats.load() < 3)
                std::this_thread::yield();
        },
        options);
    QVERIFY(outcome.ran);
    QVERIFY(!outcome.error);
    QVERIFY(workThread != std::this_thread::get_id());
    QVERIFY(beats.load() >= 3);
    QVERIFY(shutMeanwhile.load());
    QCOMPARE(gate.closed, 1);
    QCOMPARE(gate.opened, 1);
}

void TestFlows::waitHandsBackFailures_data()
{
    QTest::addColumn<bool>("workFails");
    QTest::addColumn<bool>("waitFails");
    QTest::addColumn<QString>("raised"); // the message of the failure handed back; empty: none
    QTest::newRow("neither") << false << false << QString();
    QTest::newRow("the work") << true << false << QStringLiteral("work");
    QTest::newRow("the wait: the work is stopped first") << false << true << QStringLiteral("wait");
    QTest::newRow("both: the wait's is told") << true << true << QStringLiteral("wait");
}

void TestFlows::waitHandsBackFailures()
{
    QFETCH(bool, workFails);
    QFETCH(bool, waitFails);
    QFETCH(QString, raised);
    CountingGate gate;
    std::atomic<bool> cancelled { false };
    std::atomic<bool> workEnded { false };
    bool endedBeforeReturn = false;
    WaitOptions options;
    options.gate = &gate;
    options.cancel = [&] { cancelled = true; };
    options.beat = Beat([&](Beat::Pace) {
        if (waitFails)
            throw Failure(QStringLiteral("wait"));
        cancelled = true; // nothing else would end the work
    });
    const WaitOutcome outcome = runAside(
        [&] {
            // Runs until someone asks it to stop: the wait must ask, and wait for it.
            while (!cancelled.load())
                std::this_thread::yield();
            workEnded = true;
            if (workFails)
                throw Failure(QStringLiteral("work"));
        },
        options);
    endedBeforeReturn = workEnded.load();
    QVERIFY(outcome.ran);
    QVERIFY(endedBeforeReturn);
    QCOMPARE(gate.closed, 1);
    QCOMPARE(gate.opened, 1);
    QString message;
    if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const Failure& failure) {
            message = failure.message();
        }
    }
    QCOMPARE(message, raised);
}

void TestFlows::waitLetsEventsThroughOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("letEventsThrough");
    QTest::newRow("the request's wait") << true;
    QTest::newRow("the pane loader's wait") << false;
}

void TestFlows::waitLetsEventsThroughOnlyWhenAsked()
{
    QFETCH(bool, letEventsThrough);
    std::atomic<bool> delivered { false };
    std::atomic<int> beats { 0 };
    QTimer::singleShot(0, this, [&] { delivered = true; });
    WaitOptions options;
    options.letEventsThrough = letEventsThrough;
    options.beat = Beat([&](Beat::Pace) { ++beats; });
    // The work ends once the timer has fired, or after enough rounds to be sure it did not.
    runAside(
        [&] {
            while (!delivered.load() && beats.load() < 5)
                std::this_thread::yield();
        },
        options);
    QCOMPARE(delivered.load(), letEventsThrough);
    QTRY_VERIFY(delivered.load()); // delivered afterwards in any case
}

void TestFlows::everyRequestStartsFresh_data()
{
    QTest::addColumn<int>("earlier"); // the operation prepared before the login
    QTest::newRow("after the units") << 0;
    QTest::newRow("after a clearances listing") << 1;
    QTest::newRow("after a marking") << 2;
    QTest::newRow("after a logout") << 3;
}

void TestFlows::everyRequestStartsFresh()
{
    // Whatever came before, a login carries only its own body: never an earlier token.
    QFETCH(int, earlier);
    ManualClock clock(QDateTime(QDate(2026, 6, 30), QTime(12, 0)));
    Flow flow(clock);
    flow.session().takeToken(JsonDocument::parse(R"({"access_token":"T0K"})").get());
    QCOMPARE(flow.token(), QStringLiteral("T0K"));
    RestRequest before;
    switch (earlier) {
    case 0:
        before = flow.prepareListarUnidades();
        break;
    case 1:
        before = flow.prepareListing(Listing::liberacoes(), { 0, QDate(2026, 6, 1), QDate(2026, 6, 30), QStringLiteral("7") });
        break;
    case 2:
        before = flow.prepareMarking(prepareMarcarLiberacoes, QStringLiteral("1,2"));
        break;
    default:
        before = flow.prepareLogout();
        break;
    }
    QVERIFY(before.param(QStringLiteral("Authorization")));
    const RestRequest login = Flow::prepareLogin(QStringLiteral("OPERADOR"), QStringLiteral("s"));
    QCOMPARE(login.params().size(), std::size_t(1));
    QVERIFY(login.params().front().kind == RestParam::Kind::Body);
    QVERIFY(!login.param(QStringLiteral("Authorization")));
    // And a listing carries one token, its own, whatever came before it.
    const RestRequest listing
        = flow.prepareListing(Listing::cancelamentos(), { 1, QDate(2026, 6, 1), QDate(2026, 6, 30), QStringLiteral("7") });
    QCOMPARE(listing.params().size(), std::size_t(2));
    QCOMPARE(listing.param(QStringLiteral("Authorization"))->value, QStringLiteral("Bearer T0K"));
}

void TestFlows::listingsRunOneSequence_data()
{
    QTest::addColumn<bool>("cancelamentos");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("statusLine"); // empty: "HTTP/1.1 200 OK"
    const QByteArray records = R"([{"id_check_list":"11"},{"id_check_list":"12"}])";
    const QString lib = QStringLiteral("captions %1").arg(int(ResultKind::Liberacoes));
    const QString can = QStringLiteral("captions %1").arg(int(ResultKind::Cancelamentos));
    QTest::newRow("clearances: captions after the tree")
        << false << records << QStringList { QStringLiteral("pane"), QStringLiteral("tree"), lib, QStringLiteral("rows") }
        << 2 << QString();
    QTest::newRow("cancellations: captions before the answer")
        << true << records << QStringList { can, QStringLiteral("pane"), QStringLiteral("tree"), QStringLiteral("rows") }
        << 2 << QString();
    QTest::newRow("clearances, not JSON")
        << false << QByteArray("<html/>") << QStringList { QStringLiteral("not json"), lib, QStringLiteral("rows") } << 0 << QString();
    QTest::newRow("cancellations, not JSON")
        << true << QByteArray("<html/>") << QStringList { can, QStringLiteral("not json"), QStringLiteral("rows") } << 0 << QString();
    QTest::newRow("clearances, an object: shown, no tree rows")
        << false << QByteArray(R"({"a":1})") << QStringList { QStringLiteral("pane"), QStringLiteral("tree"), lib, QStringLiteral("rows") }
        << 0 << QString();
    // An answer other than 200 is shown as any answer, with one line more that says its list
    // was not loaded; an error object and an empty array alike.
    const QString unauthorized = QStringLiteral("not loaded: A resposta veio com o status 401 (Unauthorized); a lista não foi carregada.");
    QTest::newRow("clearances, 401 with an error object")
        << false << QByteArray(R"({"detail":"token inválido"})")
        << QStringList { QStringLiteral("pane"), QStringLiteral("tree"), unauthorized, lib, QStringLiteral("rows") } << 0
        << QStringLiteral("HTTP/1.1 401 Unauthorized");
    QTest::newRow("cancellations, 404 not JSON")
        << true << QByteArray("<html/>")
        << QStringList { can, QStringLiteral("not json"),
               QStringLiteral("not loaded: A resposta veio com o status 404 (Not Found); a lista não foi carregada."),
               QStringLiteral("rows") }
        << 0 << QStringLiteral("HTTP/1.1 404 Not Found");
    QTest::newRow("clearances, 403 over HTTP/2: no reason phrase")
        << false << QByteArray("[]")
        << QStringList { QStringLiteral("pane"), QStringLiteral("tree"),
               QStringLiteral("not loaded: A resposta veio com o status 403; a lista não foi carregada."), lib,
               QStringLiteral("rows") }
        << 0 << QStringLiteral("HTTP/2 403");
}

void TestFlows::listingsRunOneSequence()
{
    QFETCH(bool, cancelamentos);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, steps);
    QFETCH(int, rows);
    QFETCH(QString, statusLine);
    ManualClock clock(QDateTime(QDate(2026, 6, 30), QTime(12, 0)));
    Flow flow(clock);
    const Listing& listing = cancelamentos ? Listing::cancelamentos() : Listing::liberacoes();
    // A row left from an earlier listing in the other table goes when this one begins.
    flow.setCapture(cancelamentos ? ResultKind::Liberacoes : ResultKind::Cancelamentos);
    flow.response().setAnswer(200, QStringLiteral("HTTP/1.1 200 OK"), QStringLiteral("application/json"),
        QString(), R"([{"id_check_list":"99"}])");
    RecordingSteps recorder(flow);
    recorder.buildTree();
    ResultTable& mine = cancelamentos ? flow.cancelamentosTable() : flow.liberacoesTable();
    ResultTable& other = cancelamentos ? flow.liberacoesTable() : flow.cancelamentosTable();
    QCOMPARE(other.rowCount(), 1);

    flow.beginListing(listing);
    QCOMPARE(other.rowCount(), 0);
    QCOMPARE(flow.capturingCancelamentos(), cancelamentos);
    QCOMPARE(flow.capturingLiberacoes(), !cancelamentos);
    const QString line = statusLine.isEmpty() ? QStringLiteral("HTTP/1.1 200 OK") : statusLine;
    flow.response().setAnswer(line.section(QLatin1Char(' '), 1, 1).toInt(), line, QStringLiteral("application/json"),
        QString(), body.toStdString());
    recorder.seen.clear();
    recorder.asideCalls = 0;
    flow.showListing(listing, recorder);
    QCOMPARE(recorder.seen, steps);
    QCOMPARE(mine.rowCount(), rows);
    QCOMPARE(other.rowCount(), 0);
    // Rows made aside are offered once, all of them, on their own thread, before the tree.
    if (rows > 0)
        QCOMPARE(recorder.asideCalls, 1);
    if (recorder.asideCalls > 0) {
        QCOMPARE(recorder.asideCalls, 1);
        QCOMPARE(recorder.asideRows, rows);
        QVERIFY(recorder.asideThread != QThread::currentThread());
    }
    if (recorder.seen.contains(QStringLiteral("pane")))
        QVERIFY2(!recorder.paneText.isEmpty(), listingKindName(listing.kind));
}

void TestFlows::notLoadedLine_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("statusLine");
    QTest::addColumn<QString>("line");
    const auto said = [](const char* what) {
        return QStringLiteral("A resposta veio com o status %1; a lista não foi carregada.").arg(QString::fromUtf8(what));
    };
    QTest::newRow("200: loaded") << 200 << QStringLiteral("HTTP/1.1 200 OK") << QString();
    QTest::newRow("401") << 401 << QStringLiteral("HTTP/1.1 401 Unauthorized") << said("401 (Unauthorized)");
    QTest::newRow("404, two words") << 404 << QStringLiteral("HTTP/1.1 404 Not Found") << said("404 (Not Found)");
    QTest::newRow("204, no content") << 204 << QStringLiteral("HTTP/1.1 204 No Content") << said("204 (No Content)");
    QTest::newRow("302, a redirect not followed") << 302 << QStringLiteral("HTTP/1.1 302 Found") << said("302 (Found)");
    QTest::newRow("HTTP/2: no reason phrase") << 429 << QStringLiteral("HTTP/2 429") << said("429");
    QTest::newRow("a control character in the reason")
        << 400 << QStringLiteral("HTTP/1.1 400 Bad") + QChar(0x1b) + QStringLiteral("Request")
        << said("400 (Bad?Request)");
    QTest::newRow("499, the last below 500") << 499 << QStringLiteral("HTTP/1.1 499 Client Closed") << said("499 (Client Closed)");
    // From 500 on the request has failed: its own error lines say so.
    QTest::newRow("500") << 500 << QStringLiteral("HTTP/1.1 500 Internal Server Error") << QString();
    QTest::newRow("503") << 503 << QStringLiteral("HTTP/1.1 503 Service Unavailable") << QString();
}

void TestFlows::notLoadedLine()
{
    QFETCH(int, status);
    QFETCH(QString, statusLine);
    QFETCH(QString, line);
    RestResponse response;
    response.setAnswer(status, statusLine, QStringLiteral("application/json"), QString(), std::string("{}"));
    QCOMPARE(Flow::notLoadedLine(response), line);
}

QTEST_GUILESS_MAIN(TestFlows)
#include "test_flows.moc"

void TestFlows::rowsMadeAsideMatchTheWalkInTurn_data()
{
    QTest::addColumn<bool>("cancelamentos");
    QTest::addColumn<QByteArray>("body");
    const auto shape = [](void (*make)(std::string&, std::size_t), std::size_t bytes) {
        std::string out;
        make(out, bytes);
        return QByteArray::fromStdString(out);
    };
    QTest::newRow("clearances") << false << QByteArray::fromStdString(velmor::clearancesJson(300, 3, "2026-06-30"));
    QTest::newRow("cancellations") << true << QByteArray::fromStdString(velmor::cancellationsJson(300, 4, "2026-06-30"));
    // Over the size whose pane text is made a piece at a time, as the pane loads it.
    QTest::newRow("clearances, pane text in pieces")
        << false << QByteArray::fromStdString(velmor::clearancesJson(2400, 5, "2026-06-30"));
    QTest::newRow("a record that is no object ends the walk")
        << false
        << QByteArray(R"([{"Id_Checklist":"7","nome":"A\u00e7\"o"},{"Id_Checklist":"8"},5,{"Id_Checklist":"9"}])");
    QTest::newRow("no records") << false << QByteArray("[]");
    QTest::newRow("not an array") << false << QByteArray(R"({"Id_Checklist":"1"})");
    QTest::newRow("long strings") << false << shape(shapes::strings64k, 1 << 20);
    QTest::newRow("nested empties") << true << shape(shapes::emptiesRecords, 1 << 20);
    QTest::newRow("deep nesting") << false << shape(shapes::deepNesting, 1 << 20);
    QTest::newRow("escapes") << false << shape(shapes::escapes, 3 << 20);
    QTest::newRow("long names") << true << shape(shapes::longNames, 1 << 20);
    QTest::newRow("tiny records") << false << shape(shapes::tinyRecords, 256 << 10);
}

void TestFlows::rowsMadeAsideMatchTheWalkInTurn()
{
    QFETCH(bool, cancelamentos);
    QFETCH(QByteArray, body);
    const Listing& listing = cancelamentos ? Listing::cancelamentos() : Listing::liberacoes();
    const std::string content = body.toStdString();
    ManualClock clock(QDateTime(QDate(2026, 6, 30), QTime(12, 0)));

    // In turn: the pane text laid out, then the tree's walk, on this thread alone.
    Flow inTurn(clock);
    setListingAnswer(inTurn, listing, content);
    RecordingSteps turnSteps(inTurn);
    QString turnFailure;
    std::string turnPane;
    if (inTurn.parse()) {
        CollectingSteps pane(inTurn);
        pane.showPane(inTurn.layOutPaneText());
        turnPane = std::move(pane.pane);
    }
    try {
        inTurn.buildTree(turnSteps.model, {});
    } catch (const Failure& failure) {
        turnFailure = failure.message();
    }
    const ListingOutcome expected = collect(inTurn, turnSteps.model, turnPane, turnFailure);

    // The listing's own sequence: the rows made on another thread while the pane is shown, and
    // the answer read in two halves on two cores, as a large one is, however small this one.
    Flow flow(clock);
    ResultTableModel grid(cancelamentos ? &flow.cancelamentosTable() : &flow.liberacoesTable());
    setListingAnswer(flow, listing, content);
    CollectingSteps steps(flow);
    QString failure;
    JsonDocument::setSplitFrom(0, true);
    const auto oneReading = qScopeGuard([] { JsonDocument::setSplitFrom(std::size_t(4) << 20); });
    try {
        flow.showListing(listing, steps);
    } catch (const Failure& caught) {
        failure = caught.message();
    }
    const ListingOutcome got = collect(flow, steps.model, steps.pane, failure);

    QVERIFY(got.pane == expected.pane);
    QVERIFY(!got.pane.empty() || !inTurn.parse());
    if (QByteArray(QTest::currentDataTag()).contains("in pieces"))
        QVERIFY(got.pane.size() >= LargePaneTextBytes);
    QCOMPARE(got.tree, expected.tree);
    QCOMPARE(got.liberacoes, expected.liberacoes);
    QCOMPARE(got.cancelamentos, expected.cancelamentos);
    QCOMPARE(got.failure, expected.failure);
    // The order of the steps stays the listing's.
    const QStringList order = steps.seen.filter(QRegularExpression(QStringLiteral("^(pane|tree|rows)$")));
    QStringList expectedOrder;
    if (inTurn.parse())
        expectedOrder << QStringLiteral("pane") << QStringLiteral("tree");
    if (expected.failure.isEmpty())
        expectedOrder << QStringLiteral("rows");
    QCOMPARE(order, expectedOrder);
    // The grid hears of the rows made aside.
    QTRY_COMPARE(grid.rowCount(), cancelamentos ? flow.cancelamentosTable().rowCount() : flow.liberacoesTable().rowCount());
}

void TestFlows::rowsMadeAsideGoWhenThePaneFails()
{
    // A pane that fails ends the listing before its tree: the rows being made aside are let go,
    // as the walk in turn would never have made them.
    ManualClock clock(QDateTime(QDate(2026, 6, 30), QTime(12, 0)));
    Flow flow(clock);
    ResultTableModel grid(&flow.liberacoesTable());
    setListingAnswer(flow, Listing::liberacoes(), velmor::clearancesJson(3000, 6, "2026-06-30"));
    CollectingSteps steps(flow);
    steps.failPane = true;
    QVERIFY_THROWS_EXCEPTION(Failure, flow.showListing(Listing::liberacoes(), steps));
    QCOMPARE(flow.liberacoesTable().rowCount(), 0);
    QVERIFY(!steps.seen.contains(QStringLiteral("tree")));
    QCoreApplication::processEvents();
    QCOMPARE(grid.rowCount(), 0);
    // The next listing runs as ever.
    steps.failPane = false;
    setListingAnswer(flow, Listing::liberacoes(), velmor::clearancesJson(20, 6, "2026-06-30"));
    flow.showListing(Listing::liberacoes(), steps);
    QCOMPARE(flow.liberacoesTable().rowCount(), 20);
    QTRY_COMPARE(grid.rowCount(), 20);
}
