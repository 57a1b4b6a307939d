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

#include <QApplication>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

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

    explicit Rig(WindowFixture::Options options = {})
    {
        options.baseUrl = peer.baseUrl();
        options.timeoutMs = 1000;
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
        : token(w->token())
        , units(w->unitList())
        , unitsLib(child<QLineEdit>(w, "edtLstUnidLib")->text())
        , unitsCan(child<QLineEdit>(w, "edtLstUnidCan")->text())
        , tabs(visibleTabs(child<QTabWidget>(w, "pgcMain")))
        , login(child<QLineEdit>(w, "edtLogin")->text())
        , password(child<QLineEdit>(w, "edtSenha")->text())
        , liberacoesRows(w->liberacoesTable().rowCount())
        , cancelamentosRows(w->cancelamentosTable().rowCount())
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
    void redirectElsewhereDropsTheToken_data();
    void redirectElsewhereDropsTheToken();
    void loginRedirectedElsewhereKeepsThePassword_data();
    void loginRedirectedElsewhereKeepsThePassword();
    void untrustedCertificateRefusesTheLogin_data();
    void untrustedCertificateRefusesTheLogin();
    void answerOverTheLimitIsRefusedBeforeItIsRead();
    void malformedSettingsFallBackToDefaults_data();
    void malformedSettingsFallBackToDefaults();
};

// ---------------------------------------------------------------- no answer

