// The real window, offscreen, against a service that misbehaves: transfers cut, stalled or
// malformed, odd answers, redirects, bad certificates, oversized answers and a broken settings
// file. Every fault must end as the flows say, keep the window usable and lose nothing.
#include "RawPeer.h"
#include "RawRecorder.h"
#include "TestCerts.h"
#include "WindowFixture.h"

#include "present/BusyAnimation.h"
#include "present/CodePane.h"
#include "present/ResultGrid.h"
#include "records/ResultTable.h"
#include "service/RestResponse.h"

#include "present/Dialogs.h"
#include "window/RadioGroup.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTabBar>
#include <QTreeView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QRegularExpression>
#include <QFileInfo>

#include <QElapsedTimer>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

using kvtest::RawPeer;
using kvtest::WindowFixture;

Q_DECLARE_METATYPE(kvtest::RawPeer::Script)

using kvtest::child;
using kvtest::clickButton;
using kvtest::pressUnreachable;
using kvtest::visibleTabs;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

constexpr int kClearances = 20;
constexpr int kCancellations = 12;

// A click as the operator makes it: on the button's page, through the mouse.
QByteArray answer(const QByteArray& statusLine, const QByteArray& headers, const QByteArray& body)
{
    return statusLine + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

QByteArray jsonAnswer(const QByteArray& body, const QByteArray& contentType = "application/json; charset=utf-8")
{
    return answer("HTTP/1.1 200 OK",
        "Content-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n", body);
}

QByteArray clearances(int count) { return QByteArray::fromStdString(velmor::clearancesJson(count)); }

// Puts `bytes` at the start of the record's first string value.
QByteArray intoFirstString(QByteArray json, const QByteArray& bytes)
{
    const qsizetype at = json.indexOf("\":\"");
    return at < 0 ? json : json.insert(at + 3, bytes);
}

quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A real gzip member: qCompress's zlib stream without its length, header and checksum.
QByteArray gzip(const QByteArray& data)
{
    const QByteArray z = qCompress(data, 9);
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out += z.mid(4 + 2, z.size() - 4 - 2 - 4);
    const quint32 crc = crc32(data);
    const quint32 size = quint32(data.size());
    for (int i = 0; i < 4; ++i)
        out += char((crc >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i)
        out += char((size >> (8 * i)) & 0xFF);
    return out;
}

QByteArray chunked(const QByteArray& body, int piece)
{
    QByteArray out;
    for (qsizetype i = 0; i < body.size(); i += piece) {
        const QByteArray part = body.mid(i, piece);
        out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// The window in front of a raw peer that passes everything to the sandbox until a fault is
// armed. A 1 s time-out and a 64 KiB answer limit, so stalls and floods end quickly.
struct Rig {
    RawPeer peer;
    std::unique_ptr<WindowFixture> fixture;

    explicit Rig(WindowFixture::Options options = {}, int timeoutMs = 1000)
    {
        options.baseUrl = peer.baseUrl();
        options.timeoutMs = timeoutMs;
        options.sandbox.clearances = kClearances;
        options.sandbox.cancellations = kCancellations;
        options.sandbox.ignorePeriod = true;
        options.extraSettings += QStringLiteral("max_answer_bytes=65536\n");
        fixture = std::make_unique<WindowFixture>(options);
        peer.setUpstream(quint16(fixture->sandbox().port()));
    }
    TmainForm_frm* w() const { return fixture->window(); }
};

// What the operator has before a request; none of it may go when the request fails.
struct Kept {
    QString token;
    QString units;
    QString unitsLib, unitsCan;
    QStringList tabs;
    QString login, password;
    int liberacoesRows = 0, cancelamentosRows = 0;
    QStringList log;

    explicit Kept(TmainForm_frm* w)
        : token(w->flow().token())
        , units(w->flow().unitList())
        , unitsLib(child<QLineEdit>(w, "edtLstUnidLib")->text())
        , unitsCan(child<QLineEdit>(w, "edtLstUnidCan")->text())
        , tabs(visibleTabs(child<QTabWidget>(w, "pgcMain")))
        , login(child<QLineEdit>(w, "edtLogin")->text())
        , password(child<QLineEdit>(w, "edtSenha")->text())
        , liberacoesRows(w->flow().liberacoesTable().rowCount())
        , cancelamentosRows(w->flow().cancelamentosTable().rowCount())
        , log(child<kv::CodePane>(w, "memLog")->allLines())
    {
    }
};

// The log gained exactly one request block, `label`'s, and no status block.
bool onlyARequestBlockAdded(const QStringList& before, const QStringList& after, const QString& label, QString* why)
{
    if (after.mid(0, before.size()) != before) {
        *why = u("earlier log lines changed");
        return false;
    }
    const QStringList added = after.mid(before.size());
    if (added.isEmpty() || added.first() != u("[%1]:").arg(label)) {
        *why = u("no request block: ") + added.join(QLatin1Char('|'));
        return false;
    }
    if (added.contains(u("[Response Status]:")) || added.count(u("[%1]:").arg(label)) != 1) {
        *why = u("unexpected log lines: ") + added.join(QLatin1Char('|'));
        return false;
    }
    return true;
}

bool lastLogBlockIsStatus(const QStringList& log, const QString& statusText)
{
    return log.size() >= 3 && log.at(log.size() - 3) == u("[Response Status]:")
        && log.at(log.size() - 2) == u("   ") + statusText && log.last().isEmpty();
}

QStringList tail(const kv::CodePane* pane, int n)
{
    const QStringList lines = pane->allLines();
    return lines.mid(std::max<qsizetype>(0, lines.size() - n));
}

// Runs `action` once, inside the flow that is about to start, as soon as the window's request is
// under way and `ready` holds: the operator acting while the window waits for an answer.
// Returns a flag that tells whether it ran.
std::shared_ptr<bool> whileRequestRuns(TmainForm_frm* w, std::function<bool()> ready, std::function<void()> action)
{
    auto ran = std::make_shared<bool>(false);
    auto* timer = new QTimer(w);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, w, [w, timer, ready, action, ran] {
        if (*ran || !w->requestRunning() || (ready && !ready()))
            return;
        *ran = true;
        timer->stop();
        action();
    });
    timer->start();
    return ran;
}

const QString kCancelled = u("REST request failed: requisição cancelada pelo operador");

// The body of a clearances answer trickled a few bytes at a time: it would take about 12 s.
RawPeer::Script trickledAnswer()
{
    const QByteArray body = clearances(kClearances);
    return RawPeer::Script { RawPeer::send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
               + QByteArray::number(body.size()) + "\r\n\r\n") }
    + RawPeer::trickle(body.left(400), 8, 250) + RawPeer::Script { RawPeer::close() };
}

// ---------------------------------------------------------------- the child process
// Some cases need a system of their own: a CA store and a name resolver the test controls. The
// child (this program again, with KV_FAULTS_CHILD naming its folder) runs in private user and
// mount namespaces where the test's folders stand over /etc/ssl/certs and /etc/resolv.conf, logs
// in through the real window and writes what the response pane shows.

const char* const kChildVar = "KV_FAULTS_CHILD";
const char* const kStallVar = "KV_FAULTS_STALLED_LOOKUP";

// A name server on 127.0.0.1:53 of the child's own network namespace that takes every query and
// never answers: the resolver waits for its whole time-out (30 s).
class SilentNameServer {
public:
    SilentNameServer()
    {
        // A new network namespace starts with its loopback down.
        const int ctl = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq ifr {};
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        if (ctl < 0 || ::ioctl(ctl, SIOCGIFFLAGS, &ifr) != 0)
            return;
        ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP);
        const bool up = ::ioctl(ctl, SIOCSIFFLAGS, &ifr) == 0;
        ::close(ctl);
        m_fd = up ? ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        m_thread = std::thread([this] {
            char buffer[2048];
            while (!m_stop.load()) {
                pollfd p { m_fd, POLLIN, 0 };
                if (::poll(&p, 1, 50) > 0 && ::recv(m_fd, buffer, sizeof buffer, 0) > 0)
                    ++m_queries;
            }
        });
    }
    ~SilentNameServer()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isListening() const { return m_thread.joinable(); }
    int queries() const { return m_queries.load(); }

private:
    int m_fd = -1;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_queries { 0 };
    std::thread m_thread;
};

// The child's window on the settings in `dir`, shown, once its start-up flows have ended; null
// when they do not end.
std::unique_ptr<TmainForm_frm> startedChildWindow(const QDir& dir)
{
    kv::Dialogs::setAutoAnswer(true);
    auto w = std::make_unique<TmainForm_frm>(kvtest::testEnvironment(dir.filePath(u("korvantide.ini"))));
    w->resize(1000, 700);
    w->show();
    if (!QTest::qWaitFor(
            [&] { return w->resetCount() == 1 && !child<QTimer>(w.get(), "tmrIniciar")->isActive(); }, 10000))
        return nullptr;
    return w;
}

// The operator cancels a login whose name lookup hangs: the flow must end at once, not when the
// resolver gives up. Writes the pane, how long the cancel took and how many queries were asked.
int runChildStalledLookup(const QDir& dir)
{
    SilentNameServer names;
    if (!names.isListening())
        return 6;
    const auto window = startedChildWindow(dir);
    if (!window)
        return 3;
    TmainForm_frm& w = *window;
    QElapsedTimer sinceCancel;
    bool cancelled = false;
    const auto ran = whileRequestRuns(
        &w, [&] { return names.queries() > 0; },
        [&] {
            sinceCancel.start();
            cancelled = clickButton(&w, "btnCancelar");
        });
    if (!clickButton(&w, "btnEnviarLogin"))
        return 4;
    const qint64 elapsed = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
    QFile out(dir.filePath(u("pane.txt")));
    if (!out.open(QIODevice::WriteOnly))
        return 5;
    out.write(u("ran=%1 cancelled=%2 queries=%3 elapsed=%4\n")
                  .arg(*ran ? 1 : 0)
                  .arg(cancelled ? 1 : 0)
                  .arg(names.queries())
                  .arg(elapsed)
                  .toUtf8()
        + child<kv::CodePane>(&w, "memResponse")->wholeText().toUtf8());
    return 0;
}

int runChildLogin()
{
    const QDir dir(qEnvironmentVariable(kChildVar));
    if (qEnvironmentVariableIsSet(kStallVar))
        return runChildStalledLookup(dir);
    const auto window = startedChildWindow(dir);
    if (!window)
        return 3;
    TmainForm_frm& w = *window;
    if (!clickButton(&w, "btnEnviarLogin"))
        return 4;
    QFile out(dir.filePath(u("pane.txt")));
    if (!out.open(QIODevice::WriteOnly))
        return 5;
    out.write((u("token=%1\n").arg(w.flow().token().isEmpty() ? 0 : 1) + child<kv::CodePane>(&w, "memResponse")->wholeText())
                  .toUtf8());
    return 0;
}

// The file name under which OpenSSL looks a CA up in a CA folder: its subject's hash.
QString hashedName(const QString& pemFile)
{
    QFile file(pemFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pem = file.readAll();
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!cert)
        return {};
    const unsigned long hash = X509_subject_name_hash(cert);
    X509_free(cert);
    return QString::asprintf("%08lx.0", hash);
}

bool namespacesAvailable()
{
    QProcess probe;
    probe.start(u("unshare"), { u("--user"), u("--map-root-user"), u("--mount"), u("true") });
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void listingWithoutAnAnswer_data();
    void listingWithoutAnAnswer();
    void everyFlowReportsAMissingAnswer_data();
    void everyFlowReportsAMissingAnswer();
    void listingWithAnOddAnswer_data();
    void listingWithAnOddAnswer();
    void redirectIsShownNotFollowed_data();
    void redirectIsShownNotFollowed();
    void loginNeverCarriesAToken_data();
    void loginNeverCarriesAToken();
    void loginRedirectedElsewhereKeepsThePassword_data();
    void loginRedirectedElsewhereKeepsThePassword();
    void untrustedCertificateRefusesTheLogin_data();
    void untrustedCertificateRefusesTheLogin();
    void answerOverTheLimitIsRefusedBeforeItIsRead();
    void malformedSettingsFallBackToDefaults_data();
    void malformedSettingsFallBackToDefaults();
    void cancelStopsTheRequest_data();
    void cancelStopsTheRequest();
    void closingDuringARequestCancelsItAndCloses();
    void clicksDuringASlowRequestAreDropped();
    void resetArmedDuringAFlowWaitsForIt();
    void wholeTransferIsBounded();
    void answerThatIsNotJsonIsShownAsText_data();
    void answerThatIsNotJsonIsShownAsText();
    void loginAnswerNeverShowsAToken_data();
    void loginAnswerNeverShowsAToken();
    void settingsAreCheckedAtReset_data();
    void settingsAreCheckedAtReset();
    void trustAndNamesOfAPrivateSystem_data();
    void trustAndNamesOfAPrivateSystem();
    void cancelDuringAStalledNameLookup();
    void unusableCaBundleRefusesEveryFlow();
    void layoutFileThatIsAFifoIsPassedOver();
};

// ---------------------------------------------------------------- no answer

void TestFaults::listingWithoutAnAnswer_data()
{
    QTest::addColumn<RawPeer::Script>("script"); // empty: the connection is refused
    QTest::addColumn<bool>("sticky");
    QTest::addColumn<QString>("reason"); // part of the transport's message

    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    const QByteArray body = clearances(kClearances);

    QTest::newRow("connection refused") << RawPeer::Script {} << false << u("não foi possível conectar a 127.0.0.1:");
    QTest::newRow("reset during the headers")
        << RawPeer::Script { RawPeer::send(head + "Content-Le"), RawPeer::pause(100), RawPeer::reset() } << false
        << u("reset");
    QTest::newRow("reset during the body")
        << RawPeer::Script { RawPeer::send(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                                 + body.left(body.size() / 2)),
               RawPeer::pause(100), RawPeer::reset() }
        << false << u("reset");
    QByteArray slowHeaders = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 40; ++i)
        slowHeaders += "X-Slow-" + QByteArray::number(i) + ": still coming\r\n";
    // curl measures the rate over its last few seconds: after a burst, a stall is noticed a few
    // seconds later than the time-out alone would say.
    QTest::newRow("headers stop past the time-out")
        << RawPeer::Script { RawPeer::send(slowHeaders.left(300)), RawPeer::pause(8000) } << false
        << u("tempo de leitura esgotado: nada recebido em 1000 ms (timeout_ms nas configurações)");
    QTest::newRow("body stops past the time-out") << RawPeer::Script {
        RawPeer::send(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body.left(400)),
        RawPeer::pause(8000)
    } << false << u("tempo de leitura esgotado");
    QTest::newRow("body shorter than its Content-Length") << RawPeer::Script {
        RawPeer::send(head + "Content-Length: " + QByteArray::number(body.size() + 500) + "\r\n\r\n" + body),
        RawPeer::close()
    } << false << u("remaining");
    QTest::newRow("two Content-Lengths that disagree")
        << RawPeer::Script { RawPeer::send(head + "Content-Length: 2\r\nContent-Length: 5\r\n\r\n[]"),
               RawPeer::close() }
        << false << u("remaining");
    QTest::newRow("negative Content-Length") << RawPeer::Script { RawPeer::send(head + "Content-Length: -1\r\n\r\n[]"),
        RawPeer::close() } << false << u("Content-Length");
    QTest::newRow("malformed chunked encoding") << RawPeer::Script {
        RawPeer::send(head + "Transfer-Encoding: chunked\r\n\r\n" + "5\r\n[{\"a\"\r\nzz\r\n:1}]\r\n0\r\n\r\n")
    } << false << u("chunk");
    QTest::newRow("garbage status line") << RawPeer::Script {
        RawPeer::send("\x01\x02 complete nonsense\r\nContent-Length: 2\r\n\r\n[]")
    } << false << u("HTTP/0.9");
    QTest::newRow("closed without a byte") << RawPeer::Script { RawPeer::close() } << false << u("empty reply");
    QTest::newRow("silence past the time-out")
        << RawPeer::Script { RawPeer::pause(4000) } << false << u("tempo de leitura esgotado");
    QByteArray endless = "HTTP/1.1 200 OK\r\n";
    while (endless.size() < 400 * 1024)
        endless += "X-Filler: " + QByteArray(1000, 'h') + "\r\n";
    QTest::newRow("endless headers") << RawPeer::Script { RawPeer::send(endless), RawPeer::pause(200) } << false
                                     << u("header");
    QTest::newRow("declared length over the answer limit")
        << RawPeer::Script { RawPeer::send(head + "Content-Length: 1099511627776\r\n\r\n[{\"a\":1}"),
               RawPeer::pause(200) }
        << false << u("a resposta passa do limite de 65536 bytes (max_answer_bytes nas configurações)");
    QByteArray flood = "[";
    while (flood.size() < 200 * 1024)
        flood += "{\"id_checklist\":1,\"padding\":\"" + QByteArray(200, 'x') + "\"},";
    flood += "{}]";
    QTest::newRow("chunked answer over the answer limit")
        << RawPeer::Script { RawPeer::send(head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(flood, 4096)) }
        << false << u("a resposta passa do limite de 65536 bytes (max_answer_bytes nas configurações)");
}

