// The real window in a child process (this executable, started again with KV_LIMITS_SESSION
// set) whose address space is limited, as a machine short of memory limits it. Answers too
// large for that memory end their listing with its error lines; the window, its session and
// its next listing go on. Closing the window while a request runs ends the process cleanly.
#include "RawPeer.h"
#include "VelmorSandbox.h"
#include "ChildProcess.h"
#include "WindowFixture.h"
#include "present/CodePane.h"
#include "present/Dialogs.h"
#include "records/ResultTable.h"
#include "window/RadioGroup.h"
#include "window/TmainForm_frm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#include <execinfo.h>

#include <atomic>
#include <thread>

using kvtest::child;
using kvtest::clickButton;
using kvtest::RawPeer;
using kvtest::readFile;
using kvtest::sessionStepFailed;
using kvtest::writeFile;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

const char* const kSessionVar = "KV_LIMITS_SESSION"; // the folder the child writes into
const char* const kModeVar = "KV_LIMITS_MODE"; // "answers" or "close"

// The address-space limit of the child: room for the window and ordinary listings, not for
// the answers below.
constexpr rlim_t kAddressSpace = rlim_t(1024) << 20; // 1 GiB: the window and its listings take about 0.4 GiB of it
constexpr int kLargeListing = 100000; // clearances: a 160 MB answer
constexpr qint64 kMaxAnswerBytes = 300000000;
constexpr int kSmallListing = 12; // cancellations


// ---------------------------------------------------------------- the child


// What one listing left: its last pane lines, its rows, the window's state.
QByteArray outcome(TmainForm_frm& w, bool liberacoes)
{
    // Line by line: the whole text of a large answer would not fit in this memory twice.
    const kv::CodePane* pane = child<kv::CodePane>(&w, "memResponse");
    const int count = pane->lineCount();
    QByteArray out;
    out += "first=" + pane->lineAt(0).left(200).toUtf8() + "\n";
    for (int i = std::max(0, count - 3); i < count; ++i)
        out += "tail=" + pane->lineAt(i).left(300).toUtf8() + "\n";
    out += "lines=" + QByteArray::number(count) + "\n";
    // Where a value is shown cut: the end of its line.
    for (int i = 0; i < std::min(count, 1000); ++i) {
        const QString line = pane->lineAt(i);
        if (const qsizetype at = line.indexOf(u"… ("); at >= 0) {
            out += "cut=" + line.mid(at, 100).trimmed().toUtf8() + "\n";
            break;
        }
    }
    out += "rows=" + QByteArray::number(liberacoes ? w.flow().liberacoesTable().rowCount() : w.flow().cancelamentosTable().rowCount())
        + "\n";
    const kv::ResultTable& table = liberacoes ? w.flow().liberacoesTable() : w.flow().cancelamentosTable();
    qsizetype longest = 0;
    for (int r = 0; r < table.rowCount(); ++r)
        for (int c = 0; c < table.columnCount(); ++c)
            longest = std::max(longest, table.valueView(r, c).size());
    out += "value=" + QByteArray::number(longest) + "\n";
    out += "flow=" + QByteArray::number(w.flowRunning()) + "\n";
    out += "token=" + QByteArray::number(!w.flow().token().isEmpty()) + "\n";
    out += "busy=" + QByteArray::number(child<QWidget>(&w, "RxGif")->isVisible()) + "\n";
    // For the record: address space and memory the process has used so far.
    for (const QByteArray& line : readFile(u("/proc/self/status")).split('\n'))
        if (line.startsWith("VmPeak:") || line.startsWith("VmHWM:") || line.startsWith("VmSize:"))
            out += line.left(line.indexOf(':')).toLower() + "=" + line.mid(line.indexOf(':') + 1).trimmed() + "\n";
    return out;
}