void TestFaults::listingWithoutAnAnswer_data()
{
    QTest::addColumn<RawPeer::Script>("script"); // empty: the connection is refused
    QTest::addColumn<bool>("sticky");
    QTest::addColumn<QString>("reason"); // part of the transport's message

    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    const QByteArray body = clearances(kClearances);

    QTest::newRow("connection refused") << RawPeer::Script {} << false << u("connect to server");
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
    QTest::newRow("headers trickled past the time-out")
        << RawPeer::trickle(slowHeaders + "Content-Length: 2\r\n\r\n[]", 6, 150) << false << u("time-out");
    QTest::newRow("body trickled a few bytes at a time")
        << RawPeer::Script { RawPeer::send(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n") }
            + RawPeer::trickle(body.left(400), 8, 250) + RawPeer::Script { RawPeer::close() }
        << false << u("time-out");
    QTest::newRow("body shorter than its Content-Length")
        << RawPeer::Script { RawPeer::send(head + "Content-Length: " + QByteArray::number(body.size() + 500)
                                 + "\r\n\r\n" + body),
               RawPeer::close() }
        << false << u("remaining");
    QTest::newRow("two Content-Lengths that disagree")
        << RawPeer::Script { RawPeer::send(head + "Content-Length: 2\r\nContent-Length: 5\r\n\r\n[]"), RawPeer::close() }
        << false << u("remaining");
    QTest::newRow("negative Content-Length")
        << RawPeer::Script { RawPeer::send(head + "Content-Length: -1\r\n\r\n[]"), RawPeer::close() } << false
        << u("Content-Length");
    QTest::newRow("malformed chunked encoding")
        << RawPeer::Script { RawPeer::send(head + "Transfer-Encoding: chunked\r\n\r\n" + "5\r\n[{\"a\"\r\nzz\r\n:1}]\r\n0\r\n\r\n") }
        << false << u("chunk");
    QTest::newRow("garbage status line")
        << RawPeer::Script { RawPeer::send("\x01\x02 complete nonsense\r\nContent-Length: 2\r\n\r\n[]") } << false
        << u("HTTP/0.9");
    QTest::newRow("redirect loop")
        << RawPeer::Script { RawPeer::send(answer("HTTP/1.1 302 Found",
               "Location: /api/v1/%OP%?again\r\nContent-Length: 0\r\n", {})) }
        << true << u("redirects");
    QTest::newRow("closed without a byte") << RawPeer::Script { RawPeer::close() } << false << u("empty reply");
    QTest::newRow("silence past the time-out") << RawPeer::Script { RawPeer::pause(4000) } << false << u("time-out");
    QByteArray endless = "HTTP/1.1 200 OK\r\n";
    while (endless.size() < 400 * 1024)
        endless += "X-Filler: " + QByteArray(1000, 'h') + "\r\n";
    QTest::newRow("endless headers") << RawPeer::Script { RawPeer::send(endless), RawPeer::pause(200) } << false
                                     << u("header");
    QTest::newRow("redirect to a local file")
        << RawPeer::Script { RawPeer::send(answer("HTTP/1.1 302 Found", "Location: file:///etc/passwd\r\nContent-Length: 0\r\n", {})) }
        << false << u("file");
    QTest::newRow("declared length over the answer limit")
        << RawPeer::Script { RawPeer::send(head + "Content-Length: 1099511627776\r\n\r\n[{\"a\":1}"), RawPeer::pause(200) }
        << false << u("larger than the limit of 65536 bytes");
    QByteArray flood = "[";
    while (flood.size() < 200 * 1024)
        flood += "{\"id_checklist\":1,\"padding\":\"" + QByteArray(200, 'x') + "\"},";
    flood += "{}]";
    QTest::newRow("chunked answer over the answer limit")
        << RawPeer::Script { RawPeer::send(head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(flood, 4096)) } << false
        << u("larger than the limit of 65536 bytes");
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
    const QString previousStatus = w->response().statusText();
    QCOMPARE(previousStatus, u("HTTP/1.1 200 OK"));

    auto arm = [&](const QByteArray& operation) {
        if (script.isEmpty())
            QVERIFY(rig.peer.setRefusing(true));
        else
        {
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
    QVERIFY2(onlyARequestBlockAdded(kept.log, child<kv::CodePane>(w, "memLog")->allLines(), u("Listar Liberaçoes"), &why), qPrintable(why));
    QCOMPARE(child<QLabel>(w, "stbTimePanel0")->text(), u("Tempo de Resposta:"));
    QVERIFY(!w->capturingLiberacoes());
    QVERIFY(!child<kv::BusyAnimation>(w, "RxGif")->isVisible());
    QVERIFY(child<kv::CodePane>(w, "memResponse")->isVisible());
    QVERIFY(!w->flowRunning());
    QCOMPARE(w->liberacoesTable().rowCount(), 0);
    QCOMPARE(w->token(), kept.token);
    QCOMPARE(w->unitList(), kept.units);
    QCOMPARE(child<QLineEdit>(w, "edtLstUnidLib")->text(), kept.unitsLib);
    QCOMPARE(child<QLineEdit>(w, "edtLstUnidCan")->text(), kept.unitsCan);
    QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcMain")), kept.tabs);
    QCOMPARE(w->response().statusText(), previousStatus);

    // The units listing says why.
    arm("ListarUnidades");
    QVERIFY(clickButton(w, "btnEnviarUnidades"));
    disarm();
    const QStringList lines = tail(child<kv::CodePane>(w, "memResponse"), 2);
    QCOMPARE(lines.first(), u("Erro ao requisitar unidades!"));
    QVERIFY2(lines.last().startsWith(u("--> REST request failed: ")), qPrintable(lines.last()));
    QVERIFY2(lines.last().contains(reason, Qt::CaseInsensitive), qPrintable(lines.last()));
    QVERIFY(!child<kv::BusyAnimation>(w, "RxGif")->isVisible());
    QCOMPARE(w->token(), kept.token);

    // The window takes the operator's clicks again and the service is reached as before.
    QVERIFY(clickButton(w, "btnEnviarUnidades"));
    QCOMPARE(w->unitList(), kept.units);
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    QCOMPARE(w->liberacoesTable().rowCount(), kClearances);
    QVERIFY(lastLogBlockIsStatus(child<kv::CodePane>(w, "memLog")->allLines(), u("HTTP/1.1 200 OK")));
}

void TestFaults::everyFlowReportsAMissingAnswer_data()
{
    QTest::addColumn<QString>("flow");
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("errorLines"); // "*" ends a prefix

    const QString status = u("Status: HTTP/1.1 200 OK");
    // No answer came: the status line tells why instead of repeating the previous answer's.
    const QString cause = u("Status: REST request failed: Recv failure: Connection reset by peer");
    QTest::newRow("login") << u("login") << QByteArray("/Login") << u("Login")
                           << QStringList { u("Erro ao efetuar login!"), u("REST request failed: *"), status };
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
    QTest::newRow("cancellations marking") << u("marcarCancelamentos") << QByteArray("MarcarCancelamentos")
                                           << u("Marcar Cancelamentos")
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
    QCOMPARE(w->liberacoesTable().rowCount(), kClearances);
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
        { u("marcarLiberacoes"), [w] { pressUnreachable(w, "btnEnviarMarcarLiberacoes"); return true; } },
        { u("marcarCancelamentos"), [w] { pressUnreachable(w, "btnEnviarMarcarCanc"); return true; } },
        { u("logout"), [w] { return clickButton(w, "btnEnviarLogout"); } },
    };
    QVERIFY(flows.value(flow)());
    QCOMPARE(rig.peer.faultsServed(), 1);

    const QStringList lines = tail(child<kv::CodePane>(w, "memResponse"), int(errorLines.size()));
    QCOMPARE(lines.size(), errorLines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& want = errorLines.at(i);
        if (want.endsWith(u'*'))
            QVERIFY2(lines.at(i).startsWith(want.chopped(1)) && lines.at(i).size() > want.size(), qPrintable(lines.at(i)));
        else
            QCOMPARE(lines.at(i), want);
    }
    QString why;
    QVERIFY2(onlyARequestBlockAdded(kept.log, child<kv::CodePane>(w, "memLog")->allLines(), label, &why), qPrintable(why));
    QCOMPARE(child<QLabel>(w, "stbTimePanel0")->text(), u("Tempo de Resposta:"));
    QVERIFY(!child<kv::BusyAnimation>(w, "RxGif")->isVisible());
    QVERIFY(!w->capturingLiberacoes());
    QVERIFY(!w->capturingCancelamentos());
    QVERIFY(!child<QTimer>(w, "tmrIniciar")->isActive()); // a failed logout does not end the session
    QCOMPARE(w->token(), kept.token);
    QCOMPARE(child<QLineEdit>(w, "edtLogin")->text(), kept.login);
    QCOMPARE(child<QLineEdit>(w, "edtSenha")->text(), kept.password);
    QCOMPARE(child<QLineEdit>(w, "edtIdCheckListLiberacores")->text(), u("1,2"));
    QCOMPARE(child<QLineEdit>(w, "edtIdCheckListCancelamentos")->text(), u("3"));
    if (flow != u("units")) { // the units listing empties the unit list before it asks, by design
        QCOMPARE(w->unitList(), kept.units);
        QCOMPARE(child<QLineEdit>(w, "edtLstUnidLib")->text(), kept.unitsLib);
        QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcMain")), kept.tabs);
    }
    if (!flow.startsWith(u("cancelamentos")) && flow != u("liberacoes")) { // a listing empties both tables first
        QCOMPARE(w->liberacoesTable().rowCount(), kept.liberacoesRows);
        QCOMPARE(w->cancelamentosTable().rowCount(), kept.cancelamentosRows);
    }
    if (flow.startsWith(u("marcar"))) // the markings leave the captions alone
        QCOMPARE(child<QTabWidget>(w, "pgcCentral")->tabText(0), captions);

    // The operator's next click works.
    QVERIFY(clickButton(w, "btnEnviarListarCancelamentos"));
    QCOMPARE(w->cancelamentosTable().rowCount(), kCancellations);
    QVERIFY(lastLogBlockIsStatus(child<kv::CodePane>(w, "memLog")->allLines(), u("HTTP/1.1 200 OK")));
    QCOMPARE(w->token(), kept.token);
}

// ---------------------------------------------------------------- odd answers

void TestFaults::listingWithAnOddAnswer_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("paneHas"); // empty: the pane stays empty

    const QByteArray three = clearances(3);
    QTest::newRow("body longer than its Content-Length")
        << answer("HTTP/1.1 200 OK",
               "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(three.size()) + "\r\n",
               three + "],[{\"TRAILING\":\"JUNK\"}]")
        << u("HTTP/1.1 200 OK") << 3 << u("\"id_check_list\"");
    QTest::newRow("gzip although identity was asked")
        << answer("HTTP/1.1 200 OK",
               "Content-Type: application/json\r\nContent-Encoding: gzip\r\nContent-Length: "
                   + QByteArray::number(gzip(three).size()) + "\r\n",
               gzip(three))
        << u("HTTP/1.1 200 OK") << 0 << u("A resposta não é JSON (tipo de conteúdo: application/json):");
    QTest::newRow("invalid UTF-8") << jsonAnswer(intoFirstString(three, "\xC3\x28\xFF\xFE bad "))
                                   << u("HTTP/1.1 200 OK") << 3 << u("\uFFFD(\uFFFD\uFFFD bad ");
    QTest::newRow("unknown declared charset")
        << jsonAnswer(intoFirstString(three, "S\xC3\xA3o Jos\xC3\xA9 "), "application/json; charset=x-velmor-42")
        << u("HTTP/1.1 200 OK") << 3 << u("São José ");
    QTest::newRow("204 with no body") << QByteArray("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n")
                                      << u("HTTP/1.1 204 No Content") << 0 << QString();
    QTest::newRow("interim 100 before the answer") << "HTTP/1.1 100 Continue\r\n\r\n" + jsonAnswer(three)
                                                   << u("HTTP/1.1 200 OK") << 3 << u("\"id_check_list\"");
    QTest::newRow("HTTP/1.0 answer ended by the close")
        << "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + three << u("HTTP/1.0 200 OK") << 3
        << u("\"id_check_list\"");
    QTest::newRow("reason phrase missing") << answer("HTTP/1.1 200", "Content-Length: 2\r\n", "[]")
                                           << u("HTTP/1.1 200") << 0 << u("[");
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

    QCOMPARE(w->response().statusText(), statusText);
    QVERIFY(lastLogBlockIsStatus(child<kv::CodePane>(w, "memLog")->allLines(), statusText));
    const QString pane = child<kv::CodePane>(w, "memResponse")->wholeText();
    QVERIFY2(!pane.contains(u("Erro ao")), qPrintable(pane.right(200)));
    if (paneHas.isEmpty())
        QCOMPARE(child<kv::CodePane>(w, "memResponse")->lineCount(), 0);
    else
        QVERIFY2(pane.contains(paneHas), qPrintable(pane.left(300)));
    QVERIFY(!pane.contains(u("TRAILING")));
    QCOMPARE(w->liberacoesTable().rowCount(), rows);
    QCOMPARE(child<QTabWidget>(w, "pgcCentral")->tabText(0), u("Resposta JSON - Liberações"));
    QVERIFY(child<QLabel>(w, "stbTimePanel0")->text().startsWith(u("Tempo de Resposta: 00:")));
    QVERIFY(!w->capturingLiberacoes());
    QVERIFY(!child<kv::BusyAnimation>(w, "RxGif")->isVisible());
    QCOMPARE(w->token(), kept.token);
    QCOMPARE(w->unitList(), kept.units);
    QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcMain")), kept.tabs);

    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    QCOMPARE(w->liberacoesTable().rowCount(), kClearances);
    QVERIFY(lastLogBlockIsStatus(child<kv::CodePane>(w, "memLog")->allLines(), u("HTTP/1.1 200 OK")));
}

// ---------------------------------------------------------------- redirects

void TestFaults::redirectElsewhereDropsTheToken_data()
{
    QTest::addColumn<QByteArray>("address"); // of the redirect's target; empty: the first peer
    QTest::newRow("same origin keeps it") << QByteArray();
    QTest::newRow("another port") << QByteArray("127.0.0.1");
    QTest::newRow("another host") << QByteArray("127.0.0.2");
}

void TestFaults::redirectElsewhereDropsTheToken()
{
    QFETCH(QByteArray, address);

    Rig rig;
    QVERIFY2(rig.fixture->open(), qPrintable(rig.fixture->lastError()));
    TmainForm_frm* w = rig.w();
    QVERIFY(rig.fixture->loginAndListUnits());
    const Kept kept(w);
    const QByteArray bearer = "Bearer " + w->token().toUtf8();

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
        { RawPeer::send(answer("HTTP/1.1 307 Temporary Redirect", "Location: " + location + "\r\nContent-Length: 0\r\n", {})) });
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));

    // The first request carried the token; the redirected one carries it only back to its origin.
    QVERIFY(rig.peer.requests().value(peerBefore).contains(bearer));
    QList<QByteArray> received = target->requests().mid(targetBefore);
    if (!other)
        received.removeFirst(); // the request that was redirected
    QCOMPARE(received.size(), 1);
    QVERIFY(received.first().startsWith("GET /api/v1/ListarLiberacoes?moved=1&"));
    if (other) {
        QVERIFY(!received.first().toLower().contains("authorization"));
        QVERIFY(!received.first().contains(w->token().toUtf8()));
    } else {
        QCOMPARE(kvtest::RawRecorder::headerValues(received.first(), "Authorization"), QList<QByteArray> { bearer });
    }

    if (other) {
        // Without its token the service refuses: an ordinary answer, the session goes on.
        QCOMPARE(w->response().statusCode(), 401);
        QCOMPARE(w->liberacoesTable().rowCount(), 0);
    } else {
        QCOMPARE(w->response().statusCode(), 200);
        QCOMPARE(w->liberacoesTable().rowCount(), kClearances);
    }
    QVERIFY(lastLogBlockIsStatus(child<kv::CodePane>(w, "memLog")->allLines(), w->response().statusText()));
    QVERIFY(!child<kv::CodePane>(w, "memResponse")->wholeText().contains(u("Erro ao")));
    QCOMPARE(w->token(), kept.token);
    QCOMPARE(w->unitList(), kept.units);
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    QCOMPARE(w->liberacoesTable().rowCount(), kClearances);
}