// Each fault hits a clearances listing (whose outcome is fixed) and then the units listing
// (which shows the transport's message); afterwards the window serves both normally again.
void TestFaults::listingWithoutAnAnswer()
{
    QFETCH(RawPeer::Script, script);
    QFETCH(bool, sticky);
    QFETCH(QString, reason);

    Rig rig;
    QVERIFY2(rig.fixture->open(), qPrintable(rig.fixture->lastError()));
    TmainForm_frm* w = rig.w();
    QVERIFY(rig.fixture->loginAndListUnits());
    const QString previousStatus = w->flow().response().statusText();
    QCOMPARE(previousStatus, u("HTTP/1.1 200 OK"));

    auto arm = [&](const QByteArray& operation) {
        if (script.isEmpty())
            QVERIFY(rig.peer.setRefusing(true));
        else {
            RawPeer::Script s = script;
            for (RawPeer::Step& step : s)
                step.bytes.replace("%OP%", operation);
            rig.peer.setFault(operation, s, sticky);
        }
    };
    auto disarm = [&] {
        rig.peer.clearFault();
        QVERIFY(rig.peer.setRefusing(false));
    };

    // The clearances listing.
    const Kept kept(w);
    arm("ListarLiberacoes");
    const int faultsBefore = rig.peer.faultsServed();
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    disarm();
    if (!script.isEmpty())
        QVERIFY(rig.peer.faultsServed() > faultsBefore);
    // No answer came: the status line names the cause, not the previous answer's status.
    const QStringList libLines = tail(child<kv::CodePane>(w, "memResponse"), 2);
    QCOMPARE(libLines.first(), u("Erro ao requisitar liberações!"));
    QVERIFY2(libLines.last().startsWith(u("Status: REST request failed: ")), qPrintable(libLines.last()));
    QVERIFY2(libLines.last().contains(reason, Qt::CaseInsensitive), qPrintable(libLines.last()));
    QString why;
    QVERIFY2(
        onlyARequestBlockAdded(kept.log, child<kv::CodePane>(w, "memLog")->allLines(), u("Listar Liberaçoes"), &why),
        qPrintable(why));
    QCOMPARE(child<QLabel>(w, "stbTimePanel0")->text(), u("Tempo de Resposta:"));
    QVERIFY(!w->flow().capturingLiberacoes());
    QVERIFY(!child<kv::BusyAnimation>(w, "RxGif")->isVisible());
    QVERIFY(child<kv::CodePane>(w, "memResponse")->isVisible());
    QVERIFY(!w->flowRunning());
    QCOMPARE(w->flow().liberacoesTable().rowCount(), 0);
    QCOMPARE(w->flow().token(), kept.token);
    QCOMPARE(w->flow().unitList(), kept.units);
    QCOMPARE(child<QLineEdit>(w, "edtLstUnidLib")->text(), kept.unitsLib);
    QCOMPARE(child<QLineEdit>(w, "edtLstUnidCan")->text(), kept.unitsCan);
    QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcMain")), kept.tabs);
    QCOMPARE(w->flow().response().statusText(), previousStatus);

    // The units listing says why.
    arm("ListarUnidades");
    QVERIFY(clickButton(w, "btnEnviarUnidades"));
    disarm();
    const QStringList lines = tail(child<kv::CodePane>(w, "memResponse"), 2);
    QCOMPARE(lines.first(), u("Erro ao requisitar unidades!"));
    QVERIFY2(lines.last().startsWith(u("--> REST request failed: ")), qPrintable(lines.last()));
    QVERIFY2(lines.last().contains(reason, Qt::CaseInsensitive), qPrintable(lines.last()));
    QVERIFY(!child<kv::BusyAnimation>(w, "RxGif")->isVisible());
    QCOMPARE(w->flow().token(), kept.token);

    // The window takes the operator's clicks again and the service is reached as before.
    QVERIFY(clickButton(w, "btnEnviarUnidades"));
    QCOMPARE(w->flow().unitList(), kept.units);
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    QCOMPARE(w->flow().liberacoesTable().rowCount(), kClearances);
    QVERIFY(lastLogBlockIsStatus(child<kv::CodePane>(w, "memLog")->allLines(), u("HTTP/1.1 200 OK")));
}