int runAnswers(TmainForm_frm& w, const QDir& dir)
{
    if (!clickButton(&w, "btnEnviarLogin") || w.flow().token().isEmpty())
        return sessionStepFailed("login");
    if (!clickButton(&w, "btnEnviarUnidades") || w.flow().unitList().isEmpty())
        return sessionStepFailed("units");
    // Each hard answer, then an ordinary listing.
    struct Step {
        const char* name;
        const char* button;
        const char* status; // the radio group that picks the peer's answer
        bool liberacoes;
    } steps[] = {
        { "large", "btnEnviarListarLiberacoes", "rdgStatusLiberacoes", true },
        { "after-large", "btnEnviarListarCancelamentos", "rdgStatusCancelamentos", false },
        { "deep", "btnEnviarListarCancelamentos", "rdgStatusCancelamentos", false },
        { "after-deep", "btnEnviarListarCancelamentos", "rdgStatusCancelamentos", false },
        { "near-limit", "btnEnviarListarLiberacoes", "rdgStatusLiberacoes", true },
        { "after-near-limit", "btnEnviarListarCancelamentos", "rdgStatusCancelamentos", false },
        { "long-string", "btnEnviarListarLiberacoes", "rdgStatusLiberacoes", true },
        { "after-long-string", "btnEnviarListarCancelamentos", "rdgStatusCancelamentos", false },
        { "empties", "btnEnviarListarCancelamentos", "rdgStatusCancelamentos", false },
        { "after-empties", "btnEnviarListarCancelamentos", "rdgStatusCancelamentos", false },
    };
    for (const Step& step : steps) {
        // "enviados=true" reaches the peer's scripted answers, "false" the sandbox.
        const QByteArray name(step.name);
        const bool scripted = name == "deep" || name == "near-limit" || name == "long-string" || name == "empties";
        child<kv::RadioGroup>(&w, step.status)->setItemIndex(scripted ? 1 : 0);
        if (!clickButton(&w, step.button))
            return sessionStepFailed(step.name);
        if (!writeFile(dir.filePath(u("%1.txt").arg(QString::fromLatin1(step.name))), outcome(w, step.liberacoes)))
            return sessionStepFailed("write");
    }
    return 0;
}

// A listing whose answer never comes; the window is closed meanwhile, as the operator closes
// it; the event loop then ends and the program returns.
int runClose(QApplication& app, TmainForm_frm& w)
{
    if (!clickButton(&w, "btnEnviarLogin") || !clickButton(&w, "btnEnviarUnidades") || w.flow().unitList().isEmpty())
        return sessionStepFailed("login");
    QObject::connect(
        &w, &TmainForm_frm::requestStarted, &w, [&w] { QTimer::singleShot(300, &w, [&w] { w.close(); }); },
        Qt::SingleShotConnection);
    QTimer::singleShot(0, &w, [&w] { clickButton(&w, "btnEnviarListarLiberacoes"); });
    const int code = app.exec();
    if (w.isVisible() || w.flowRunning())
        return sessionStepFailed("closed");
    const QDir dir(qEnvironmentVariable(kSessionVar));
    writeFile(dir.filePath(u("close.txt")), outcome(w, true));
    return code;
}

int runSession(QApplication& app)
{
    // Should anything still end the process, its stack says where.
    std::set_terminate([] {
        void* frames[64];
        const int n = backtrace(frames, 64);
        backtrace_symbols_fd(frames, n, 2);
        std::abort();
    });
    const QDir dir(qEnvironmentVariable(kSessionVar));
    kv::Dialogs::setAutoAnswer(true);
    const WindowEnvironment env = kvtest::testEnvironment(dir.filePath(u("korvantide.ini")), u("kv-limits-host"));
    TmainForm_frm w(env);
    w.resize(1200, 800);
    w.show();
    if (!QTest::qWaitFor([&] { return w.resetCount() == 1 && !child<QTimer>(&w, "tmrIniciar")->isActive(); }, 10000))
        return sessionStepFailed("start-up");
    if (qEnvironmentVariable(kModeVar) == u("close"))
        return runClose(app, w);
    return runAnswers(w, dir);
}

// ---------------------------------------------------------------- the answers