void TestFaults::loginRedirectedElsewhereKeepsThePassword_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("address"); // of the redirect's target; empty: the first peer
    QTest::newRow("307 to the same origin") << QByteArray("307 Temporary Redirect") << QByteArray();
    QTest::newRow("307 to another host") << QByteArray("307 Temporary Redirect") << QByteArray("127.0.0.2");
    QTest::newRow("308 to another port") << QByteArray("308 Permanent Redirect") << QByteArray("127.0.0.1");
    QTest::newRow("302 to another host") << QByteArray("302 Found") << QByteArray("127.0.0.2");
}

// A redirect that keeps the method would carry the login's body, password and all, to the
// other host; the login stops there instead.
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
        { RawPeer::send(answer("HTTP/1.1 " + status, "Location: " + location + "\r\nContent-Length: 0\r\n", {})) });
    QVERIFY(clickButton(w, "btnEnviarLogin"));
    QCOMPARE(rig.peer.faultsServed(), 1);
    const QByteArray password = child<QLineEdit>(w, "edtSenha")->text().toUtf8();
    QVERIFY(rig.peer.requests().first().contains(password));

    if (!other) {
        QCOMPARE(rig.peer.requestCount(), 2);
        QVERIFY(rig.peer.requests().last().startsWith("POST /api/v1/Login?moved=1 "));
        QVERIFY(!w->token().isEmpty());
        return;
    }
    QCOMPARE(other->requestCount(), 0);
    const QStringList lines = child<kv::CodePane>(w, "memResponse")->allLines();
    QCOMPARE(lines.size(), 2); // no answer before, so no status line
    QCOMPARE(lines.first(), u("Erro ao efetuar login!"));
    QVERIFY2(lines.last().startsWith(u("REST request failed: the answer sends the request on to another host (http://%1:%2)")
                                         .arg(QString::fromLatin1(address))
                                         .arg(other->port())),
        qPrintable(lines.last()));
    QVERIFY(w->token().isEmpty());
    QVERIFY(!child<kv::CodePane>(w, "memLog")->allLines().contains(u("[Response Status]:")));
    QVERIFY(!child<kv::BusyAnimation>(w, "RxGif")->isVisible());

    QVERIFY(clickButton(w, "btnEnviarLogin"));
    QVERIFY(!w->token().isEmpty());
    QCOMPARE(other->requestCount(), 0);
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
        QVERIFY(w->token().isEmpty());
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
        (QStringList { u("Erro ao requisitar liberações!"), u("Status: REST request failed: the answer is larger than the limit of 20000 bytes") }));
    QString why;
    QVERIFY2(onlyARequestBlockAdded(kept.log, child<kv::CodePane>(w, "memLog")->allLines(), u("Listar Liberaçoes"), &why), qPrintable(why));
    QCOMPARE(w->liberacoesTable().rowCount(), 0);
    QCOMPARE(w->token(), kept.token);
    QCOMPARE(w->unitList(), kept.units);
    QVERIFY(!child<kv::BusyAnimation>(w, "RxGif")->isVisible());
    QVERIFY(!w->capturingLiberacoes());

    // A smaller answer still goes through.
    QVERIFY(clickButton(w, "btnEnviarListarCancelamentos"));
    QVERIFY(lastLogBlockIsStatus(child<kv::CodePane>(w, "memLog")->allLines(), u("HTTP/1.1 200 OK")));
    QVERIFY(w->cancelamentosTable().rowCount() > 0);
}