void TestFaults::everyFlowReportsAMissingAnswer_data()
{
    QTest::addColumn<QString>("flow");
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("errorLines"); // "*" ends a prefix

    // No answer came: the status line tells why instead of repeating the previous answer's.
    const QString cause = u(
        "Status: REST request failed: a conexão terminou antes do fim da resposta (Recv failure: Connection reset "
        "by peer)");
    // The login's message says already that no answer came: no status line follows it.
    QTest::newRow("login") << u("login") << QByteArray("/Login") << u("Login")
                           << QStringList { u("Erro ao efetuar login!"), u("REST request failed: *") };
    QTest::newRow("units") << u("units") << QByteArray("ListarUnidades") << u("Listar Unidades")
                           << QStringList { u("Erro ao requisitar unidades!"), u("--> REST request failed: *") };
    QTest::newRow("clearances") << u("liberacoes") << QByteArray("ListarLiberacoes") << u("Listar Liberaçoes")
                                << QStringList { u("Erro ao requisitar liberações!"), cause };
    QTest::newRow("cancellations") << u("cancelamentos") << QByteArray("ListarCancelamentos")
                                   << u("Listar Cancelamentos")
                                   << QStringList { u("Erro ao requisitar cancelamentos!"), cause };
    QTest::newRow("clearances marking") << u("marcarLiberacoes") << QByteArray("MarcarLiberacoes")
                                        << u("Marcar Liberações")
                                        << QStringList { u("Erro ao marcar envio de liberações!"), cause };
    QTest::newRow("cancellations marking")
        << u("marcarCancelamentos") << QByteArray("MarcarCancelamentos") << u("Marcar Cancelamentos")
        << QStringList { u("Erro ao marcar envio de liberações!"), cause };
    QTest::newRow("logout") << u("logout") << QByteArray("/Logout") << u("Logout")
                            << QStringList { u("Falha ao efetuar logout!"), cause };
}

// A connection reset in the middle of the headers, under each flow, after a listing that filled
// the clearances table.
void TestFaults::everyFlowReportsAMissingAnswer()
{
    QFETCH(QString, flow);
    QFETCH(QByteArray, operation);
    QFETCH(QString, label);
    QFETCH(QStringList, errorLines);

    Rig rig;
    QVERIFY2(rig.fixture->open(), qPrintable(rig.fixture->lastError()));
    TmainForm_frm* w = rig.w();
    QVERIFY(rig.fixture->loginAndListUnits());
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    QCOMPARE(w->flow().liberacoesTable().rowCount(), kClearances);
    child<QLineEdit>(w, "edtIdCheckListLiberacores")->setText(u("1,2"));
    child<QLineEdit>(w, "edtIdCheckListCancelamentos")->setText(u("3"));
    const Kept kept(w);
    const QString captions = child<QTabWidget>(w, "pgcCentral")->tabText(0);

    rig.peer.setFault(operation,
        { RawPeer::send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Le"), RawPeer::pause(100),
            RawPeer::reset() });
    const QHash<QString, std::function<bool()>> flows {
        { u("login"), [w] { return clickButton(w, "btnEnviarLogin"); } },
        { u("units"), [w] { return clickButton(w, "btnEnviarUnidades"); } },
        { u("liberacoes"), [w] { return clickButton(w, "btnEnviarListarLiberacoes"); } },
        { u("cancelamentos"), [w] { return clickButton(w, "btnEnviarListarCancelamentos"); } },
        { u("marcarLiberacoes"),
            [w] {
                pressUnreachable(w, "btnEnviarMarcarLiberacoes");
                return true;
            } },
        { u("marcarCancelamentos"),
            [w] {
                pressUnreachable(w, "btnEnviarMarcarCanc");
                return true;
            } },
        { u("logout"), [w] { return clickButton(w, "btnEnviarLogout"); } },
    };
    QVERIFY(flows.value(flow)());
    QCOMPARE(rig.peer.faultsServed(), 1);

    const QStringList lines = tail(child<kv::CodePane>(w, "memResponse"), int(errorLines.size()));
    QCOMPARE(lines.size(), errorLines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& want = errorLines.at(i);
        if (want.endsWith(u'*'))
            QVERIFY2(lines.at(i).startsWith(want.chopped(1)) && lines.at(i).size() > want.size(),
                qPrintable(lines.at(i)));
        else
            QCOMPARE(lines.at(i), want);
    }
    QString why;
    QVERIFY2(onlyARequestBlockAdded(kept.log, child<kv::CodePane>(w, "memLog")->allLines(), label, &why),
        qPrintable(why));
    QCOMPARE(child<QLabel>(w, "stbTimePanel0")->text(), u("Tempo de Resposta:"));
    QVERIFY(!child<kv::BusyAnimation>(w, "RxGif")->isVisible());
    QVERIFY(!w->flow().capturingLiberacoes());
    QVERIFY(!w->flow().capturingCancelamentos());
    QVERIFY(!child<QTimer>(w, "tmrIniciar")->isActive()); // a failed logout does not end the session
    QCOMPARE(w->flow().token(), kept.token);
    QCOMPARE(child<QLineEdit>(w, "edtLogin")->text(), kept.login);
    QCOMPARE(child<QLineEdit>(w, "edtSenha")->text(), kept.password);
    QCOMPARE(child<QLineEdit>(w, "edtIdCheckListLiberacores")->text(), u("1,2"));
    QCOMPARE(child<QLineEdit>(w, "edtIdCheckListCancelamentos")->text(), u("3"));
    if (flow != u("units")) { // the units listing empties the unit list before it asks, by design
        QCOMPARE(w->flow().unitList(), kept.units);
        QCOMPARE(child<QLineEdit>(w, "edtLstUnidLib")->text(), kept.unitsLib);
        QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcMain")), kept.tabs);
    }
    if (!flow.startsWith(u("cancelamentos")) && flow != u("liberacoes")) { // a listing empties both tables first
        QCOMPARE(w->flow().liberacoesTable().rowCount(), kept.liberacoesRows);
        QCOMPARE(w->flow().cancelamentosTable().rowCount(), kept.cancelamentosRows);
    }
    if (flow.startsWith(u("marcar"))) // the markings leave the captions alone
        QCOMPARE(child<QTabWidget>(w, "pgcCentral")->tabText(0), captions);

    // The operator's next click works.
    QVERIFY(clickButton(w, "btnEnviarListarCancelamentos"));
    QCOMPARE(w->flow().cancelamentosTable().rowCount(), kCancellations);
    QVERIFY(lastLogBlockIsStatus(child<kv::CodePane>(w, "memLog")->allLines(), u("HTTP/1.1 200 OK")));
    QCOMPARE(w->flow().token(), kept.token);
}

// ---------------------------------------------------------------- odd answers

void TestFaults::listingWithAnOddAnswer_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("paneHas"); // empty: the pane stays empty

    const QByteArray three = clearances(3);
    QTest::newRow("body longer than its Content-Length") << answer("HTTP/1.1 200 OK",
        "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(three.size()) + "\r\n",
        three + "],[{\"TRAILING\":\"JUNK\"}]") << u("HTTP/1.1 200 OK")
                                                         << 3 << u("\"id_check_list\"");
    QTest::newRow("gzip although identity was asked") << answer("HTTP/1.1 200 OK",
        "Content-Type: application/json\r\nContent-Encoding: gzip\r\nContent-Length: "
            + QByteArray::number(gzip(three).size()) + "\r\n",
        gzip(three)) << u("HTTP/1.1 200 OK") << 0 << u("A resposta não é JSON (tipo de conteúdo: application/json):");
    QTest::newRow("invalid UTF-8") << jsonAnswer(intoFirstString(three, "\xC3\x28\xFF\xFE bad "))
                                   << u("HTTP/1.1 200 OK") << 3 << u("\uFFFD(\uFFFD\uFFFD bad ");
    QTest::newRow("unknown declared charset")
        << jsonAnswer(intoFirstString(three, "S\xC3\xA3o Jos\xC3\xA9 "), "application/json; charset=x-velmor-42")
        << u("HTTP/1.1 200 OK") << 3 << u("São José ");
    // Not 200: nothing to show, but a line says the list was not loaded (an empty pane and grid
    // would read as "no records").
    QTest::newRow("204 with no body") << QByteArray("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n")
                                      << u("HTTP/1.1 204 No Content") << 0
                                      << u("A resposta veio com o status 204 (No Content); a lista não foi carregada.");
    QTest::newRow("interim 100 before the answer")
        << "HTTP/1.1 100 Continue\r\n\r\n" + jsonAnswer(three) << u("HTTP/1.1 200 OK") << 3 << u("\"id_check_list\"");
    QTest::newRow("HTTP/1.0 answer ended by the close") << "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n"
            + three << u("HTTP/1.0 200 OK") << 3 << u("\"id_check_list\"");
    QTest::newRow("reason phrase missing")
        << answer("HTTP/1.1 200", "Content-Length: 2\r\n", "[]") << u("HTTP/1.1 200") << 0 << u("[");
    // A redirect is an answer: followed nowhere, shown with where it pointed.
    QTest::newRow("302 to a local file") << answer("HTTP/1.1 302 Found",
        "Location: file:///etc/passwd\r\nContent-Length: 0\r\n", {})
                                         << u("HTTP/1.1 302 Found") << 0
                                         << u("Redirecionamento não seguido: status 302, Location: file:///etc/passwd");
    QTest::newRow("302 back to itself") << answer("HTTP/1.1 302 Found",
        "Location: /api/v1/ListarLiberacoes?again\r\nContent-Length: 0\r\n", {})
                                        << u("HTTP/1.1 302 Found") << 0
                                        << u("Redirecionamento não seguido: status 302, Location: "
                                             "/api/v1/ListarLiberacoes?again A resposta não é JSON");
    // A long address is cut as any long text of the service is, saying the whole line's size.
    QTest::newRow("302 to a long address")
        << answer("HTTP/1.1 302 Found", "Location: /" + QByteArray(5000, 'L') + "\r\nContent-Length: 0\r\n", {})
        << u("HTTP/1.1 302 Found") << 0 << QString(QString(4000, u'L') + u("… (5.115 bytes)"));
}