// 1 MiB nested 4,000 levels deep, then 500,000 small elements: laid out with an indent that
// grows with depth it would take about 4 GB.
QByteArray deepAnswer()
{
    const int depth = 4000;
    QByteArray body = "[" + QByteArray(depth - 1, '[');
    body.reserve(depth * 2 + 1000002);
    for (int i = 0; i < 500000; ++i)
        body += "0,";
    body += "0" + QByteArray(depth, ']');
    return body;
}

QByteArray jsonAnswer(const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// Just under the answer limit, valid JSON, and too many values for the memory: each "0," is
// one value of the document.
QByteArray nearLimitAnswer()
{
    const qsizetype size = qsizetype(kMaxAnswerBytes) - 1000;
    QByteArray body;
    body.reserve(size);
    body += '[';
    while (body.size() < size - 2)
        body += "0,";
    body += "0]";
    return jsonAnswer(body);
}

// One record whose captured field holds a string of 40 MB (a document in base64): shown
// cut in the pane, the tree and the grid, kept whole in the answer and the table.
constexpr int kLongString = 40000000;
QByteArray longStringAnswer()
{
    QByteArray body;
    body.reserve(kLongString + 100);
    body += "[{\"id_check_list\":\"77\",\"escopo\":\"";
    for (int i = 0; i < kLongString; ++i)
        body += char('A' + i % 26);
    body += "\"}]";
    return jsonAnswer(body);
}

// 40 MB of records made of nested empty containers: laid out a line for each "[]" the pane
// would cost about 30 times the answer.
QByteArray emptiesAnswer()
{
    QByteArray body;
    body.reserve(40000100);
    body += '[';
    for (int i = 0; body.size() < 40000000; ++i) {
        if (i)
            body += ',';
        body += "{\"id_check_list\":\"" + QByteArray::number(i) + "\",\"lista\":[";
        for (int k = 0; k < 200; ++k)
            body += "[[]],{},";
        body += "[]]}";
    }
    body += ']';
    return jsonAnswer(body);
}

QMap<QByteArray, QByteArray> readOutcome(const QString& path)
{
    QMap<QByteArray, QByteArray> values;
    QList<QByteArray> tails;
    for (const QByteArray& line : readFile(path).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        if (key == "tail")
            tails << line.mid(eq + 1);
        else
            values.insert(key, line.mid(eq + 1));
    }
    values.insert("tail", tails.join('|'));
    return values;
}

bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

} // namespace

class TestMemoryLimits : public QObject {
    Q_OBJECT
private slots:
    void answersTooLargeForMemoryEndTheirListing();
    void closingDuringARequestEndsTheProcessCleanly();

private:
    bool runChild(const QString& mode, const QString& dir, const QString& baseUrl, QByteArray* err);
};

bool TestMemoryLimits::runChild(const QString& mode, const QString& dir, const QString& baseUrl, QByteArray* err)
{
    QByteArray ini = "[service]\nbase_url=" + baseUrl.toUtf8()
        + "\ndefault_login=operador\ndefault_password=Velmor#2026\n"
          "timeout_ms=60000\nmax_answer_bytes="
        + QByteArray::number(kMaxAnswerBytes) + "\n";
    const QString settings = QDir(dir).filePath(u("korvantide.ini"));
    if (!writeFile(settings, ini))
        return false;
    QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kSessionVar), dir);
    env.insert(QString::fromLatin1(kModeVar), mode);
    // Each thread that allocates while others do gets a malloc arena of its own, which holds
    // 64 MiB of address space however little it uses, up to eight arenas a core: on a machine
    // of many cores the limit would then count reservations rather than memory. Four arenas,
    // whatever the machine, make the limit mean the same everywhere.
    env.insert(u("GLIBC_TUNABLES"), u("glibc.malloc.arena_max=4"));
    // In the child, between fork and exec: the limit holds for the whole program.
    const kvtest::ChildRun run = kvtest::runThisProgram(env, 300000, [] {
        const rlimit limit { kAddressSpace, kAddressSpace };
        setrlimit(RLIMIT_AS, &limit);
        const rlimit noCore { 0, 0 };
        setrlimit(RLIMIT_CORE, &noCore);
    });
    *err = run.succeeded ? run.err : run.failure();
    return run.succeeded;
}

