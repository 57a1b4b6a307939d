// The flows layer without a window: the one wait, the fresh request of each operation, and the
// listings' one sequence.
#include "flows/Flow.h"
#include "flows/Listing.h"
#include "records/JsonTreeModel.h"
#include "records/ResultTable.h"
#include "service/Clock.h"
#include "service/Failure.h"
#include "service/JsonDocument.h"
#include "service/Operations.h"
#include "service/WaitAside.h"

#include <QCoreApplication>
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
    void showRows(const Listing&) override { seen << QStringLiteral("rows"); }
    void end(const Listing&) override { seen << QStringLiteral("end"); }

    Flow& m_flow;
    JsonTreeModel model;
    QStringList seen;
    QString paneText;
};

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
    const QByteArray records = R"([{"id_check_list":"11"},{"id_check_list":"12"}])";
    const QString lib = QStringLiteral("captions %1").arg(int(ResultKind::Liberacoes));
    const QString can = QStringLiteral("captions %1").arg(int(ResultKind::Cancelamentos));
    QTest::newRow("clearances: captions after the tree")
        << false << records << QStringList { QStringLiteral("pane"), QStringLiteral("tree"), lib, QStringLiteral("rows") }
        << 2;
    QTest::newRow("cancellations: captions before the answer")
        << true << records << QStringList { can, QStringLiteral("pane"), QStringLiteral("tree"), QStringLiteral("rows") }
        << 2;
    QTest::newRow("clearances, not JSON")
        << false << QByteArray("<html/>") << QStringList { QStringLiteral("not json"), lib, QStringLiteral("rows") } << 0;
    QTest::newRow("cancellations, not JSON")
        << true << QByteArray("<html/>") << QStringList { can, QStringLiteral("not json"), QStringLiteral("rows") } << 0;
    QTest::newRow("clearances, an object: shown, no tree rows")
        << false << QByteArray(R"({"a":1})") << QStringList { QStringLiteral("pane"), QStringLiteral("tree"), lib, QStringLiteral("rows") }
        << 0;
}

void TestFlows::listingsRunOneSequence()
{
    QFETCH(bool, cancelamentos);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, steps);
    QFETCH(int, rows);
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
    flow.response().setAnswer(200, QStringLiteral("HTTP/1.1 200 OK"), QStringLiteral("application/json"), QString(),
        body.toStdString());
    recorder.seen.clear();
    flow.showListing(listing, recorder);
    QCOMPARE(recorder.seen, steps);
    QCOMPARE(mine.rowCount(), rows);
    QCOMPARE(other.rowCount(), 0);
    if (recorder.seen.contains(QStringLiteral("pane")))
        QVERIFY2(!recorder.paneText.isEmpty(), listingKindName(listing.kind));
}

QTEST_GUILESS_MAIN(TestFlows)
#include "test_flows.moc"