// Answers that arrive whole but are not what was asked for are ordinary answers: shown as the
// listing shows any answer, with their status block and time.
void TestFaults::listingWithAnOddAnswer()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, statusText);
    QFETCH(int, rows);
    QFETCH(QString, paneHas);

    Rig rig;
    QVERIFY2(rig.fixture->open(), qPrintable(rig.fixture->lastError()));
    TmainForm_frm* w = rig.w();
    QVERIFY(rig.fixture->loginAndListUnits());
    const Kept kept(w);

    rig.peer.setFault("ListarLiberacoes", { RawPeer::send(raw) });
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    QCOMPARE(rig.peer.faultsServed(), 1);

    QCOMPARE(w->flow().response().statusText(), statusText);
    QVERIFY(lastLogBlockIsStatus(child<kv::CodePane>(w, "memLog")->allLines(), statusText));
    const QString pane = child<kv::CodePane>(w, "memResponse")->wholeText();
    QVERIFY2(!pane.contains(u("Erro ao")), qPrintable(pane.right(200)));
    if (paneHas.isEmpty())
        QCOMPARE(child<kv::CodePane>(w, "memResponse")->lineCount(), 0);
    else
        QVERIFY2(pane.contains(paneHas), qPrintable(pane.left(300)));
    QVERIFY(!pane.contains(u("TRAILING")));
    QCOMPARE(w->flow().liberacoesTable().rowCount(), rows);
    QCOMPARE(child<QTabWidget>(w, "pgcCentral")->tabText(0), u("Resposta JSON - Liberações"));
    QVERIFY(child<QLabel>(w, "stbTimePanel0")->text().startsWith(u("Tempo de Resposta: 00:")));
    QVERIFY(!w->flow().capturingLiberacoes());
    QVERIFY(!child<kv::BusyAnimation>(w, "RxGif")->isVisible());
    QCOMPARE(w->flow().token(), kept.token);
    QCOMPARE(w->flow().unitList(), kept.units);
    QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcMain")), kept.tabs);

    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    QCOMPARE(w->flow().liberacoesTable().rowCount(), kClearances);
    QVERIFY(lastLogBlockIsStatus(child<kv::CodePane>(w, "memLog")->allLines(), u("HTTP/1.1 200 OK")));
}

// ---------------------------------------------------------------- redirects

void TestFaults::redirectIsShownNotFollowed_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("address"); // of the redirect's target; empty: the first peer
    QTest::newRow("307, same origin") << QByteArray("HTTP/1.1 307 Temporary Redirect") << QByteArray();
    QTest::newRow("302, another port") << QByteArray("HTTP/1.1 302 Found") << QByteArray("127.0.0.1");
    QTest::newRow("302, another host") << QByteArray("HTTP/1.1 302 Found") << QByteArray("127.0.0.2");
    QTest::newRow("two spaces, another host")
        << QByteArray("HTTP/1.1  307 Temporary Redirect") << QByteArray("127.0.0.2");
}

// A listing answered with a redirect: nothing goes to where it points, the token least of all; the
// answer is shown as any answer, with its status and Location.
void TestFaults::redirectIsShownNotFollowed()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, address);

    Rig rig;
    QVERIFY2(rig.fixture->open(), qPrintable(rig.fixture->lastError()));
    TmainForm_frm* w = rig.w();
    QVERIFY(rig.fixture->loginAndListUnits());
    const Kept kept(w);
    const QByteArray bearer = "Bearer " + w->flow().token().toUtf8();

    std::unique_ptr<RawPeer> other;
    RawPeer* target = &rig.peer;
    if (!address.isEmpty()) {
        other = std::make_unique<RawPeer>(address);
        if (!other->isListening())
            QSKIP("cannot listen on that loopback address");
        other->setUpstream(quint16(rig.fixture->sandbox().port()));
        target = other.get();
    }
    const int peerBefore = rig.peer.requestCount();
    const int targetBefore = target->requestCount();
    const QString day = child<QDateEdit>(w, "ddtDtInicialLiberacoes")->date().toString(Qt::ISODate);
    const QByteArray location
        = target->baseUrl(u("/api/v1/ListarLiberacoes?moved=1&enviados=false&dt_ini=%1&dt_fim=%1").arg(day)).toUtf8();
    rig.peer.setFault("ListarLiberacoes?enviados",
        { RawPeer::send(answer(status, "Location: " + location + "\r\nContent-Length: 0\r\n", {})) });
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));

    // On the wire: the one request, with its token, to the configured service; nothing more.
    QCOMPARE(rig.peer.requestCount(), peerBefore + 1);
    QVERIFY(rig.peer.requests().value(peerBefore).contains(bearer));
    QCOMPARE(target->requestCount(), targetBefore + (other ? 0 : 1));

    // In the window: an ordinary answer, judged by its status code.
    QCOMPARE(w->flow().response().statusCode(), QByteArray(status).simplified().split(' ').value(1).toInt());
    QCOMPARE(w->flow().response().statusText(), QString::fromLatin1(status));
    QVERIFY(lastLogBlockIsStatus(child<kv::CodePane>(w, "memLog")->allLines(), QString::fromLatin1(status)));
    const QStringList pane = child<kv::CodePane>(w, "memResponse")->allLines();
    QCOMPARE(pane.value(0),
        u("Redirecionamento não seguido: status %1, Location: %2 A resposta não é JSON (tipo de conteúdo: não "
          "informado):")
            .arg(w->flow().response().statusCode())
            .arg(QString::fromLatin1(location)));
    QVERIFY(!pane.join(u'\n').contains(u("Erro ao")));
    QCOMPARE(w->flow().liberacoesTable().rowCount(), 0);
    QCOMPARE(w->flow().token(), kept.token);
    QCOMPARE(w->flow().unitList(), kept.units);
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    QCOMPARE(w->flow().liberacoesTable().rowCount(), kClearances);
}

void TestFaults::loginRedirectedElsewhereKeepsThePassword_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("address"); // of the redirect's target; empty: the first peer
    QTest::newRow("307 to the same origin") << QByteArray("HTTP/1.1 307 Temporary Redirect") << QByteArray();
    QTest::newRow("307 to another host") << QByteArray("HTTP/1.1 307 Temporary Redirect") << QByteArray("127.0.0.2");
    QTest::newRow("two spaces, 307 to another host")
        << QByteArray("HTTP/1.1  307 Temporary Redirect") << QByteArray("127.0.0.2");
    QTest::newRow("308 to another port") << QByteArray("HTTP/1.1 308 Permanent Redirect") << QByteArray("127.0.0.1");
    QTest::newRow("302 to another host") << QByteArray("HTTP/1.1 302 Found") << QByteArray("127.0.0.2");
}

// A redirect that kept the method would carry the login's body, password and all, to the other
// host. None is followed: the login shows the answer and where it pointed, and holds no token.
void TestFaults::loginRedirectedElsewhereKeepsThePassword()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, address);

    Rig rig;
    QVERIFY2(rig.fixture->open(), qPrintable(rig.fixture->lastError()));
    TmainForm_frm* w = rig.w();
    std::unique_ptr<RawPeer> other;
    RawPeer* target = &rig.peer;
    if (!address.isEmpty()) {
        other = std::make_unique<RawPeer>(address);
        if (!other->isListening())
            QSKIP("cannot listen on that loopback address");
        other->setUpstream(quint16(rig.fixture->sandbox().port()));
        target = other.get();
    }
    const QByteArray location = target->baseUrl(u("/api/v1/Login?moved=1")).toUtf8();
    rig.peer.setFault("/Login HTTP",
        { RawPeer::send(answer(status, "Location: " + location + "\r\nContent-Length: 0\r\n", {})) });
    QVERIFY(clickButton(w, "btnEnviarLogin"));
    QCOMPARE(rig.peer.faultsServed(), 1);
    const QByteArray password = child<QLineEdit>(w, "edtSenha")->text().toUtf8();
    QVERIFY(rig.peer.requests().first().contains(password));
    QCOMPARE(rig.peer.requestCount(), 1);
    if (other)
        QCOMPARE(other->requestCount(), 0);

    const int code = QByteArray(status).simplified().split(' ').value(1).toInt();
    QCOMPARE(w->flow().response().statusCode(), code);
    // The answer's body is empty, so its line is too; the redirect's line follows.
    QCOMPARE(child<kv::CodePane>(w, "memResponse")->allLines(),
        (QStringList { QString(),
            u("Redirecionamento não seguido: status %1, Location: %2").arg(code).arg(QString::fromLatin1(location)) }));
    QVERIFY(lastLogBlockIsStatus(child<kv::CodePane>(w, "memLog")->allLines(), QString::fromLatin1(status)));
    QVERIFY(w->flow().token().isEmpty());
    QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcMain")), QStringList { u("tstLogin") });
    QVERIFY(!child<kv::BusyAnimation>(w, "RxGif")->isVisible());

    QVERIFY(clickButton(w, "btnEnviarLogin"));
    QVERIFY(!w->flow().token().isEmpty());
    QCOMPARE(rig.peer.requestCount(), 2);
    if (other)
        QCOMPARE(other->requestCount(), 0);
}

// After a logout (and a reset), and after an expiry, the next login carries no Authorization:
// the old token goes nowhere, least of all to a service the settings may now name instead.
void TestFaults::loginNeverCarriesAToken_data()
{
    QTest::addColumn<bool>("expiry"); // false: a logout
    QTest::newRow("after a logout") << false;
    QTest::newRow("after an expiry") << true;
}

void TestFaults::loginNeverCarriesAToken()
{
    QFETCH(bool, expiry);
    WindowFixture::Options options;
    options.manualClock = expiry;
    Rig rig(options);
    QVERIFY2(rig.fixture->open(), qPrintable(rig.fixture->lastError()));
    TmainForm_frm* w = rig.w();
    QVERIFY(rig.fixture->loginAndListUnits());
    const QByteArray oldToken = w->flow().token().toUtf8();
    QVERIFY(!oldToken.isEmpty());
    if (expiry) {
        rig.fixture->clock()->advanceMs(11 * 60 * 1000);
    } else {
        QVERIFY(clickButton(w, "btnEnviarLogout"));
    }
    QVERIFY(rig.fixture->waitForReset());
    QVERIFY(w->flow().token().isEmpty());
    const int before = rig.peer.requestCount();
    QVERIFY(clickButton(w, "btnEnviarLogin"));
    QVERIFY(!w->flow().token().isEmpty());
    const QList<QByteArray> sent = rig.peer.requests().mid(before);
    QCOMPARE(sent.size(), 1);
    QVERIFY(sent.first().startsWith("POST /api/v1/Login "));
    QVERIFY(kvtest::RawRecorder::headerValues(sent.first(), "Authorization").isEmpty());
    QVERIFY(!sent.first().contains(oldToken));
    // The next operation carries the new token again.
    QVERIFY(clickButton(w, "btnEnviarUnidades"));
    QCOMPARE(kvtest::RawRecorder::headerValues(rig.peer.requests().last(), "Authorization"),
        QList<QByteArray> { "Bearer " + w->flow().token().toUtf8() });
}