// ---------------------------------------------------------------- settings

void TestFaults::malformedSettingsFallBackToDefaults_data()
{
    QTest::addColumn<QByteArray>("ini"); // %URL% stands for the sandbox's base URL
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("sandboxUrl"); // false: the default base URL is used

    const QString fallback = u("usando https://127.0.0.1:8443/api/v1");
    QTest::newRow("base_url of another scheme") << QByteArray("[service]\nbase_url=ftp://files.example/v1\n")
                                                << u("base_url \"ftp://files.example/v1\" não é uma URL http ou https com um host; ") + fallback
                                                << false;
    QTest::newRow("base_url that is no URL") << QByteArray("[service]\nbase_url=::: nothing :::\n")
                                             << u("base_url \"::: nothing :::\" não é uma URL http ou https com um host; ") + fallback
                                             << false;
    QTest::newRow("non-numeric timeout")
        << QByteArray("[service]\nbase_url=%URL%\ndefault_login=operador\ntimeout_ms=soon\n")
        << u("timeout_ms \"soon\" não é um número inteiro de milissegundos entre 100 e 3600000; usando 45000") << true;
    QTest::newRow("negative answer limit")
        << QByteArray("[service]\nbase_url=%URL%\ndefault_login=operador\nmax_answer_bytes=-5\n")
        << u("max_answer_bytes \"-5\" não é um número inteiro positivo; usando 1073741824") << true;
    QTest::newRow("missing CA bundle")
        << QByteArray("[service]\nbase_url=%URL%\ndefault_login=operador\nca_bundle=/nonexistent/ca.pem\n")
        << u("ca_bundle \"/nonexistent/ca.pem\" não é um arquivo legível; usando o repositório de certificados do sistema") << true;
    static const char raw[] = "\xFF\xFE\x00\x01[[[service\x00]]]\n=\x80\x81\n\x1B[2J\xC3\x28==\n";
    QByteArray garbage(raw, sizeof raw - 1);
    for (int i = 0; i < 64; ++i)
        garbage += char((i * 37 + 11) & 0xFF);
    QTest::newRow("garbage bytes") << garbage << u("não pôde ser lido; usando os valores padrão") << false;
    QTest::newRow("text without the service group") << QByteArray("base_url=%URL%\nthis is not a settings file\n")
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

    WindowEnvironment env;
    env.settingsPath = path;
    env.workstationName = [] { return u("kv-test-host"); };
    env.exitProcess = [](int) {};
    TmainForm_frm w(env);
    w.resize(1000, 700);
    w.show();
    QTRY_VERIFY(w.resetCount() == 1 && !child<QTimer>(&w, "tmrIniciar")->isActive());

    // The sandbox speaks plain http on loopback: the reset says so on a line of its own.
    QStringList pane = child<kv::CodePane>(&w, "memResponse")->allLines();
    if (sandboxUrl) {
        QCOMPARE(pane.value(0), u("Aviso: base_url \"%1\" usa http sem criptografia: a senha e o token trafegam em texto claro").arg(QString::fromStdString(sandbox.baseUrl())));
        pane.removeFirst();
    }
    QVERIFY2(pane.size() == 1, qPrintable(pane.join(QLatin1Char('|')) + u(" login: ") + child<QLineEdit>(&w, "edtLogin")->text()));
    QVERIFY2(pane.first().contains(message), qPrintable(pane.first()));
    QCOMPARE(child<QLineEdit>(&w, "edtUrlBase")->text(), sandboxUrl ? QString::fromStdString(sandbox.baseUrl()) : u("https://127.0.0.1:8443/api/v1"));
    QVERIFY(child<kv::CodePane>(&w, "memLog")->allLines().isEmpty());

    // The window goes on: a login click is processed, and reaches the service when its URL is good.
    if (sandboxUrl)
        child<QLineEdit>(&w, "edtLogin")->setText(u("operador"));
    child<QLineEdit>(&w, "edtSenha")->setText(u("Velmor#2026"));
    QVERIFY(clickButton(&w, "btnEnviarLogin"));
    QCOMPARE(child<kv::CodePane>(&w, "memLog")->allLines().value(0), u("[Login]:"));
    QVERIFY(!child<kv::BusyAnimation>(&w, "RxGif")->isVisible());
    if (sandboxUrl) {
        QVERIFY(!w.token().isEmpty());
        QCOMPARE(sandbox.requestCount("Login"), 1);
    } else {
        QCOMPARE(sandbox.requestCount(), 0);
    }
    sandbox.stop();
}

QTEST_MAIN(TestFaults)
#include "test_faults.moc"