void TestMemoryLimits::answersTooLargeForMemoryEndTheirListing()
{
    if (sanitized())
        QSKIP("AddressSanitizer reserves more address space than the limit allows");
    velmor::SandboxOptions options;
    options.clearances = kLargeListing;
    options.cancellations = kSmallListing;
    options.ignorePeriod = true;
    velmor::Sandbox sandbox(options);
    QVERIFY(sandbox.start());
    RawPeer peer;
    QVERIFY(peer.isListening());
    peer.setUpstream(quint16(sandbox.port()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // The peer's two scripted answers, picked by the listing's status.
    const QByteArray deep = deepAnswer();
    QVERIFY(deep.size() > 1000000 && deep.size() < 1100000);
    const QByteArray nearLimit = nearLimitAnswer();
    peer.setFault("ListarCancelamentos?&enviados=true", { RawPeer::send(jsonAnswer(deep)) }, true);
    // One fault at a time: the near-limit answer is armed once the deep one has been served.
    std::atomic<bool> stop { false };
    const QByteArray longString = longStringAnswer();
    const QByteArray empties = emptiesAnswer();
    std::thread arm([&] {
        const std::pair<const char*, const QByteArray*> next[] = { { "ListarLiberacoes?enviados=true", &nearLimit },
            { "ListarLiberacoes?enviados=true", &longString }, { "ListarCancelamentos?&enviados=true", &empties } };
        for (int served = 1; served <= 3; ++served) {
            while (!stop && peer.faultsServed() < served)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (stop)
                return;
            peer.setFault(next[served - 1].first, { RawPeer::send(*next[served - 1].second) }, true);
        }
    });
    QByteArray err;
    const bool ran = runChild(u("answers"), dir.path(), peer.baseUrl(), &err);
    stop = true;
    arm.join();
    QVERIFY2(ran, err.constData());

    for (const char* step : { "large", "after-large", "deep", "after-deep", "near-limit", "after-near-limit",
             "long-string", "after-long-string", "empties", "after-empties" })
        qInfo("%s: %s", step,
            readFile(dir.filePath(u("%1.txt").arg(QString::fromLatin1(step)))).replace('\n', "; ").constData());
    const QString error = u("memória insuficiente para a resposta (");
    // The 160 MB listing does not fit: its error lines, the state of a failed listing.
    auto large = readOutcome(dir.filePath(u("large.txt")));
    QVERIFY2(large.value("tail").startsWith("Erro ao requisitar liberações!|Status: HTTP/1.1 200 OK|"),
        large.value("tail").constData());
    QVERIFY2(QString::fromUtf8(large.value("tail")).contains(error), large.value("tail").constData());
    QCOMPARE(large.value("rows"), QByteArray("0"));
    QCOMPARE(large.value("flow"), QByteArray("0"));
    QCOMPARE(large.value("busy"), QByteArray("0"));
    QCOMPARE(large.value("token"), QByteArray("1"));
    QCOMPARE(large.value("lines"), QByteArray("3")); // what was built is let go: only the error lines stay

    // The deep answer, laid out a line per value, would cost the pane about 18 MB of text in
    // 500,000 lines (4 GB with an indent that grew with depth): shown whole in the compact
    // layout, which says so. Its elements are no records, so the listing then ends with its
    // error lines, as for any answer whose tree cannot be built.
    auto deepOut = readOutcome(dir.filePath(u("deep.txt")));
    QVERIFY(deepOut.value("first").startsWith("[[[[[[[["));
    QCOMPARE(deepOut.value("tail"),
        QByteArray("(texto compacto, sem recuo: linha a linha a resposta ocuparia 17.899.217 bytes no painel)|"
                   "Erro ao requisitar cancelamentos!|Status: HTTP/1.1 200 OK"));
    QVERIFY(deepOut.value("lines").toInt() < 20000);
    QCOMPARE(deepOut.value("flow"), QByteArray("0"));
    QCOMPARE(deepOut.value("token"), QByteArray("1"));

    // Just under the answer limit and too large for memory: its error lines.
    auto near = readOutcome(dir.filePath(u("near-limit.txt")));
    QVERIFY2(near.value("tail").startsWith("Erro ao requisitar liberações!|Status: HTTP/1.1 200 OK|"),
        near.value("tail").constData());
    QVERIFY2(QString::fromUtf8(near.value("tail")).contains(error + u("300 MB)")), near.value("tail").constData());
    QCOMPARE(near.value("rows"), QByteArray("0"));
    QCOMPARE(near.value("token"), QByteArray("1"));

    // The 40 MB string is shown cut, saying its size; its row holds it whole.
    auto longOut = readOutcome(dir.filePath(u("long-string.txt")));
    QCOMPARE(QString::fromUtf8(longOut.value("cut")), u("… (40.000.000 bytes)\""));
    QVERIFY2(!longOut.value("tail").contains("Erro"), longOut.value("tail").left(400).constData());
    QCOMPARE(longOut.value("rows"), QByteArray("1"));
    QCOMPARE(longOut.value("value"), QByteArray::number(kLongString));

    // The nested empties are shown in the compact layout, whose last line says why.
    auto emptiesOut = readOutcome(dir.filePath(u("empties.txt")));
    QVERIFY2(QString::fromUtf8(emptiesOut.value("tail")).endsWith(u(" no painel)")),
        emptiesOut.value("tail").right(400).constData());
    QVERIFY2(emptiesOut.value("tail").contains("(texto compacto, sem recuo: "), emptiesOut.value("tail").constData());
    // Uncoloured too at this size: the editor keeps no style byte for it.
    QVERIFY2(emptiesOut.value("tail").contains("(texto compacto, sem recuo: sem cores; "),
        emptiesOut.value("tail").right(400).constData());
    QVERIFY(emptiesOut.value("rows").toInt() > 1000);

    // After each, the next listing works.
    for (const char* step : { "after-large", "after-deep", "after-near-limit", "after-long-string", "after-empties" }) {
        auto next = readOutcome(dir.filePath(u("%1.txt").arg(QString::fromLatin1(step))));
        QVERIFY2(next.value("rows") == QByteArray::number(kSmallListing), step);
        QVERIFY2(!next.value("tail").contains("Erro"), step);
        QCOMPARE(next.value("first"), QByteArray("["));
    }
    QCOMPARE(sandbox.requestCount("ListarLiberacoes"), 1);
    QCOMPARE(peer.faultsServed(), 4);
    sandbox.stop();
}

void TestMemoryLimits::closingDuringARequestEndsTheProcessCleanly()
{
    if (sanitized())
        QSKIP("AddressSanitizer reserves more address space than the limit allows");
    velmor::SandboxOptions options;
    options.clearances = 20;
    options.ignorePeriod = true;
    velmor::Sandbox sandbox(options);
    QVERIFY(sandbox.start());
    RawPeer peer;
    QVERIFY(peer.isListening());
    peer.setUpstream(quint16(sandbox.port()));
    // The listing's answer never comes.
    peer.setFault("ListarLiberacoes", { RawPeer::pause(60000) });
    QTemporaryDir dir;
    QByteArray err;
    QVERIFY2(runChild(u("close"), dir.path(), peer.baseUrl(), &err), err.constData());
    const auto closed = readOutcome(dir.filePath(u("close.txt")));
    QCOMPARE(closed.value("tail"),
        QByteArray("Erro ao requisitar liberações!|Status: REST request failed: requisição cancelada pelo operador"));
    QCOMPARE(closed.value("flow"), QByteArray("0"));
    QCOMPARE(peer.faultsServed(), 1);
    sandbox.stop();
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kSessionVar))
        return runSession(app);
    TestMemoryLimits test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_memory_limits.moc"