// ---------------------------------------------------------------- certificates

void TestFaults::untrustedCertificateRefusesTheLogin_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // empty: the login succeeds
    QTest::newRow("trusted") << u("server") << QString();
    QTest::newRow("expired") << u("expired") << u("expired");
    QTest::newRow("wrong host") << u("wrongHost") << u("127.0.0.1");
    QTest::newRow("self-signed") << u("selfSigned") << u("self");
}

void TestFaults::untrustedCertificateRefusesTheLogin()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    static kvtest::TestCerts certs;
    QVERIFY2(certs.isValid(), qPrintable(certs.errorString()));
    const kvtest::CertFiles files = kind == u("expired") ? certs.expired()
        : kind == u("wrongHost")                         ? certs.wrongHost()
        : kind == u("selfSigned")                        ? certs.selfSigned()
                                                         : certs.server();
    WindowFixture::Options options;
    options.sandbox.certFile = files.cert.toStdString();
    options.sandbox.keyFile = files.key.toStdString();
    options.extraSettings = u("ca_bundle=%1\n").arg(certs.caFile());
    WindowFixture f(options);
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(f.baseUrl().startsWith(u("https://")));
    QVERIFY(child<kv::CodePane>(w, "memResponse")->lineCount() == 0); // the settings were taken as they are

    if (reason.isEmpty()) {
        QVERIFY(f.loginAndListUnits());
        return;
    }
    const QString login = child<QLineEdit>(w, "edtLogin")->text();
    const QString password = child<QLineEdit>(w, "edtSenha")->text();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (attempt == 1)
            QVERIFY(clickButton(w, "btnEnviarLogin"));
        else
            QVERIFY(clickButton(w, "btnEnviarLogin")); // the window still takes the operator's click
        const QStringList lines = child<kv::CodePane>(w, "memResponse")->allLines();
        // Each request empties the pane first; no answer ever came, so there is no status line.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(lines.size() - 2), u("Erro ao efetuar login!"));
        QVERIFY2(lines.last().startsWith(u("REST request failed: ")), qPrintable(lines.last()));
        QVERIFY2(lines.last().contains(reason, Qt::CaseInsensitive), qPrintable(lines.last()));
        QCOMPARE(child<kv::CodePane>(w, "memLog")->allLines().count(u("[Login]:")), attempt);
        QVERIFY(!child<kv::CodePane>(w, "memLog")->allLines().contains(u("[Response Status]:")));
        QVERIFY(w->flow().token().isEmpty());
        QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcMain")), QStringList { u("tstLogin") });
        QCOMPARE(child<QLineEdit>(w, "edtLogin")->text(), login);
        QCOMPARE(child<QLineEdit>(w, "edtSenha")->text(), password);
        QVERIFY(!child<kv::BusyAnimation>(w, "RxGif")->isVisible());
    }
    QCOMPARE(f.sandbox().requestCount(), 0); // nothing reached the service over the bad channel
}

// ---------------------------------------------------------------- size limit

// The sandbox declares its length: the answer is refused before its body is read.
void TestFaults::answerOverTheLimitIsRefusedBeforeItIsRead()
{
    WindowFixture::Options options;
    options.sandbox.clearances = 300;
    options.sandbox.cancellations = 10;
    options.sandbox.ignorePeriod = true;
    options.extraSettings = u("max_answer_bytes=20000\n");
    WindowFixture f(options);
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(f.loginAndListUnits());
    QVERIFY(velmor::clearancesJson(300).size() > 20000);
    const Kept kept(w);

    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    QCOMPARE(tail(child<kv::CodePane>(w, "memResponse"), 2),
        (QStringList { u("Erro ao requisitar liberações!"),
            u("Status: REST request failed: a resposta passa do limite de 20000 bytes (max_answer_bytes nas "
              "configurações)") }));
    QString why;
    QVERIFY2(
        onlyARequestBlockAdded(kept.log, child<kv::CodePane>(w, "memLog")->allLines(), u("Listar Liberaçoes"), &why),
        qPrintable(why));
    QCOMPARE(w->flow().liberacoesTable().rowCount(), 0);
    QCOMPARE(w->flow().token(), kept.token);
    QCOMPARE(w->flow().unitList(), kept.units);
    QVERIFY(!child<kv::BusyAnimation>(w, "RxGif")->isVisible());
    QVERIFY(!w->flow().capturingLiberacoes());

    // A smaller answer still goes through.
    QVERIFY(clickButton(w, "btnEnviarListarCancelamentos"));
    QVERIFY(lastLogBlockIsStatus(child<kv::CodePane>(w, "memLog")->allLines(), u("HTTP/1.1 200 OK")));
    QVERIFY(w->flow().cancelamentosTable().rowCount() > 0);
}

// ---------------------------------------------------------------- settings

void TestFaults::malformedSettingsFallBackToDefaults_data()
{
    QTest::addColumn<QByteArray>("ini"); // %URL% stands for the sandbox's base URL
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("sandboxUrl"); // false: the default base URL is used

    const QString fallback = u("usando https://127.0.0.1:8443/api/v1");
    QTest::newRow("base_url of another scheme")
        << QByteArray("[service]\nbase_url=ftp://files.example/v1\n")
        << u("base_url \"ftp://files.example/v1\" não é uma URL http ou https com um host; ") + fallback << false;
    QTest::newRow("base_url that is no URL")
        << QByteArray("[service]\nbase_url=::: nothing :::\n")
        << u("base_url \"::: nothing :::\" não é uma URL http ou https com um host; ") + fallback << false;
    QTest::newRow("non-numeric timeout")
        << QByteArray("[service]\nbase_url=%URL%\ndefault_login=operador\ntimeout_ms=soon\n")
        << u("timeout_ms \"soon\" não é um número inteiro de milissegundos entre 100 e 3600000; usando 45000") << true;
    QTest::newRow("negative answer limit")
        << QByteArray("[service]\nbase_url=%URL%\ndefault_login=operador\nmax_answer_bytes=-5\n")
        << u("max_answer_bytes \"-5\" não é um número inteiro de bytes entre 1 e 671088640; usando 536870912") << true;
    QTest::newRow("answer limit over 640 MiB")
        << QByteArray("[service]\nbase_url=%URL%\ndefault_login=operador\nmax_answer_bytes=1073741824\n")
        << u("max_answer_bytes \"1073741824\" não é um número inteiro de bytes entre 1 e 671088640; usando 536870912")
        << true;
    static const char raw[] = "\xFF\xFE\x00\x01[[[service\x00]]]\n=\x80\x81\n\x1B[2J\xC3\x28==\n";
    QByteArray garbage(raw, sizeof raw - 1);
    for (int i = 0; i < 64; ++i)
        garbage += char((i * 37 + 11) & 0xFF);
    QTest::newRow("garbage bytes") << garbage << u("não pôde ser lido; usando os valores padrão") << false;
    QTest::newRow("text without the service group")
        << QByteArray("base_url=%URL%\nthis is not a settings file\n")
        << u("não tem o grupo [service]; usando os valores padrão") << false;
}

// At start-up, before any window exists, the settings file is already broken.
void TestFaults::malformedSettingsFallBackToDefaults()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, message);
    QFETCH(bool, sandboxUrl);

    velmor::SandboxOptions sandboxOptions;
    sandboxOptions.clearances = kClearances;
    velmor::Sandbox sandbox(sandboxOptions);
    QVERIFY(sandbox.start());
    QTemporaryDir dir;
    const QString path = dir.filePath(u("korvantide.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini.replace("%URL%", QByteArray::fromStdString(sandbox.baseUrl())));
    file.close();

    const WindowEnvironment env = kvtest::testEnvironment(path);
    TmainForm_frm w(env);
    w.resize(1000, 700);
    w.show();
    QTRY_VERIFY(w.resetCount() == 1 && !child<QTimer>(&w, "tmrIniciar")->isActive());

    // The sandbox speaks plain http on loopback: the reset says so on a line of its own.
    QStringList pane = child<kv::CodePane>(&w, "memResponse")->allLines();
    if (sandboxUrl) {
        QCOMPARE(pane.value(0),
            u("Aviso: base_url \"%1\" usa http sem criptografia: a senha e o token trafegam em texto claro")
                .arg(QString::fromStdString(sandbox.baseUrl())));
        pane.removeFirst();
    }
    QVERIFY2(pane.size() == 1,
        qPrintable(pane.join(QLatin1Char('|')) + u(" login: ") + child<QLineEdit>(&w, "edtLogin")->text()));
    QVERIFY2(pane.first().contains(message), qPrintable(pane.first()));
    QCOMPARE(child<QLineEdit>(&w, "edtUrlBase")->text(),
        sandboxUrl ? QString::fromStdString(sandbox.baseUrl()) : u("https://127.0.0.1:8443/api/v1"));
    QVERIFY(child<kv::CodePane>(&w, "memLog")->allLines().isEmpty());

    // The window goes on: a login click is processed, and reaches the service when its URL is good.
    if (sandboxUrl)
        child<QLineEdit>(&w, "edtLogin")->setText(u("operador"));
    child<QLineEdit>(&w, "edtSenha")->setText(u("Velmor#2026"));
    QVERIFY(clickButton(&w, "btnEnviarLogin"));
    QCOMPARE(child<kv::CodePane>(&w, "memLog")->allLines().value(0), u("[Login]:"));
    QVERIFY(!child<kv::BusyAnimation>(&w, "RxGif")->isVisible());
    if (sandboxUrl) {
        QVERIFY(!w.flow().token().isEmpty());
        QCOMPARE(sandbox.requestCount("Login"), 1);
    } else {
        QCOMPARE(sandbox.requestCount(), 0);
    }
    sandbox.stop();
}

// ---------------------------------------------------------------- cancel, close, input

void TestFaults::cancelStopsTheRequest_data()
{
    QTest::addColumn<QString>("flow");
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<bool>("button"); // false: Esc
    QTest::addColumn<QStringList>("errorLines");
    QTest::newRow("clearances, Cancelar")
        << u("liberacoes") << QByteArray("ListarLiberacoes") << true
        << QStringList { u("Erro ao requisitar liberações!"), u("Status: ") + kCancelled };
    QTest::newRow("clearances, Esc") << u("liberacoes") << QByteArray("ListarLiberacoes") << false
                                     << QStringList { u("Erro ao requisitar liberações!"), u("Status: ") + kCancelled };
    QTest::newRow("units, Cancelar") << u("units") << QByteArray("ListarUnidades") << true
                                     << QStringList { u("Erro ao requisitar unidades!"), u("--> ") + kCancelled };
    // The markings show no busy animation: Esc still stops them.
    QTest::newRow("clearances marking, Esc")
        << u("marcarLiberacoes") << QByteArray("MarcarLiberacoes") << false
        << QStringList { u("Erro ao marcar envio de liberações!"), u("Status: ") + kCancelled };
}

// The answer trickles in for about 12 s; the operator stops it after its first bytes.
void TestFaults::cancelStopsTheRequest()
{
    QFETCH(QString, flow);
    QFETCH(QByteArray, operation);
    QFETCH(bool, button);
    QFETCH(QStringList, errorLines);

    Rig rig({}, 20000); // a read time-out far beyond the trickle's first bytes
    QVERIFY2(rig.fixture->open(), qPrintable(rig.fixture->lastError()));
    TmainForm_frm* w = rig.w();
    QVERIFY(rig.fixture->loginAndListUnits());
    child<QLineEdit>(w, "edtIdCheckListLiberacores")->setText(u("1,2"));
    const Kept kept(w);
    const QString label = flow == u("units") ? u("Listar Unidades")
        : flow == u("liberacoes")            ? u("Listar Liberaçoes")
                                             : u("Marcar Liberações");

    rig.peer.setFault(operation, trickledAnswer());
    bool clicked = false;
    bool busyShown = false;
    const auto ran = whileRequestRuns(
        w, [&] { return rig.peer.faultsServed() > 0; },
        [&] {
            busyShown = child<kv::BusyAnimation>(w, "RxGif")->isVisible();
            if (button) {
                clicked = clickButton(w, "btnCancelar");
            } else {
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus ? focus : w, Qt::Key_Escape);
                clicked = true;
            }
        });
    if (flow == u("liberacoes"))
        QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    else if (flow == u("units"))
        QVERIFY(clickButton(w, "btnEnviarUnidades"));
    else
        pressUnreachable(w, "btnEnviarMarcarLiberacoes");
    QVERIFY(*ran);
    QVERIFY(clicked);
    QCOMPARE(busyShown, !flow.startsWith(u("marcar")));

    // Ended as a failure that says so, long before the answer could have come.
    QCOMPARE(tail(child<kv::CodePane>(w, "memResponse"), 2), errorLines);
    QString why;
    QVERIFY2(onlyARequestBlockAdded(kept.log, child<kv::CodePane>(w, "memLog")->allLines(), label, &why),
        qPrintable(why));
    QVERIFY(!w->requestRunning());
    QVERIFY(!w->flowRunning());
    QVERIFY(!child<kv::BusyAnimation>(w, "RxGif")->isVisible());
    QVERIFY(!child<QPushButton>(w, "btnCancelar")->isVisible());
    QVERIFY(child<kv::CodePane>(w, "memResponse")->isVisible());
    QVERIFY(!w->flow().capturingLiberacoes());
    QCOMPARE(w->flow().token(), kept.token);
    QCOMPARE(w->flow().response().statusText(), u("HTTP/1.1 200 OK"));

    // The next request is not cancelled, and the service is reached as before.
    QVERIFY(clickButton(w, "btnEnviarUnidades"));
    QCOMPARE(w->flow().unitList(), kept.units);
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    QCOMPARE(w->flow().liberacoesTable().rowCount(), kClearances);
}

// Closing the window while a request runs cancels it; the window closes once the flow is over.
void TestFaults::closingDuringARequestCancelsItAndCloses()
{
    Rig rig({}, 20000);
    QVERIFY2(rig.fixture->open(), qPrintable(rig.fixture->lastError()));
    TmainForm_frm* w = rig.w();
    QVERIFY(rig.fixture->loginAndListUnits());
    // That the program then ends cleanly is shown by test_memory_limits, in a process of its own.

    rig.peer.setFault("ListarLiberacoes", trickledAnswer());
    bool refusedWhileRunning = false;
    const auto ran = whileRequestRuns(
        w, [&] { return rig.peer.faultsServed() > 0; },
        [&] {
            w->close(); // as the window's close button does
            refusedWhileRunning = w->isVisible();
        });
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    QVERIFY(*ran);
    QVERIFY(refusedWhileRunning); // the flow ended first, with its own lines
    QCOMPARE(tail(child<kv::CodePane>(w, "memResponse"), 2),
        (QStringList { u("Erro ao requisitar liberações!"), u("Status: ") + kCancelled }));
    QVERIFY(!w->flowRunning());
    QVERIFY(!w->isVisible());
    QVERIFY(!child<QTimer>(w, "tmrIniciar")->isActive());
}

// Three clicks on the send button, a click on another page's tab and typing while the answer is
// awaited: all dropped, none replayed afterwards. Exactly one request reaches the service.
void TestFaults::clicksDuringASlowRequestAreDropped()
{
    WindowFixture::Options options;
    options.sandbox.clearances = kClearances;
    options.sandbox.ignorePeriod = true;
    WindowFixture f(options);
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(f.loginAndListUnits());
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    f.sandbox().clearRequests();
    f.sandbox().setFault("ListarLiberacoes", velmor::Fault::delay(800));
    auto* send = child<QPushButton>(w, "btnEnviarListarLiberacoes");
    auto* pages = child<QTabWidget>(w, "pgcMain");
    auto* ids = child<QLineEdit>(w, "edtIdCheckListLiberacores");
    const int droppedBefore = w->droppedInputCount();

    const auto ran = whileRequestRuns(w, {}, [&] {
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(send, Qt::LeftButton);
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {},
            pages->tabBar()->tabRect(pages->indexOf(child<QWidget>(w, "tstLogout"))).center());
        QTest::keyClicks(ids, u("77"));
    });
    // Input that waits in the queue while the answer is processed is dropped as well.
    QObject::connect(
        w, &TmainForm_frm::requestEnded, w,
        [send] {
            QCoreApplication::postEvent(send,
                new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), send->mapToGlobal(QPointF(5, 5)),
                    Qt::LeftButton, Qt::LeftButton, {}));
            QCoreApplication::postEvent(send,
                new QMouseEvent(QEvent::MouseButtonRelease, QPointF(5, 5), send->mapToGlobal(QPointF(5, 5)),
                    Qt::LeftButton, {}, {}));
        },
        Qt::SingleShotConnection);
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    QVERIFY(*ran);
    QCoreApplication::processEvents(); // anything still queued would be delivered now
    QCOMPARE(f.sandbox().requestCount("ListarLiberacoes"), 1);
    QCOMPARE(pages->currentWidget(), child<QWidget>(w, "tstLiberacoes"));
    QCOMPARE(ids->text(), QString());
    QVERIFY2(w->droppedInputCount() >= droppedBefore + 10,
        qPrintable(QString::number(w->droppedInputCount() - droppedBefore)));
    QCOMPARE(w->flow().liberacoesTable().rowCount(), kClearances);

    // Afterwards the operator's clicks count again.
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    QCOMPARE(f.sandbox().requestCount("ListarLiberacoes"), 2);
}

// The token expires while a listing waits for its answer (its clock still ticks). The reset it
// arms runs after the listing, never inside it; on the developer workstation that reset then
// logs in again by itself.
void TestFaults::resetArmedDuringAFlowWaitsForIt()
{
    WindowFixture::Options options;
    options.sandbox.clearances = kClearances;
    options.sandbox.ignorePeriod = true;
    options.manualClock = true;
    options.devWorkstation = u("KV-DEV-01");
    options.hostName = u("KV-DEV-01");
    WindowFixture f(options);
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(!w->flow().token().isEmpty()); // logged in by the reset
    const int resets = w->resetCount();
    QList<bool> flowAtReset;
    QObject::connect(w, &TmainForm_frm::resetFinished, w, [&] { flowAtReset << w->flowRunning(); });

    f.sandbox().setFault("ListarLiberacoes", velmor::Fault::delay(2500));
    const auto ran = whileRequestRuns(w, {}, [&] { f.clock()->advanceMs(11 * 60 * 1000); });
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    QVERIFY(*ran);
    // The listing ran to its end: its answer, rows and captions, the token's expiry meanwhile.
    QCOMPARE(child<QLabel>(w, "stbTimePanel1")->text(), u("Token expirou"));
    QCOMPARE(w->resetCount(), resets);
    QCOMPARE(child<kv::CodePane>(w, "memResponse")->lineAt(0), u("["));
    QCOMPARE(w->flow().liberacoesTable().rowCount(), kClearances);
    QCOMPARE(child<QTabWidget>(w, "pgcCentral")->tabText(0), u("Resposta JSON - Liberações"));
    QVERIFY(child<QTimer>(w, "tmrIniciar")->isActive());

    QVERIFY(f.waitForReset());
    QCOMPARE(flowAtReset, QList<bool> { false });
    QVERIFY(!w->flow().token().isEmpty());
    QCOMPARE(f.sandbox().requestCount("Login"), 2);
}

// A peer that sends steadily (over the 1 KiB/s floor) for longer than total_timeout_ms.
void TestFaults::wholeTransferIsBounded()
{
    WindowFixture::Options options;
    options.extraSettings = u("total_timeout_ms=1500\n");
    Rig rig(options, 20000);
    QVERIFY2(rig.fixture->open(), qPrintable(rig.fixture->lastError()));
    TmainForm_frm* w = rig.w();
    QVERIFY(rig.fixture->loginAndListUnits());
    QByteArray body = "[";
    while (body.size() < 60000)
        body += "{\"id_checklist\":1,\"padding\":\"" + QByteArray(200, 'x') + "\"},";
    body += "{}]";
    rig.peer.setFault("ListarLiberacoes",
        RawPeer::Script { RawPeer::send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n") }
            + RawPeer::trickle(body, 2048, 200));
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    const QStringList lines = tail(child<kv::CodePane>(w, "memResponse"), 2);
    QCOMPARE(lines.first(), u("Erro ao requisitar liberações!"));
    QVERIFY2(lines.last().startsWith(u("Status: REST request failed: a transferência passou do tempo total de 1500 ms "
                                       "(total_timeout_ms nas configurações) (Operation timed out after ")),
        qPrintable(lines.last()));
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    QCOMPARE(w->flow().liberacoesTable().rowCount(), kClearances);
}

// ---------------------------------------------------------------- answers that are not JSON

void TestFaults::answerThatIsNotJsonIsShownAsText_data()
{
    QTest::addColumn<QString>("flow");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("headLine");
    QTest::addColumn<QStringList>("text");
    const QByteArray html
        = "<html>\r\n<body><h1>Em manuten\xC3\xA7\xC3\xA3o</h1>\r\n<p>Volte em 10 minutos.</p></body>\r\n</html>\r\n";
    const QStringList htmlLines { u("<html>"), u("<body><h1>Em manutenção</h1>"),
        u("<p>Volte em 10 minutos.</p></body>"), u("</html>") };
    QTest::newRow("clearances, HTML page")
        << u("liberacoes") << jsonAnswer(html, "text/html; charset=utf-8")
        << u("A resposta não é JSON (tipo de conteúdo: text/html; charset=utf-8):") << htmlLines;
    QTest::newRow("cancellations, plain text")
        << u("cancelamentos")
        << jsonAnswer("Servi\xE7o indispon\xEDvel\nTente mais tarde", "text/plain; charset=iso-8859-1")
        << u("A resposta não é JSON (tipo de conteúdo: text/plain; charset=iso-8859-1):")
        << QStringList { u("Serviço indisponível"), u("Tente mais tarde") };
    QTest::newRow("units, no content type")
        << u("units") << answer("HTTP/1.1 200 OK", "Content-Length: 9\r\n", "not json!")
        << u("A resposta não é JSON (tipo de conteúdo: não informado):") << QStringList { u("not json!") };
    // A long line is cut as a long value is, before a character the bound would split, and says
    // its whole size; the next line is whole.
    const QByteArray longLine = "x" + QByteArray(4094, 'a') + "\xC3\xA9" + QByteArray(5000, 'b');
    QTest::newRow("clearances, a long line")
        << u("liberacoes") << jsonAnswer(longLine + "\r\nfim\r\n", "text/html")
        << u("A resposta não é JSON (tipo de conteúdo: text/html):")
        << QStringList { u("x") + QString(4094, u'a') + u("… (9.097 bytes)"), u("fim") };
}

// A 200 answer that is not JSON is no empty listing: the pane shows it as it came, uncoloured,
// under a line that says what it is.
void TestFaults::answerThatIsNotJsonIsShownAsText()
{
    QFETCH(QString, flow);
    QFETCH(QByteArray, raw);
    QFETCH(QString, headLine);
    QFETCH(QStringList, text);

    Rig rig;
    QVERIFY2(rig.fixture->open(), qPrintable(rig.fixture->lastError()));
    TmainForm_frm* w = rig.w();
    QVERIFY(rig.fixture->loginAndListUnits());
    const QByteArray operation = flow == u("units") ? "ListarUnidades"
        : flow == u("liberacoes")                   ? "ListarLiberacoes"
                                                    : "ListarCancelamentos";
    const char* buttonName = flow == u("units") ? "btnEnviarUnidades"
        : flow == u("liberacoes")               ? "btnEnviarListarLiberacoes"
                                                : "btnEnviarListarCancelamentos";
    rig.peer.setFault(operation, { RawPeer::send(raw) });
    QVERIFY(clickButton(w, buttonName));
    QCOMPARE(rig.peer.faultsServed(), 1);

    auto* pane = child<kv::CodePane>(w, "memResponse");
    QCOMPARE(pane->allLines(), QStringList { headLine } + text);
    QVERIFY(pane->isPlainText());
    QVERIFY(lastLogBlockIsStatus(child<kv::CodePane>(w, "memLog")->allLines(), u("HTTP/1.1 200 OK")));
    QCOMPARE(child<QTreeView>(w, "trvArray")->model()->rowCount(), 0);
    QCOMPARE(w->flow().liberacoesTable().rowCount(), 0);
    QCOMPARE(w->flow().cancelamentosTable().rowCount(), 0);
    QVERIFY(!w->flow().capturingLiberacoes() && !w->flow().capturingCancelamentos());
    if (flow == u("units")) // as for any units answer without JSON, the listing pages go
        QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcMain")), (QStringList { u("tstLogin"), u("tstUnidades") }));

    // The next JSON answer is coloured again.
    QVERIFY(clickButton(w, "btnEnviarUnidades"));
    QVERIFY(!pane->isPlainText());
    QCOMPARE(pane->lineAt(0), u("["));
}

// ---------------------------------------------------------------- the token in the login answer

void TestFaults::loginAnswerNeverShowsAToken_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("token"); // what the session holds afterwards; empty: refused
    QTest::addColumn<QStringList>("secrets"); // texts the pane must not hold
    QTest::addColumn<QStringList>("shown"); // lines the pane must hold
    const QString hidden = u("  \"access_token\":\"hidden for safety\",");
    QTest::newRow("token with quotes") << QByteArray(R"({"access_token":"Ab\"Cd\"Ef42","token_type":"bearer"})")
                                       << u("Ab\"Cd\"Ef42") << QStringList { u("Ab"), u("Cd"), u("Ef42") }
                                       << QStringList { hidden, u("  \"token_type\":\"bearer\"") };
    QTest::newRow("token refused for a control character")
        << QByteArray(R"({"access_token":"Zq\u0001Wx","expires_in":600})") << QString()
        << QStringList { u("Zq"), u("Wx") }
        << QStringList { hidden, u("Token recusado: contém caractere de controle") };
    QTest::newRow("short token, the same text elsewhere")
        << QByteArray(R"({"user":"a","access_token":"a","note":"a a"})") << u("a") << QStringList()
        << QStringList { u("  \"user\":\"a\","), u("  \"access_token\":\"hidden for safety\","),
               u("  \"note\":\"a a\"") };
    QTest::newRow("other token members") << QByteArray(
        R"({"access_token":"Tk9","refresh_token":"Rf7","data":{"idToken":"Id5"}})")
                                         << u("Tk9") << QStringList { u("Tk9"), u("Rf7"), u("Id5") }
                                         << QStringList { hidden, u("  \"refresh_token\":\"hidden for safety\","),
                                                u("    \"idToken\":\"hidden for safety\"") };
    // A long value beside the token is shown cut, as in a listing's pane text.
    QTest::newRow("long message beside the token")
        << QByteArray(R"({"access_token":"Tk9","msg":")" + QByteArray(5000, 'm') + "\"}") << u("Tk9")
        << QStringList { u("Tk9"), QString(4097, u'm') }
        << QStringList { hidden, u("  \"msg\":\"") + QString(4096, u'm') + u("… (5.000 bytes)\"") };
}

void TestFaults::loginAnswerNeverShowsAToken()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, token);
    QFETCH(QStringList, secrets);
    QFETCH(QStringList, shown);

    Rig rig;
    QVERIFY2(rig.fixture->open(), qPrintable(rig.fixture->lastError()));
    TmainForm_frm* w = rig.w();
    rig.peer.setFault("/Login HTTP", { RawPeer::send(jsonAnswer(body)) });
    QVERIFY(clickButton(w, "btnEnviarLogin"));
    QCOMPARE(rig.peer.faultsServed(), 1);
    QCOMPARE(w->flow().token(), token);
    const QStringList lines = child<kv::CodePane>(w, "memResponse")->allLines();
    for (const QString& line : shown)
        QVERIFY2(lines.contains(line), qPrintable(line + u(" not in: ") + lines.join(QLatin1Char('|'))));
    for (const QString& secret : secrets)
        QVERIFY2(!lines.join(QLatin1Char('\n')).contains(secret), qPrintable(secret));
}

// ---------------------------------------------------------------- settings

void TestFaults::settingsAreCheckedAtReset_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("othersMayRead"); // the file's permissions
    QTest::addColumn<QStringList>("lines"); // the reset's lines in the response pane
    QTest::addColumn<QString>("baseUrl"); // what edtUrlBase shows
    const QString def = u("https://127.0.0.1:8443/api/v1");
    const QString plain = u(
        "Aviso: base_url \"%1\" usa http sem criptografia: a senha e o token trafegam em texto claro");
    QTest::newRow("user info in the URL")
        << QByteArray("[service]\nbase_url=https://op:s3cr3t@127.0.0.1:9443/api/v1\n") << false
        << QStringList { u("base_url \"https://127.0.0.1:9443/api/v1\" não pode conter usuário nem senha; usando ")
               + def }
        << def;
    QTest::newRow("plain http to another host")
        << QByteArray("[service]\nbase_url=http://velmor.example/api/v1\n") << false
        << QStringList { u("base_url \"http://velmor.example/api/v1\" usa http sem criptografia para um host que não é "
                           "local (defina allow_plain_http=true para aceitar); usando ")
               + def }
        << def;
    QTest::newRow("plain http to another host, allowed")
        << QByteArray("[service]\nbase_url=http://velmor.example/api/v1\nallow_plain_http=true\n") << false
        << QStringList { plain.arg(u("http://velmor.example/api/v1")) } << u("http://velmor.example/api/v1");
    QTest::newRow("plain http on loopback")
        << QByteArray("[service]\nbase_url=http://localhost:8080/api/v1\n") << false
        << QStringList { plain.arg(u("http://localhost:8080/api/v1")) } << u("http://localhost:8080/api/v1");
    QTest::newRow("allow_plain_http that is no flag")
        << QByteArray("[service]\nallow_plain_http=sim\n") << false
        << QStringList { u("allow_plain_http \"sim\" não é true nem false; usando false") } << def;
    QTest::newRow("time-out too short")
        << QByteArray("[service]\ntimeout_ms=50\n") << false
        << QStringList { u(
               "timeout_ms \"50\" não é um número inteiro de milissegundos entre 100 e 3600000; usando 45000") }
        << def;
    QTest::newRow("time-out beyond 64 bits")
        << QByteArray("[service]\ntimeout_ms=99999999999999999999\n") << false
        << QStringList { u("timeout_ms \"99999999999999999999\" não é um número inteiro de milissegundos entre 100 e "
                           "3600000; usando 45000") }
        << def;
    QTest::newRow("whole-transfer time-out off")
        << QByteArray("[service]\ntotal_timeout_ms=0\n") << false << QStringList() << def;
    QTest::newRow("whole-transfer time-out too short")
        << QByteArray("[service]\ntotal_timeout_ms=500\n") << false
        << QStringList { u("total_timeout_ms \"500\" não é 0 nem um número inteiro de milissegundos entre 1000 e "
                           "86400000; usando 600000") }
        << def;
    QTest::newRow("password others may read")
        << QByteArray("[service]\ndefault_login=operador\ndefault_password=Velmor#2026\n") << true
        << QStringList { u("Aviso: o arquivo de configurações %PATH% guarda default_password e pode ser lido por "
                           "outros usuários; deixe-o legível só pelo dono (chmod 600)") }
        << def;
    QTest::newRow("password only the owner reads")
        << QByteArray("[service]\ndefault_login=operador\ndefault_password=Velmor#2026\n") << false << QStringList()
        << def;
    QTest::newRow("others may read, no password")
        << QByteArray("[service]\ndefault_login=operador\n") << true << QStringList() << def;
}

// No request is made: the reset alone says what it thinks of the file.
void TestFaults::settingsAreCheckedAtReset()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, othersMayRead);
    QFETCH(QStringList, lines);
    QFETCH(QString, baseUrl);

    QTemporaryDir dir;
    const QString path = dir.filePath(u("korvantide.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();
    QVERIFY(file.setPermissions(othersMayRead
            ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther
            : QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const WindowEnvironment env = kvtest::testEnvironment(path);
    TmainForm_frm w(env);
    w.resize(1000, 700);
    w.show();
    QTRY_VERIFY(w.resetCount() == 1 && !child<QTimer>(&w, "tmrIniciar")->isActive());
    for (QString& line : lines)
        line.replace(u("%PATH%"), path);
    QCOMPARE(child<kv::CodePane>(&w, "memResponse")->allLines(), lines);
    QCOMPARE(child<QLineEdit>(&w, "edtUrlBase")->text(), baseUrl);
    QVERIFY(!child<kv::CodePane>(&w, "memResponse")->wholeText().contains(u("s3cr3t")));
}

// ---------------------------------------------------------------- trust and names

void TestFaults::trustAndNamesOfAPrivateSystem_data()
{
    QTest::addColumn<QString>("bundle"); // "", "issuer" or "other"
    QTest::addColumn<QString>("host"); // of the base URL
    QTest::addColumn<QString>("reason"); // part of the failure; empty: the login succeeds
    QTest::newRow("the system store trusts the server") << QString() << u("127.0.0.1") << QString();
    QTest::newRow("ca_bundle holds the server's issuer") << u("issuer") << u("127.0.0.1") << QString();
    // The server's CA is in the system store only: with a bundle set it is not trusted.
    QTest::newRow("ca_bundle replaces the system store")
        << u("other") << u("127.0.0.1") << u("SSL certificate problem");
    QTest::newRow("a name that does not resolve")
        << QString() << u("kv-nohost.invalid") << u("Could not resolve host: kv-nohost.invalid");
}

// The system's CA folder and name resolver are the test's own, in private namespaces: the
// server's CA stands in the system store as a public CA does, and names resolve nowhere.
void TestFaults::trustAndNamesOfAPrivateSystem()
{
    QFETCH(QString, bundle);
    QFETCH(QString, host);
    QFETCH(QString, reason);
    if (!namespacesAvailable())
        QSKIP("no user and mount namespaces here (unshare --user --mount)");

    static kvtest::TestCerts certs;
    QVERIFY2(certs.isValid(), qPrintable(certs.errorString()));
    velmor::SandboxOptions options;
    options.certFile = certs.server().cert.toStdString();
    options.keyFile = certs.server().key.toStdString();
    velmor::Sandbox sandbox(options);
    QVERIFY(sandbox.start());

    QTemporaryDir dir;
    const QString store = dir.filePath(u("certs"));
    QVERIFY(QDir().mkpath(store));
    const QString hashed = hashedName(certs.caFile());
    QVERIFY(!hashed.isEmpty());
    QVERIFY(QFile::copy(certs.caFile(), store + QLatin1Char('/') + hashed)); // the CA folder, as c_rehash makes it
    QVERIFY(QFile::copy(certs.caFile(), store + u("/ca-certificates.crt"))); // the system bundle
    const QString resolver = dir.filePath(u("resolv.conf"));
    QFile resolv(resolver);
    QVERIFY(resolv.open(QIODevice::WriteOnly));
    resolv.write("nameserver 127.0.0.1\noptions attempts:1 timeout:1\n"); // nothing answers there
    resolv.close();

    QString ini = u("[service]\nbase_url=https://%1:%2/api/"
                    "v1\ndefault_login=operador\ndefault_password=Velmor#2026\ntimeout_ms=5000\n")
                      .arg(host)
                      .arg(sandbox.port());
    if (!bundle.isEmpty())
        ini += u("ca_bundle=%1\n").arg(bundle == u("issuer") ? certs.caFile() : certs.otherCaFile());
    QFile settings(dir.filePath(u("korvantide.ini")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(ini.toUtf8());
    settings.close();
    settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVar), dir.path());
    env.insert(u("QT_QPA_PLATFORM"), u("offscreen"));
    process.setProcessEnvironment(env);
    process.start(u("unshare"),
        { u("--user"), u("--map-root-user"), u("--mount"), u("--"), u("/bin/sh"), u("-c"),
            u("mount --bind \"$1\" /etc/ssl/certs && mount --bind \"$2\" /etc/resolv.conf && exec \"$3\""), u("sh"),
            store, resolver, QCoreApplication::applicationFilePath() });
    QVERIFY2(process.waitForFinished(60000), "the child did not end");
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
        process.readAllStandardError().constData());

    QFile out(dir.filePath(u("pane.txt")));
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(out.readAll()).split(u("\r\n"));
    if (reason.isEmpty()) {
        QCOMPARE(lines.first(), u("token=1\n{"));
        QCOMPARE(sandbox.requestCount("Login"), 1);
        return;
    }
    QCOMPARE(lines.first(), u("token=0\nErro ao efetuar login!"));
    QVERIFY2(lines.value(1).startsWith(u("REST request failed: ")), qPrintable(lines.value(1)));
    QVERIFY2(lines.value(1).contains(reason), qPrintable(lines.value(1)));
    QCOMPARE(sandbox.requestCount(), 0);
}

// The child runs in its own user, mount and network namespaces: a silent name server on its
// loopback, a resolver configuration that points there and waits 30 s, and a service name that
// only that server could answer. Nothing leaves the namespace.
void TestFaults::cancelDuringAStalledNameLookup()
{
    if (!namespacesAvailable())
        QSKIP("no user and mount namespaces here (unshare --user --mount)");
    QTemporaryDir dir;
    const QString resolver = dir.filePath(u("resolv.conf"));
    QFile resolv(resolver);
    QVERIFY(resolv.open(QIODevice::WriteOnly));
    resolv.write("nameserver 127.0.0.1\noptions attempts:1 timeout:30\n");
    resolv.close();
    QFile settings(dir.filePath(u("korvantide.ini")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[service]\nbase_url=https://kv-stalled-lookup.test:8443/api/v1\ndefault_login=operador\n"
                   "timeout_ms=60000\n");
    settings.close();

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVar), dir.path());
    env.insert(QString::fromLatin1(kStallVar), u("1"));
    env.insert(u("QT_QPA_PLATFORM"), u("offscreen"));
    process.setProcessEnvironment(env);
    process.start(u("unshare"),
        { u("--user"), u("--map-root-user"), u("--mount"), u("--net"), u("--"), u("/bin/sh"), u("-c"),
            u("mount --bind \"$1\" /etc/resolv.conf && exec \"$2\""), u("sh"), resolver,
            QCoreApplication::applicationFilePath() });
    QVERIFY2(process.waitForFinished(60000), "the child did not end");
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
        qPrintable(u("exit %1: ").arg(process.exitCode()) + QString::fromLocal8Bit(process.readAllStandardError())));

    QFile out(dir.filePath(u("pane.txt")));
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(out.readAll()).split(QRegularExpression(u("\r?\n")));
    const QRegularExpressionMatch facts
        = QRegularExpression(u("^ran=1 cancelled=1 queries=(\\d+) elapsed=(\\d+)$")).match(lines.value(0));
    QVERIFY2(facts.hasMatch(), qPrintable(lines.value(0)));
    QVERIFY(facts.captured(1).toInt() >= 1); // the lookup was under way, and never answered
    // The resolver would have waited 30 s; the cancel ends the flow at once (its figure is in the
    // log; bench_cancel measures the cancel's time).
    qInfo("cancel during the stalled lookup took %s ms", qPrintable(facts.captured(2)));
    QVERIFY2(facts.captured(2).toInt() < 5000, qPrintable(facts.captured(2)));
    QCOMPARE(lines.mid(1, 2), (QStringList { u("Erro ao efetuar login!"), kCancelled }));
}

// A ca_bundle that cannot be used: the reset says so, and every flow is refused with its line;
// nothing reaches the service, and no other CA store is tried.
void TestFaults::unusableCaBundleRefusesEveryFlow()
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath(u("ca.pem"));
    QFile empty(bundle);
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.write("not a certificate\n");
    empty.close();
    WindowFixture::Options options;
    options.extraSettings = u("ca_bundle=%1\n").arg(bundle);
    Rig rig(options);
    QVERIFY2(rig.fixture->open(), qPrintable(rig.fixture->lastError()));
    TmainForm_frm* w = rig.w();
    const QString problem = u("ca_bundle \"%1\" não contém nenhum certificado PEM legível").arg(bundle);
    QVERIFY(child<kv::CodePane>(w, "memResponse")
                ->allLines()
                .contains(problem + u("; nenhuma requisição será feita até que seja corrigido")));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QVERIFY(clickButton(w, "btnEnviarLogin"));
        QCOMPARE(child<kv::CodePane>(w, "memResponse")->allLines(),
            (QStringList { u("Erro ao efetuar login!"),
                u("REST request failed: ") + problem + u("; verifique o ca_bundle nas configurações") }));
        QVERIFY(w->flow().token().isEmpty());
    }
    QCOMPARE(rig.peer.requestCount(), 0);
}

// The layout file beside the settings is a FIFO: the window still starts, says it passed the file
// over, and works.
void TestFaults::layoutFileThatIsAFifoIsPassedOver()
{
    Rig rig;
    const QString state = QFileInfo(rig.fixture->settingsPath()).dir().filePath(u("korvantide-state.json"));
    QDir().mkpath(QFileInfo(state).absolutePath());
    QCOMPARE(::mkfifo(QFile::encodeName(state).constData(), 0600), 0);
    QVERIFY2(rig.fixture->open(), qPrintable(rig.fixture->lastError()));
    TmainForm_frm* w = rig.w();
    QVERIFY(child<kv::CodePane>(w, "memResponse")
                ->allLines()
                .contains(u("o arquivo de layout %1 não é um arquivo comum (FIFO, dispositivo ou pasta); foi ignorado")
                              .arg(state)));
    QVERIFY(rig.fixture->loginAndListUnits());
    QVERIFY(!w->flow().token().isEmpty());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildVar))
        return runChildLogin();
    TestFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_faults.moc"
