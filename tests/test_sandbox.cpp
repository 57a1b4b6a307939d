// The sandbox Velmor service, driven over real sockets by a plain HTTP client (cpp-httplib's
// Client, or a raw QTcpSocket where the exact bytes matter).
#include "TestCerts.h"
#include "VelmorSandbox.h"

#include <httplib.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QtTest>

#include <memory>

// Checks the sandbox from outside over HTTP while steering it from inside the same process. One
// server with fixed data is started for the whole run, and its faults and records are reset before
// each test and data row. Requests pass through call or toReply into a Reply, or through
// rawExchange into a RawReply when framing or truncation is under test. Tests that need other
// options, such as TLS, a short token life or invalid settings, build a server of their own. Fault
// is declared as a metatype so that it can travel through a QtTest data column.
Q_DECLARE_METATYPE(velmor::Fault)

namespace {

// The filter rows, the state check and the record shape test hard-code dates that follow from this
// one, so it cannot be moved alone.
const char* const kBaseDate = "2026-03-15"; // records from 2026-01-15 to 2026-03-15
// A fixed seed gives the shared server the same records in each run, which keeps the count
// thresholds below stable.
const unsigned kSeed = 7;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A default Reply means that no answer arrived: answered is false, status is 0 and body is empty.
// An HTTP error such as 401 still counts as answered, so tests can tell a refusal from a broken
// transfer.
struct Reply {
    bool answered = false;
    httplib::Error error = httplib::Error::Unknown;
    int status = 0;
    std::string body;
    std::string contentType;
    httplib::Headers headers;

    // Parses the body anew on each call. Text that is not JSON gives a null document, whose
    // object() and array() are empty, so a wrong body fails a comparison instead of crashing the
    // test.
    QJsonDocument json() const { return QJsonDocument::fromJson(QByteArray::fromStdString(body)); }
    // Empty when the body is not a JSON object, has no detail, or holds a detail that is not a
    // string. Tests for refusals therefore only need to check that it is not empty.
    QString detail() const { return json().object().value(QStringLiteral("detail")).toString(); }
};

// Flattens an httplib result so that callers never have to test it before reading a field.
Reply toReply(const httplib::Result& r)
{
    Reply out;
    // Copied before the check, because a failed result holds an error but no response. Reading
    // through r-> is valid only after the check below.
    out.error = r.error();
    if (!r)
        return out;
    out.answered = true;
    out.status = r->status;
    out.body = r->body;
    // An absent header gives an empty string, which is what the empty body row in faultKinds
    // expects.
    out.contentType = r->get_header_value("Content-Type");
    out.headers = r->headers;
    return out;
}

// Sends one request and returns its Reply. The body and content type are used for POST and PUT
// only. An empty token leaves the Authorization header out altogether, so tests that need a
// malformed header build their request themselves.
Reply call(httplib::Client& cli, const std::string& method, const std::string& path, const std::string& token = {},
    const std::string& body = {}, const std::string& contentType = "application/json")
{
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    if (method == "GET")
        return toReply(cli.Get(path, headers));
    if (method == "POST")
        return toReply(cli.Post(path, headers, body, contentType));
    if (method == "PUT")
        return toReply(cli.Put(path, headers, body, contentType));
    if (method == "DELETE")
        return toReply(cli.Delete(path, headers));
    // An unsupported method sends nothing and returns an unanswered Reply with status 0, which
    // fails any status check.
    return {};
}

// The values are pasted in without JSON escaping, so a quote or backslash in either one would
// produce a broken body.
std::string loginBody(const std::string& login, const std::string& password)
{
    return "{\"login\":\"" + login + "\",\"senha\":\"" + password + "\"}";
}

// Builds the path and query of a listing request. The arguments are inserted as they are, without
// percent-encoding. For example (true, "false", "2026-02-01", "2026-02-28") gives
// /api/v1/ListarCancelamentos?&enviados=false&dt_ini=2026-02-01&dt_fim=2026-02-28.
std::string listPath(bool cancellations, const std::string& enviados, const std::string& ini, const std::string& fim)
{
    // The cancellations listing is asked for with "&" straight after "?", as the client does.
    return std::string(cancellations ? "/api/v1/ListarCancelamentos?&enviados=" : "/api/v1/ListarLiberacoes?enviados=")
        + enviados + "&dt_ini=" + ini + "&dt_fim=" + fim;
}

// The records' checklist IDs, in answer order.
QList<qint64> idsOf(const QJsonArray& records)
{
    // Because the order is kept, comparing two of these lists also compares the order of the
    // records. A missing or non-numeric ID becomes 0 rather than being skipped, so the list is as
    // long as the array.
    QList<qint64> ids;
    for (const auto& r : records)
        ids.append(r.toObject().value(QStringLiteral("id_check_list")).toInteger());
    return ids;
}

// One exchange on a fresh connection, read until the server closes it.
struct RawReply {
    // Holds the status line as well as the headers, without the blank line that ends them. If that
    // blank line never arrived, it holds all the bytes received.
    QByteArray head;
    QByteArray body;
    // Filled in only when reading has ended, and meaningful mainly for an answer that was cut
    // short; see rawExchange.
    bool closedByServer = false;

    // Finds the first header with this name, in any letter case. The status line has no colon, so
    // it is passed over. Trimming removes the carriage return that is left by splitting on line
    // feeds, and cutting at the first colon keeps later colons in the value. A missing header
    // gives an empty array.
    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// Writes the request bytes exactly as given, so malformed framing reaches the server untouched. A
// failed connection returns an empty reply, which fails the status line checks in the callers. The
// socket is driven by blocking waits and needs no event loop.
RawReply rawExchange(int port, const QByteArray& request)
{
    RawReply reply;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(5000))
        return reply;
    socket.write(request);
    socket.waitForBytesWritten(5000);
    QByteArray all;
    // Splits everything received so far again on each call, so reply is up to date whether or not
    // the answer is complete. With Content-Length 5 and 3 body bytes it returns false, and with 5
    // it returns true. Without a Content-Length it never reports completion, and reading goes on
    // until the close or the timeout.
    auto complete = [&] {
        // Headers in, and as many body bytes as Content-Length promised.
        const int split = all.indexOf("\r\n\r\n");
        reply.head = split < 0 ? all : all.left(split);
        reply.body = split < 0 ? QByteArray() : all.mid(split + 4);
        const QByteArray length = reply.header("Content-Length");
        return split >= 0 && !length.isEmpty() && reply.body.size() >= length.toLongLong();
    };
    // The completeness test comes first, so a finished answer is not followed by a wait of up to
    // ten seconds. It also runs after each read, so the last bytes are split into head and body
    // even when the next wait fails.
    while (!complete() && socket.waitForReadyRead(10000))
        all += socket.readAll();
    // A whole answer ends the loop before the close may have been noticed, so false does not prove
    // that the connection stayed open. After a truncated answer, true tells a close by the server
    // from a mere timeout.
    reply.closedByServer = socket.state() == QAbstractSocket::UnconnectedState
        || socket.error() == QAbstractSocket::RemoteHostClosedError;
    return reply;
}

// The exact set of keys a clearance record must carry. It is compared as a set, so the order here
// is free, but a repeated entry would shrink the set below the 49 that listingRecordShape checks.
const QStringList kClearanceKeys = { QStringLiteral("rg"), QStringLiteral("cpf"), QStringLiteral("area"),
    QStringLiteral("secao"), QStringLiteral("uf_rg"), QStringLiteral("escopo"), QStringLiteral("gestor"),
    QStringLiteral("status"), QStringLiteral("num_cnh"), QStringLiteral("cnpj_sub"), QStringLiteral("contrato"),
    QStringLiteral("passp_nr"), QStringLiteral("cod_cargo"), QStringLiteral("diretoria"), QStringLiteral("cod_filial"),
    QStringLiteral("desc_cargo"), QStringLiteral("cod_empresa"), QStringLiteral("funcionario"),
    QStringLiteral("cnpj_titular"), QStringLiteral("data_val_aso"), QStringLiteral("data_val_cnh"),
    QStringLiteral("id_check_list"), QStringLiteral("categoria_cnh"), QStringLiteral("data_inclusao"),
    QStringLiteral("hora_inclusao"), QStringLiteral("data_alteracao"), QStringLiteral("data_liberacao"),
    QStringLiteral("fornecedor_sub"), QStringLiteral("hora_alteracao"), QStringLiteral("hora_liberacao"),
    QStringLiteral("uf_emissao_cnh"), QStringLiteral("alim_subsidiada"), QStringLiteral("cod_funcionario"),
    QStringLiteral("data_nascimento"), QStringLiteral("razao_social_sub"), QStringLiteral("data_fim_contrato"),
    QStringLiteral("data_ini_contrato"), QStringLiteral("id_cliente_velmor"), QStringLiteral("fornecedor_titular"),
    QStringLiteral("data_fim_check_list"), QStringLiteral("data_ini_check_list"), QStringLiteral("data_val_integracao"),
    QStringLiteral("data_val_passaporte"), QStringLiteral("razao_social_titular"),
    QStringLiteral("contrato_tipo_trabalho"), QStringLiteral("cnpj_base_fornecedor_sub"),
    QStringLiteral("nome_grupo_fornecedor_sub"), QStringLiteral("cnpj_base_fornecedor_titular"),
    QStringLiteral("nome_grupo_fornecedor_titular") };

// Cancellation records are a different, smaller shape: ten keys, with the period filtered on
// data_cancelamento instead of data_liberacao.
const QStringList kCancellationKeys = { QStringLiteral("status"), QStringLiteral("contrato"),
    QStringLiteral("cod_filial"), QStringLiteral("fornecedor"), QStringLiteral("cod_empresa"),
    QStringLiteral("dt_demissao"), QStringLiteral("id_check_list"), QStringLiteral("cod_funcionario"),
    QStringLiteral("data_cancelamento"), QStringLiteral("hora_cancelamento") };

} // namespace

// QtTest runs the private slots in the order of declaration, and a slot named X_data supplies the
// rows for X. Tests share only the server and client below, and init puts the server back in its
// starting state between them.
class TestSandbox : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void login_data();
    void login();
    void tokenRequired_data();
    void tokenRequired();
    void tokenExpiresAndLogoutEndsIt();
    void units();
    void listingRecordShape();
    void listingFilters_data();
    void listingFilters();
    void markingsChangeLaterListings_data();
    void markingsChangeLaterListings();
    void badInput_data();
    void badInput();
    void hostileBytesKeepServerAlive();
    void faultKinds_data();
    void faultKinds();
    void stickyAndWildcardFaults();
    void dropEndsAnswerShort();
    void redirects_data();
    void redirects();
    void redirectLoop();
    void faultEndpoint();
    void https_data();
    void https();
    void startFailures_data();
    void startFailures();
    void allRecordsMatchBenchmarkBody();
    void commandLine();

private:
    std::string freshToken();
    std::unique_ptr<velmor::Sandbox> m_sb;
    std::unique_ptr<httplib::Client> m_cli;
};

// Starts the shared server that the other tests rely on.
void TestSandbox::initTestCase()
{
    velmor::SandboxOptions o;
    o.seed = kSeed;
    o.baseDate = kBaseDate;
    // listingFilters expects these totals, 400 and 150, when it adds the sent and unsent records
    // together. Other tests need well over 100 unsent clearances and 50 unsent cancellations, so
    // smaller numbers would break them too.
    o.clearances = 400;
    o.cancellations = 150;
    m_sb = std::make_unique<velmor::Sandbox>(o);
    std::string error;
    QVERIFY2(m_sb->start(&error), error.c_str());
    QVERIFY(m_sb->port() > 0);
    QCOMPARE(qs(m_sb->baseUrl()), QStringLiteral("http://127.0.0.1:%1/api/v1").arg(m_sb->port()));
    // The client is given the root URL, not the base URL, because the request paths carry /api/v1
    // themselves and some go to /_sandbox, which lies outside it.
    m_cli = std::make_unique<httplib::Client>(m_sb->rootUrl());
    m_cli->set_read_timeout(30);
}

// QtTest calls this before each data row as well as before each test. Records marked as sent, and
// faults that were armed but not used up, therefore cannot leak into the next row. Tests take
// their token after this point and do not depend on a session that spans the reset.
void TestSandbox::init()
{
    m_sb->clearFaults();
    m_sb->resetData();
}

void TestSandbox::cleanupTestCase()
{
    // The client is destroyed first, so it cannot be used against a stopped server.
    m_cli.reset();
    m_sb->stop();
    QVERIFY(!m_sb->isRunning());
}

// Logs in through the real endpoint and returns the token, or an empty string if the login is
// refused. Since call leaves out the header for an empty token, a failed login shows up in the
// caller as a 401. Some tests also use it as a sign that the server still works. A fault armed for
// Login or for "*" affects it.
std::string TestSandbox::freshToken()
{
    const Reply r = call(*m_cli, "POST", "/api/v1/Login", {}, loginBody("OPERADOR", "Velmor#2026"));
    return r.status == 200 ? r.json().object().value(QStringLiteral("access_token")).toString().toStdString()
                           : std::string();
}

// The rows separate two kinds of refusal. A well-formed body with unknown credentials gives 401,
// while a body of the wrong shape, type or encoding gives 422.
void TestSandbox::login_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("status");

    const QByteArray json("application/json");
    QTest::newRow("known user") << QByteArray(R"({"login":"OPERADOR","senha":"Velmor#2026"})") << json << 200;
    QTest::newRow("escaped password") << QByteArray(R"({"senha":"Velmor\u00232026","login":"OPERADOR"})") << json
                                      << 200;
    QTest::newRow("charset parameter") << QByteArray(R"({"login":"OPERADOR","senha":"Velmor#2026"})")
                                       << QByteArray("application/json; charset=UTF-8") << 200;
    // Differs from the accepted password only in the case of one letter, as the next row does for
    // the login name: both are compared with case.
    QTest::newRow("wrong password") << QByteArray(R"({"login":"OPERADOR","senha":"velmor#2026"})") << json << 401;
    QTest::newRow("login in lower case") << QByteArray(R"({"login":"operador","senha":"Velmor#2026"})") << json << 401;
    QTest::newRow("unknown user") << QByteArray(R"({"login":"FULANO","senha":"Velmor#2026"})") << json << 401;
    QTest::newRow("no password") << QByteArray(R"({"login":"OPERADOR"})") << json << 422;
    QTest::newRow("password not a string") << QByteArray(R"({"login":"OPERADOR","senha":2026})") << json << 422;
    QTest::newRow("array") << QByteArray(R"(["OPERADOR","Velmor#2026"])") << json << 422;
    QTest::newRow("empty body") << QByteArray() << json << 422;
    QTest::newRow("garbage bytes") << QByteArray("\xff\xfe{\x01\x02login", 10) << json << 422;
    // The credentials are right but sent as a form, so the 422 shows that Login takes JSON only.
    QTest::newRow("form encoded") << QByteArray("login=OPERADOR&senha=Velmor%232026")
                                  << QByteArray("application/x-www-form-urlencoded") << 422;
}

void TestSandbox::login()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(int, status);

    const Reply r = call(*m_cli, "POST", "/api/v1/Login", {}, body.toStdString(), contentType.toStdString());
    QVERIFY(r.answered);
    QCOMPARE(r.status, status);
    QCOMPARE(qs(r.contentType), QStringLiteral("application/json; charset=utf-8"));
    const QJsonObject answer = r.json().object();
    if (status == 200) {
        const QString token = answer.value(QStringLiteral("access_token")).toString();
        QVERIFY(token.size() >= 32);
        QCOMPARE(answer.value(QStringLiteral("token_type")).toString(), QStringLiteral("bearer"));
        // Uses the token at once, so the row passes only if the token opens a session and does not
        // merely look right.
        QCOMPARE(call(*m_cli, "GET", "/api/v1/ListarUnidades", token.toStdString()).status, 200);
    } else {
        QVERIFY(!answer.value(QStringLiteral("detail")).toString().isEmpty());
        // A refusal must explain itself in detail and must not leak a token next to it.
        QVERIFY(!answer.contains(QStringLiteral("access_token")));
    }
}

void TestSandbox::tokenRequired_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("authorization"); // "-" for no header
    QTest::addColumn<int>("status");

    struct Op {
        const char* method;
        const char* path;
    };
    // The operations that need a token, each with the method it accepts. A wrong method could be
    // answered with 405 and hide the token check.
    const Op ops[] = { { "GET", "/api/v1/ListarUnidades" },
        { "GET", "/api/v1/ListarLiberacoes?enviados=false&dt_ini=2026-01-01&dt_fim=2026-12-31" },
        { "GET", "/api/v1/ListarCancelamentos?&enviados=false&dt_ini=2026-01-01&dt_fim=2026-12-31" },
        { "PUT", "/api/v1/MarcarLiberacoes" }, { "PUT", "/api/v1/MarcarCancelamentos" }, { "POST", "/api/v1/Logout" } };
    for (const Op& op : ops) {
        // Drops the eight characters of /api/v1/ and everything from the question mark on, so
        // /api/v1/ListarCancelamentos?&enviados=false... becomes ListarCancelamentos in the row
        // name.
        const QByteArray name = QByteArray(op.path).mid(8).split('?').first();
        QTest::addRow("%s without header", name.constData())
            << QByteArray(op.method) << QByteArray(op.path) << QByteArray("-") << 401;
        QTest::addRow("%s unknown token", name.constData())
            << QByteArray(op.method) << QByteArray(op.path) << QByteArray("Bearer 0123456789abcdef") << 401;
        QTest::addRow("%s empty token", name.constData())
            << QByteArray(op.method) << QByteArray(op.path) << QByteArray("Bearer ") << 401;
    }
    // A scheme other than Bearer is refused in the same way as a missing token.
    QTest::newRow("basic scheme") << QByteArray("GET") << QByteArray("/api/v1/ListarUnidades")
                                  << QByteArray("Basic T1BFUkFET1I6VmVsbW9yIzIwMjY=") << 401;
}

void TestSandbox::tokenRequired()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);

    httplib::Headers headers;
    // The header is set by hand because call always writes the Bearer scheme and cannot send an
    // empty token.
    if (authorization != "-")
        headers.emplace("Authorization", authorization.toStdString());
    // A valid body, so that a refused PUT can only be due to the token.
    const std::string body = R"({"ids_list":[]})";
    Reply r;
    if (method == "GET")
        r = toReply(m_cli->Get(path.toStdString(), headers));
    else if (method == "PUT")
        r = toReply(m_cli->Put(path.toStdString(), headers, body, "application/json"));
    else
        r = toReply(m_cli->Post(path.toStdString(), headers, "", "application/x-www-form-urlencoded"));
    QCOMPARE(r.status, status);
    QCOMPARE(qs(r.contentType), QStringLiteral("application/json; charset=utf-8"));
    QVERIFY(!r.detail().isEmpty());
    // Refused requests are recorded as well, so lastRequest shows the method that has just been
    // turned away.
    QCOMPARE(m_sb->lastRequest().method, method.toStdString());
}

// Runs on a server of its own, because moving the clock and revoking tokens would disturb the
// sessions of the shared one.
void TestSandbox::tokenExpiresAndLogoutEndsIt()
{
    velmor::SandboxOptions o;
    o.baseDate = kBaseDate;
    // The clock steps below are built on this value: 599 seconds is still inside the lifetime, and
    // one more second reaches its end.
    o.tokenSeconds = 600;
    velmor::Sandbox sb(o);
    QVERIFY(sb.start());
    httplib::Client cli(sb.rootUrl());
    auto units = [&](const std::string& token) { return call(cli, "GET", "/api/v1/ListarUnidades", token).status; };

    // One token is issued in-process and one through Login, so both ways of getting a token are
    // shown to expire alike.
    const std::string aging = sb.issueToken();
    Reply login = call(cli, "POST", "/api/v1/Login", {}, loginBody("OPERADOR", "Velmor#2026"));
    const std::string token = login.json().object().value(QStringLiteral("access_token")).toString().toStdString();
    QVERIFY(!token.empty());
    QVERIFY(token != aging);
    QCOMPARE(units(aging), 200);

    // A token is valid for less than tokenSeconds, not up to and including it. After 599 seconds
    // it still answers 200, and at exactly 600 it answers 401. The use at 599 does not extend its
    // life either.
    sb.advanceClock(std::chrono::seconds(599));
    QCOMPARE(units(aging), 200);
    sb.advanceClock(std::chrono::seconds(1));
    QCOMPARE(units(aging), 401);
    QCOMPARE(units(token), 401);

    // Logout: body-less form POST, ends that token only.
    const std::string first = sb.issueToken();
    // A second session is opened so that the logout can be shown to leave other tokens alone.
    const std::string second = sb.issueToken();
    Reply out = toReply(cli.Post("/api/v1/Logout", { { "Authorization", "Bearer " + first } }, "",
        "application/x-www-form-urlencoded"));
    QCOMPARE(out.status, 200);
    QVERIFY(out.json().isObject());
    QCOMPARE(sb.lastRequest().header("Content-Type"), std::string("application/x-www-form-urlencoded"));
    QCOMPARE(units(first), 401);
    QCOMPARE(units(second), 200);
    // A token that has been logged out is unknown from then on, so a second logout with it is a
    // 401 and not a repeated success.
    QCOMPARE(call(cli, "POST", "/api/v1/Logout", first, "", "application/x-www-form-urlencoded").status, 401);

    // A request carrying two Authorization headers is refused rather than guessed at.
    httplib::Headers twice { { "Authorization", "Bearer " + second }, { "Authorization", "Bearer " + second } };
    // httplib keeps headers in a multimap, so both equal entries are really sent. The token is
    // valid, so the 400 comes from the repetition alone.
    const Reply doubled = toReply(cli.Get("/api/v1/ListarUnidades", twice));
    QCOMPARE(doubled.status, 400);
    // The lookup uses lower case although the header was sent capitalised, so header names are
    // matched without regard to case. The refused request was recorded with both copies.
    QCOMPARE(sb.lastRequest().headerCount("authorization"), size_t(2));

    // The second token still worked before this line, so the 401 that follows is the effect of
    // revoking. Afterwards no session at all may be counted.
    sb.revokeTokens();
    QCOMPARE(units(second), 401);
    QCOMPARE(sb.activeTokenCount(), 0);
}

void TestSandbox::units()
{
    const Reply r = call(*m_cli, "GET", "/api/v1/ListarUnidades", freshToken());
    QCOMPARE(r.status, 200);
    QCOMPARE(qs(r.contentType), QStringLiteral("application/json; charset=utf-8"));
    // Looks for a line feed and for a space after a key's colon, the two marks of indented JSON.
    // It has to search the raw text, since parsing would hide the difference.
    QVERIFY(r.body.find('\n') == std::string::npos && r.body.find("\": ") == std::string::npos); // compact
    const QJsonArray units = r.json().array();
    QCOMPARE(units.size(), 3);
    QList<qint64> ids;
    for (const auto& u : units) {
        const QJsonValue id = u.toObject().value(QStringLiteral("id_filial"));
        // Qt reports JSON numbers as double, so this tells a number from a string that holds
        // digits. toInteger alone would turn a string into 0.
        QVERIFY(id.isDouble());
        ids.append(id.toInteger());
    }
    // Compares the order as well as the values, so the units must come sorted by ID as listed
    // here.
    QCOMPARE(ids, (QList<qint64> { 101, 102, 103 }));
    QCOMPARE(units.at(0).toObject().value(QStringLiteral("nome_filial")).toString(),
        QStringLiteral("Unidade São Paulo"));
}

void TestSandbox::listingRecordShape()
{
    const std::string token = freshToken();
    const Reply lib = call(*m_cli, "GET", listPath(false, "false", "2026-01-01", "2026-12-31"), token);
    QCOMPARE(lib.status, 200);
    QVERIFY(lib.body.find('\n') == std::string::npos);
    const QJsonArray clearances = lib.json().array();
    // The field checks run inside loops and would pass on an empty list. This makes sure that
    // there are records to check.
    QVERIFY(clearances.size() > 100);
    const QSet<QString> clearanceKeys(kClearanceKeys.begin(), kClearanceKeys.end());
    // Guards the expected list itself: a duplicate or a lost entry in kClearanceKeys would
    // otherwise weaken the comparison unnoticed.
    QCOMPARE(clearanceKeys.size(), 49);
    QSet<qint64> seen;
    bool accented = false;
    for (const auto& v : clearances) {
        const QJsonObject r = v.toObject();
        const QStringList keys = r.keys();
        // Set equality catches both a missing key and an extra one.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()), clearanceKeys);
        // No field may be null, boolean or nested, so an absent value has to be sent as a string
        // or a number too.
        for (const auto& field : r)
            QVERIFY(field.isString() || field.isDouble());
        for (const char* numeric : { "id_check_list", "cod_empresa", "cod_filial" })
            QVERIFY2(r.value(QLatin1String(numeric)).isDouble(), numeric);
        // Must be a string of exactly eleven digits. As a JSON number it would lose any leading
        // zeros.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{11}$"))
                    .match(r.value(QStringLiteral("num_cnh")).toString())
                    .hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{3}\\.\\d{3}\\.\\d{3}-\\d{2}$"))
                    .match(r.value(QStringLiteral("cpf")).toString())
                    .hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"))
                    .match(r.value(QStringLiteral("data_liberacao")).toString())
                    .hasMatch());
        // Collects the IDs so that the size comparison after the loop proves them unique within
        // the listing.
        seen.insert(r.value(QStringLiteral("id_check_list")).toInteger());
        accented = accented || r.value(QStringLiteral("secao")).toString().contains(QStringLiteral("Seção"));
    }
    QCOMPARE(seen.size(), clearances.size());
    QVERIFY(accented);
    QVERIFY(lib.body.find("Se\xc3\xa7\xc3\xa3o") != std::string::npos); // UTF-8 on the wire, not \u escapes

    const Reply can = call(*m_cli, "GET", listPath(true, "false", "2026-01-01", "2026-12-31"), token);
    QCOMPARE(can.status, 200);
    const QJsonArray cancellations = can.json().array();
    QVERIFY(cancellations.size() > 50);
    const QSet<QString> cancellationKeys(kCancellationKeys.begin(), kCancellationKeys.end());
    QSet<QString> statuses;
    for (const auto& v : cancellations) {
        const QJsonObject r = v.toObject();
        const QStringList keys = r.keys();
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()), cancellationKeys);
        const QString status = r.value(QStringLiteral("status")).toString();
        statuses.insert(status);
        // Cancellation dates are eight digits without dashes, such as 20260210, unlike the dashed
        // dates of clearances. Code that compares both kinds has to convert one of them.
        QVERIFY(QRegularExpression(QStringLiteral("^2026\\d{4}$"))
                    .match(r.value(QStringLiteral("data_cancelamento")).toString())
                    .hasMatch());
        const QString dismissal = r.value(QStringLiteral("dt_demissao")).toString();
        if (status == QStringLiteral("D"))
            QVERIFY(QRegularExpression(QStringLiteral("^\\d{8}$")).match(dismissal).hasMatch());
    }
    // Both statuses must occur and no other, which also proves that the D branch above ran at
    // least once.
    QCOMPARE(statuses, (QSet<QString> { QStringLiteral("D"), QStringLiteral("I") }));
}

void TestSandbox::listingFilters_data()
{
    QTest::addColumn<bool>("cancellations");
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("fim");
    QTest::addColumn<bool>("expectRecords");

    // The same periods are run for both kinds of record. The first and last days are included in a
    // period: 2026-01-15 and 2026-03-15 each give records, while periods ending on 2026-01-14 or
    // starting on 2026-03-16 give none.
    for (bool can : { false, true }) {
        const char* kind = can ? "cancellations" : "clearances";
        QTest::addRow("%s whole range", kind)
            << can << QStringLiteral("2026-01-15") << QStringLiteral("2026-03-15") << true;
        QTest::addRow("%s one day", kind)
            << can << QStringLiteral("2026-02-10") << QStringLiteral("2026-02-10") << true;
        QTest::addRow("%s newest day", kind)
            << can << QStringLiteral("2026-03-15") << QStringLiteral("2026-03-15") << true;
        QTest::addRow("%s oldest day", kind)
            << can << QStringLiteral("2026-01-15") << QStringLiteral("2026-01-15") << true;
        QTest::addRow("%s a week", kind) << can << QStringLiteral("2026-02-01") << QStringLiteral("2026-02-07") << true;
        QTest::addRow("%s before the data", kind)
            << can << QStringLiteral("2025-01-01") << QStringLiteral("2026-01-14") << false;
        QTest::addRow("%s after the data", kind)
            << can << QStringLiteral("2026-03-16") << QStringLiteral("2027-01-01") << false;
        // No date can be on or after 2026-03-01 and also on or before 2026-02-01, so a reversed
        // period must list nothing; the ends are not swapped.
        QTest::addRow("%s reversed period", kind)
            << can << QStringLiteral("2026-03-01") << QStringLiteral("2026-02-01") << false;
    }
}

// Fetches everything once, works out on the client side which records belong in the period, and
// then expects both the listing and the in-process ID helper to agree with that.
void TestSandbox::listingFilters()
{
    QFETCH(bool, cancellations);
    QFETCH(QString, ini);
    QFETCH(QString, fim);
    QFETCH(bool, expectRecords);

    const std::string token = freshToken();
    const QString dateKey = cancellations ? QStringLiteral("data_cancelamento") : QStringLiteral("data_liberacao");
    // Brings both kinds to the dashed form: 20260210 is cut into 2026, 02 and 10 and becomes
    // 2026-02-10. In that form plain string comparison is date order, which the range checks below
    // depend on.
    auto dateOf = [&](const QJsonObject& r) {
        QString d = r.value(dateKey).toString();
        return cancellations ? d.left(4) + u'-' + d.mid(4, 2) + u'-' + d.mid(6, 2) : d;
    };
    auto list = [&](const char* enviados, const QString& from, const QString& to) {
        const Reply r = call(*m_cli, "GET", listPath(cancellations, enviados, from.toStdString(), to.toStdString()),
            token);
        // An error answer is an object, so it would end up as an empty array below. The warning
        // puts the status and body in the log to explain the missing records.
        if (r.status != 200)
            qWarning() << r.status << qs(r.body);
        return r.json().array();
    };

    // The period is far wider than the data, so only the status splits the records. These two
    // lists are the reference for the expected IDs.
    const QJsonArray allUnsent = list("false", QStringLiteral("2000-01-01"), QStringLiteral("2099-12-31"));
    const QJsonArray allSent = list("true", QStringLiteral("2000-01-01"), QStringLiteral("2099-12-31"));
    // The two statuses split the records between them.
    QVERIFY(!allUnsent.isEmpty() && !allSent.isEmpty());
    // Together with the overlap check below, this proves that no record is lost and none appears
    // under both statuses.
    QCOMPARE(allUnsent.size() + allSent.size(), cancellations ? 150 : 400);
    const QList<qint64> unsentIds = idsOf(allUnsent);
    for (qint64 id : idsOf(allSent))
        QVERIFY(!unsentIds.contains(id));

    int listed = 0;
    for (const char* enviados : { "false", "true" }) {
        const QJsonArray all = QByteArray(enviados) == "true" ? allSent : allUnsent;
        // Filtering the full list keeps its order, so a shorter period must return its records in
        // the same relative order as the whole listing.
        QList<qint64> expected;
        for (const auto& v : all) {
            const QString date = dateOf(v.toObject());
            if (date >= ini && date <= fim)
                expected.append(v.toObject().value(QStringLiteral("id_check_list")).toInteger());
        }
        const QJsonArray got = list(enviados, ini, fim);
        QCOMPARE(idsOf(got), expected);
        for (const auto& v : got) {
            const QString date = dateOf(v.toObject());
            QVERIFY2(date >= ini && date <= fim, qPrintable(date));
        }
        // Summed over both statuses, because on a single day the records may all have the same
        // one. The row only promises that the day is not empty altogether.
        listed += static_cast<int>(got.size());
        const std::vector<int64_t> helper = cancellations
            ? m_sb->cancellationIds(QByteArray(enviados) == "true", ini.toStdString(), fim.toStdString())
            : m_sb->clearanceIds(QByteArray(enviados) == "true", ini.toStdString(), fim.toStdString());
        QCOMPARE(QList<qint64>(helper.begin(), helper.end()), expected);
    }
    // Without this, a row would also pass if the expected and the returned list were both empty by
    // mistake.
    QCOMPARE(listed > 0, expectRecords);
}

void TestSandbox::markingsChangeLaterListings_data()
{
    QTest::addColumn<bool>("cancellations");
    QTest::newRow("clearances") << false;
    QTest::newRow("cancellations") << true;
}

void TestSandbox::markingsChangeLaterListings()
{
    QFETCH(bool, cancellations);
    const std::string token = freshToken();
    auto ids = [&](const char* enviados) {
        return idsOf(
            call(*m_cli, "GET", listPath(cancellations, enviados, "2026-01-01", "2026-12-31"), token).json().array());
    };
    const QList<qint64> unsent = ids("false");
    const QList<qint64> sent = ids("true");
    // The marking below uses the unsent IDs at positions 0 and 2 and the first sent one, so the
    // lists must be at least this long.
    QVERIFY(unsent.size() >= 3 && !sent.isEmpty());

    // Lies a million above the larger of the two lists' last IDs. The count of one unknown ID
    // below relies on no record having it.
    const qint64 unknown = std::max(unsent.last(), sent.last()) + 1000000;
    // Five entries: two unsent IDs, the first of them again, one already sent, and one unknown.
    // The summary must count 2 marked, 2 already sent and 1 not found, which adds up to 5. An
    // unknown ID therefore does not stop the others from being marked.
    const std::string body = "{\"ids_list\":[" + std::to_string(unsent[0]) + "," + std::to_string(unsent[2]) + ","
        + std::to_string(unsent[0]) + "," + std::to_string(sent[0]) + "," + std::to_string(unknown) + "]}";
    const std::string path = cancellations ? "/api/v1/MarcarCancelamentos" : "/api/v1/MarcarLiberacoes";
    const Reply r = call(*m_cli, "PUT", path, token, body);
    QCOMPARE(r.status, 200);
    QCOMPARE(qs(r.contentType), QStringLiteral("application/json; charset=utf-8"));
    const QJsonObject summary = r.json().object();
    QCOMPARE(summary.value(QStringLiteral("marcados")).toInt(), 2);
    QCOMPARE(summary.value(QStringLiteral("ja_enviados")).toInt(), 2); // the repeated ID and the sent one
    QCOMPARE(summary.value(QStringLiteral("nao_encontrados")).toInt(), 1);

    // The ID at position 1 was left out of the request on purpose and has to stay. Removing only
    // the two marked ones keeps the order, so the rest of the listing must be unchanged.
    QList<qint64> expectedUnsent = unsent;
    expectedUnsent.removeAll(unsent[0]);
    expectedUnsent.removeAll(unsent[2]);
    QCOMPARE(ids("false"), expectedUnsent);
    const QList<qint64> nowSent = ids("true");
    // Grows by two and not by four, since the repeated ID and the one sent earlier add nothing.
    QCOMPARE(nowSent.size(), sent.size() + 2);
    QVERIFY(nowSent.contains(unsent[0]) && nowSent.contains(unsent[2]));

    // The other kind's listing is untouched.
    const Reply other = call(*m_cli, "GET", listPath(!cancellations, "true", "2026-01-01", "2026-12-31"), token);
    QVERIFY(!idsOf(other.json().array()).contains(unsent[0]));

    // An empty list is a valid request that marks nothing, unlike a missing or mistyped list,
    // which badInput expects to be refused.
    const Reply none = call(*m_cli, "PUT", path, token, R"({"ids_list":[]})");
    QCOMPARE(none.status, 200);
    QCOMPARE(none.json().object().value(QStringLiteral("marcados")).toInt(), 0);
}

// Each request carries a valid token, so the status comes from the input alone. Bad parameters and
// bodies give 422, an unknown path 404, and a known path with the wrong method 405.
void TestSandbox::badInput_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    const QByteArray get("GET"), put("PUT"), post("POST"), del("DELETE");
    const QByteArray lib("/api/v1/ListarLiberacoes?enviados=false&dt_ini=2026-01-01&dt_fim=2026-03-01");
    // The format is right but February has no day 30, so matching the pattern of a date is not
    // enough.
    QTest::newRow("no such day") << get
                                 << QByteArray(
                                        "/api/v1/ListarLiberacoes?enviados=false&dt_ini=2026-02-30&dt_fim=2026-03-01")
                                 << QByteArray() << 422;
    QTest::newRow("one-digit month")
        << get << QByteArray("/api/v1/ListarLiberacoes?enviados=false&dt_ini=2026-3-01&dt_fim=2026-03-01")
        << QByteArray() << 422;
    QTest::newRow("day first") << get
                               << QByteArray(
                                      "/api/v1/ListarCancelamentos?&enviados=false&dt_ini=01/03/2026&dt_fim=2026-03-01")
                               << QByteArray() << 422;
    QTest::newRow("empty date") << get
                                << QByteArray("/api/v1/ListarCancelamentos?&enviados=false&dt_ini=&dt_fim=2026-03-01")
                                << QByteArray() << 422;
    QTest::newRow("no dt_fim") << get << QByteArray("/api/v1/ListarLiberacoes?enviados=false&dt_ini=2026-01-01")
                               << QByteArray() << 422;
    QTest::newRow("no query") << get << QByteArray("/api/v1/ListarLiberacoes") << QByteArray() << 422;
    QTest::newRow("enviados yes") << get
                                  << QByteArray(
                                         "/api/v1/ListarLiberacoes?enviados=yes&dt_ini=2026-01-01&dt_fim=2026-03-01")
                                  << QByteArray() << 422;
    QTest::newRow("enviados True") << get
                                   << QByteArray(
                                          "/api/v1/ListarLiberacoes?enviados=True&dt_ini=2026-01-01&dt_fim=2026-03-01")
                                   << QByteArray() << 422;
    // The base query is valid, so only the second enviados causes the refusal. A repeated
    // parameter is not settled by taking the first or the last.
    QTest::newRow("enviados twice") << get << (lib + "&enviados=true") << QByteArray() << 422;
    // %zz is not a percent escape in hexadecimal, so the value cannot be decoded.
    QTest::newRow("broken percent") << get
                                    << QByteArray(
                                           "/api/v1/ListarLiberacoes?enviados=false&dt_ini=%zz&dt_fim=2026-03-01")
                                    << QByteArray() << 422;
    // Decodes to a complete date followed by a zero byte. Code that treats the value as a C string
    // would stop there and accept it.
    QTest::newRow("nul in date")
        << get << QByteArray("/api/v1/ListarLiberacoes?enviados=false&dt_ini=2026-01-01%00&dt_fim=2026-03-01")
        << QByteArray() << 422;
    QTest::newRow("ids as strings") << put << QByteArray("/api/v1/MarcarLiberacoes")
                                    << QByteArray(R"({"ids_list":["1"]})") << 422;
    QTest::newRow("fractional id") << put << QByteArray("/api/v1/MarcarLiberacoes")
                                   << QByteArray(R"({"ids_list":[1.5]})") << 422;
    // Twenty nines is about 1e20, while a signed 64-bit integer ends near 9.2e18. The ID must be
    // refused, not wrapped or rounded.
    QTest::newRow("id out of range") << put << QByteArray("/api/v1/MarcarCancelamentos")
                                     << QByteArray(R"({"ids_list":[99999999999999999999]})") << 422;
    // One bad entry refuses the whole list, even though the 1 before it is acceptable.
    QTest::newRow("null id") << put << QByteArray("/api/v1/MarcarCancelamentos")
                             << QByteArray(R"({"ids_list":[1,null]})") << 422;
    QTest::newRow("wrong key") << put << QByteArray("/api/v1/MarcarLiberacoes") << QByteArray(R"({"ids":[1]})") << 422;
    QTest::newRow("ids_list not a list") << put << QByteArray("/api/v1/MarcarLiberacoes")
                                         << QByteArray(R"({"ids_list":1})") << 422;
    QTest::newRow("bare array") << put << QByteArray("/api/v1/MarcarLiberacoes") << QByteArray("[1,2]") << 422;
    // The object is complete before the x, so a parser that stops at the closing brace would
    // accept this body.
    QTest::newRow("trailing bytes") << put << QByteArray("/api/v1/MarcarLiberacoes")
                                    << QByteArray(R"({"ids_list":[1]}x)") << 422;
    // The length is given because the first byte is zero. Without it the array would be built as a
    // C string and come out empty, repeating the row without a body.
    QTest::newRow("garbage") << put << QByteArray("/api/v1/MarcarLiberacoes") << QByteArray("\x00\xff\xc3(\x80", 5)
                             << 422;
    // A recursive parser without a depth limit could exhaust its stack on 200000 open brackets and
    // take the server down with it.
    QTest::newRow("deep nesting") << put << QByteArray("/api/v1/MarcarLiberacoes") << QByteArray(200000, '[') << 422;
    QTest::newRow("no body") << put << QByteArray("/api/v1/MarcarCancelamentos") << QByteArray() << 422;
    QTest::newRow("unknown operation") << get << QByteArray("/api/v1/ListarTudo") << QByteArray() << 404;
    // Paths are matched with case, so login is an unknown path and not a known one with missing
    // input.
    QTest::newRow("wrong case") << post << QByteArray("/api/v1/login") << QByteArray() << 404;
    QTest::newRow("other version") << get << QByteArray("/api/v2/ListarUnidades") << QByteArray() << 404;
    QTest::newRow("root") << get << QByteArray("/") << QByteArray() << 404;
    QTest::newRow("GET Login") << get << QByteArray("/api/v1/Login") << QByteArray() << 405;
    QTest::newRow("DELETE units") << del << QByteArray("/api/v1/ListarUnidades") << QByteArray() << 405;
    QTest::newRow("GET marking") << get << QByteArray("/api/v1/MarcarLiberacoes") << QByteArray() << 405;
}

// Each row takes a fresh token, then expects a JSON answer with a detail text whatever the status,
// and a server that is still running.
void TestSandbox::badInput()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    const Reply r = call(*m_cli, method.toStdString(), path.toStdString(), freshToken(), body.toStdString());
    QVERIFY(r.answered);
    QCOMPARE(r.status, status);
    QCOMPARE(qs(r.contentType), QStringLiteral("application/json; charset=utf-8"));
    QVERIFY2(!r.detail().isEmpty(), r.body.c_str());
    QVERIFY(m_sb->isRunning());
}

// Sends framing that an HTTP client library would not produce, so each case goes through
// rawExchange. Each expected status line has to arrive although the request is incomplete,
// oversized or not HTTP at all.
void TestSandbox::hostileBytesKeepServerAlive()
{
    // A body larger than the limit is refused before it is read.
    const RawReply big = rawExchange(m_sb->port(),
        "PUT /api/v1/MarcarLiberacoes HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Content-Length: 900000000\r\nConnection: close\r\n\r\n{\"ids_list\":[");
    // Only the first few of the announced 900000000 bytes are ever sent, so a server that waited
    // for the body could not answer.
    QVERIFY2(big.head.startsWith("HTTP/1.1 413"), big.head.constData());
    // Body bytes that are still to come could otherwise be taken for the start of the next request
    // on the same connection.
    QCOMPARE(big.header("Connection"), QByteArray("close"));
    QVERIFY(QJsonDocument::fromJson(big.body).object().contains(QStringLiteral("detail")));

    // Framing httplib would wait on, or read without limit, is settled at once.
    const QByteArray login("POST /api/v1/Logout HTTP/1.1\r\nHost: x\r\nConnection: close\r\n");
    // The prefix stops before the blank line, so each case can add its own framing headers. This
    // one adds none. The 401 for the missing token shows that the request was handled without
    // waiting for a body.
    const RawReply noLength = rawExchange(m_sb->port(), login + "\r\n");
    QVERIFY2(noLength.head.startsWith("HTTP/1.1 401"), noLength.head.constData()); // answered, no body awaited
    // The chunk size 10 is hexadecimal for 16 bytes, but only 11 follow, so the chunk is never
    // finished. The 411 must come from the header alone.
    const RawReply chunked = rawExchange(m_sb->port(), login + "Transfer-Encoding: chunked\r\n\r\n10\r\n{\"ids_list\"");
    QVERIFY2(chunked.head.startsWith("HTTP/1.1 411"), chunked.head.constData());
    const RawReply gzip = rawExchange(m_sb->port(),
        login + "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\n\x1f\x8b\x08\x00");
    QVERIFY2(gzip.head.startsWith("HTTP/1.1 415"), gzip.head.constData());
    // A negative length is malformed, and must be neither read as a huge unsigned number nor
    // ignored.
    const RawReply badLength = rawExchange(m_sb->port(), login + "Content-Length: -5\r\n\r\n");
    QVERIFY2(badLength.head.startsWith("HTTP/1.1 400"), badLength.head.constData());
    for (const RawReply* r : { &chunked, &gzip, &badLength })
        QVERIFY(QJsonDocument::fromJson(r->body).object().contains(QStringLiteral("detail")));

    // Taking sizeof minus one keeps the zero bytes inside the array and drops only the terminator.
    // As a plain C string the data would end at the first zero byte.
    static const char noiseBytes[] = "\x16\x03\x01\x02\x00\x01\x00\xff garbage\r\n\r\n";
    const RawReply noise = rawExchange(m_sb->port(), QByteArray(noiseBytes, sizeof(noiseBytes) - 1));
    QVERIFY2(noise.head.startsWith("HTTP/1.1 400"), noise.head.constData());

    const RawReply longUri = rawExchange(m_sb->port(),
        "GET /api/v1/" + QByteArray(20000, 'A') + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // Any status in the 400 range will do here. The message prints only the first 40 bytes of the
    // answer.
    QVERIFY2(longUri.head.startsWith("HTTP/1.1 4"), longUri.head.left(40).constData());

    // After all these cases an ordinary login must still work.
    QVERIFY(!freshToken().empty());
}

// The status and content type of each row are checked in the same way, and the body is then
// checked by kind in faultKinds. A delay is expected to change nothing but the time, and an empty
// body comes without a content type.
void TestSandbox::faultKinds_data()
{
    QTest::addColumn<velmor::Fault>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("contentType");

    QTest::newRow("503 with JSON") << velmor::Fault::httpError(503) << 503
                                   << QStringLiteral("application/json; charset=utf-8");
    QTest::newRow("500 with text") << velmor::Fault::httpError(500, true) << 500
                                   << QStringLiteral("text/plain; charset=utf-8");
    QTest::newRow("HTML page") << velmor::Fault::html() << 200 << QStringLiteral("text/html; charset=utf-8");
    QTest::newRow("empty body") << velmor::Fault::empty() << 200 << QString();
    QTest::newRow("Latin-1") << velmor::Fault::latin1() << 200
                             << QStringLiteral("application/json; charset=iso-8859-1");
    QTest::newRow("delay") << velmor::Fault::delay(150) << 200 << QStringLiteral("application/json; charset=utf-8");
}

void TestSandbox::faultKinds()
{
    QFETCH(velmor::Fault, fault);
    QFETCH(int, status);
    QFETCH(QString, contentType);

    const std::string token = freshToken();
    // The token was fetched before this, and the fault is tied to one operation, so only the next
    // ListarUnidades request is affected.
    QVERIFY(m_sb->setFault("ListarUnidades", fault));
    QElapsedTimer clock;
    clock.start();
    const Reply faulty = call(*m_cli, "GET", "/api/v1/ListarUnidades", token);
    // Read before the second request, so the time covers the faulty one alone.
    const qint64 elapsed = clock.elapsed();
    // Sent before any check on the first answer, because it is also the reference that the Latin-1
    // and delay cases compare against.
    const Reply normal = call(*m_cli, "GET", "/api/v1/ListarUnidades", token); // one-shot: gone again
    QCOMPARE(normal.status, 200);
    QVERIFY(normal.json().isArray());

    QCOMPARE(faulty.status, status);
    QCOMPARE(qs(faulty.contentType), contentType);
    switch (fault.kind) {
    case velmor::Fault::Kind::HttpError:
        // The two texts belong to the 500 and 503 rows. A row with another status would need its
        // own expectation here.
        if (fault.textBody)
            QCOMPARE(qs(faulty.body), QStringLiteral("500 Internal Server Error\n"));
        else
            QCOMPARE(faulty.detail(), QStringLiteral("Service Unavailable"));
        break;
    case velmor::Fault::Kind::Html:
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        QVERIFY(faulty.body.rfind("<!DOCTYPE html>", 0) == 0);
        QVERIFY(faulty.json().isNull());
        break;
    case velmor::Fault::Kind::Empty:
        QVERIFY(faulty.body.empty());
        break;
    case velmor::Fault::Kind::Latin1: {
        // Converts the normal UTF-8 body to Latin-1 and expects exactly those bytes. The ã in São
        // is the single byte e3 there instead of c3 a3. The next check makes sure that the data
        // holds such a letter, since plain ASCII would look the same in both encodings.
        const QByteArray expected = QString::fromUtf8(normal.body).toLatin1();
        QCOMPARE(QByteArray::fromStdString(faulty.body), expected);
        QVERIFY(faulty.body.find("S\xe3o Paulo") != std::string::npos);
        break;
    }
    // A delay is not a kind of its own. It is a fault of kind None with delayMs set, so the body
    // must be the normal one and only the elapsed time differs.
    case velmor::Fault::Kind::None:
        QCOMPARE(faulty.body, normal.body);
        QVERIFY2(elapsed >= fault.delayMs, qPrintable(QString::number(elapsed)));
        break;
    // A new row with a kind that has no case here fails instead of passing with its body
    // unchecked.
    default:
        QFAIL("row not handled");
    }
}

// The token is taken before the faults are armed, because the wildcard also breaks Login.
void TestSandbox::stickyAndWildcardFaults()
{
    const std::string token = freshToken();
    // An unknown operation name is reported by the return value, so a misspelt name in a test
    // cannot silently arm nothing.
    QVERIFY(!m_sb->setFault("NoSuchOperation", velmor::Fault::html()));
    QVERIFY(m_sb->setFault("*", velmor::Fault::httpError(500).makeSticky()));
    QVERIFY(m_sb->setFault("ListarUnidades", velmor::Fault::html().makeSticky()));
    // ListarUnidades gets the HTML page although the wildcard was set as well: a fault for a named
    // operation goes before "*". Three rounds show that sticky faults are not used up by a
    // request.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(qs(call(*m_cli, "GET", "/api/v1/ListarUnidades", token).contentType),
            QStringLiteral("text/html; charset=utf-8"));
        QCOMPARE(call(*m_cli, "POST", "/api/v1/Login", {}, loginBody("OPERADOR", "Velmor#2026")).status, 500);
        QCOMPARE(call(*m_cli, "GET", listPath(true, "false", "2026-01-01", "2026-12-31"), token).status, 500);
    }
    // Sticky faults last until they are cleared. This one call removes the wildcard and the named
    // fault together.
    m_sb->clearFaults();
    QCOMPARE(call(*m_cli, "GET", "/api/v1/ListarUnidades", token).status, 200);
    QVERIFY(!freshToken().empty());
}

// The intact answer is fetched first with the very same bytes, as the reference for the cut one.
void TestSandbox::dropEndsAnswerShort()
{
    const std::string token = freshToken();
    const QByteArray request = "GET " + QByteArray::fromStdString(listPath(false, "false", "2026-01-01", "2026-12-31"))
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + QByteArray::fromStdString(token)
        + "\r\nConnection: close\r\n\r\n";
    const RawReply whole = rawExchange(m_sb->port(), request);
    QVERIFY(whole.head.startsWith("HTTP/1.1 200"));
    QCOMPARE(whole.header("Content-Length").toLongLong(), whole.body.size());

    QVERIFY(m_sb->setFault("ListarLiberacoes", velmor::Fault::drop()));
    const RawReply cut = rawExchange(m_sb->port(), request);
    QVERIFY(cut.head.startsWith("HTTP/1.1 200"));
    QVERIFY(cut.closedByServer);
    // The header promises more than was delivered, which is how a client can notice the loss. The
    // next two checks demand that something arrived and that it is the true beginning of the full
    // body, not other data.
    QVERIFY(cut.header("Content-Length").toLongLong() > cut.body.size());
    QVERIFY(!cut.body.isEmpty());
    QVERIFY(whole.body.startsWith(cut.body));

    // A client reading by Content-Length sees the transfer fail.
    QVERIFY(m_sb->setFault("ListarLiberacoes", velmor::Fault::drop()));
    const Reply failed = call(*m_cli, "GET", listPath(false, "false", "2026-01-01", "2026-12-31"), token);
    // The status line was received, yet httplib reports the whole request as failed, so the
    // partial body never reaches the caller.
    QVERIFY(!failed.answered);
}

void TestSandbox::redirects_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("302") << 302;
    QTest::newRow("307") << 307;
}

void TestSandbox::redirects()
{
    QFETCH(int, status);
    const std::string token = freshToken();
    const std::string path = listPath(true, "false", "2026-02-01", "2026-02-28");
    const Reply direct = call(*m_cli, "GET", path, token);
    QCOMPARE(direct.status, 200);

    QVERIFY(m_sb->setFault("ListarCancelamentos", velmor::Fault::redirect(status)));
    // This client does not follow redirects, so the redirect answer itself can be examined.
    const Reply hop = call(*m_cli, "GET", path, token);
    QCOMPARE(hop.status, status);
    const auto found = hop.headers.find("Location");
    QVERIFY(found != hop.headers.end());
    const std::string location = found->second;
    // The location is a path without a host, and it carries the query over unchanged, including
    // the & straight after the ?.
    QCOMPARE(qs(location),
        QStringLiteral("/_sandbox/redirected/api/v1/ListarCancelamentos") + qs(path.substr(path.find('?'))));

    // Armed again for the following client, since the look at the bare redirect used up the first
    // fault.
    QVERIFY(m_sb->setFault("ListarCancelamentos", velmor::Fault::redirect(status)));
    // Cleared so that the recorded list starts with the request below, which lets the test index
    // its entries.
    m_sb->clearRequests();
    httplib::Client follower(m_sb->rootUrl());
    follower.set_follow_location(true);
    const Reply followed = call(follower, "GET", path, token);
    QCOMPARE(followed.status, 200);
    QCOMPARE(followed.body, direct.body);
    const auto seen = m_sb->recentRequests();
    // Exactly two: the original request and the redirected one. The second is recorded under the
    // real operation's name although its path starts with /_sandbox/redirected.
    QCOMPARE(seen.size(), size_t(2));
    QCOMPARE(qs(seen[1].target), qs(location));
    QCOMPARE(seen[1].operation, std::string("ListarCancelamentos"));

    // After a 302 a client may turn a POST into a GET, so the redirected login is tried with 307
    // only.
    if (status == 307) {
        // 307 keeps the method and body: a redirected login still logs in.
        QVERIFY(m_sb->setFault("Login", velmor::Fault::redirect(307)));
        const Reply login = call(follower, "POST", "/api/v1/Login", {}, loginBody("OPERADOR", "Velmor#2026"));
        QCOMPARE(login.status, 200);
        QVERIFY(login.json().object().contains(QStringLiteral("access_token")));
        QCOMPARE(m_sb->lastRequest().method, std::string("POST"));
    }
}

// The first answer sends the client to a, which points to b, which points back to a. The client
// has to break off by itself, because the server never ends the loop.
void TestSandbox::redirectLoop()
{
    const std::string token = freshToken();
    QVERIFY(m_sb->setFault("ListarUnidades", velmor::Fault::redirectLoop()));
    m_sb->clearRequests();
    httplib::Client follower(m_sb->rootUrl());
    follower.set_follow_location(true);
    const Reply r = call(follower, "GET", "/api/v1/ListarUnidades", token);
    QVERIFY(!r.answered);
    // Tells a client that hit its redirect limit from one that failed for another reason, such as
    // a lost connection.
    QCOMPARE(r.error, httplib::Error::ExceedRedirectCount);
    const auto seen = m_sb->recentRequests();
    // Entry 0 is the original request, so the alternation between a and b begins at entry 1. The
    // bound of 10 leaves room below httplib's own limit.
    QVERIFY(seen.size() > 10);
    QCOMPARE(qs(seen[1].target), QStringLiteral("/_sandbox/loop/302/a"));
    QCOMPARE(qs(seen[2].target), QStringLiteral("/_sandbox/loop/302/b"));
    QCOMPARE(qs(seen[3].target), QStringLiteral("/_sandbox/loop/302/a"));
    // One-shot: the loop starts only once.
    QCOMPARE(call(*m_cli, "GET", "/api/v1/ListarUnidades", token).status, 200);
}

// Drives the control endpoints under /_sandbox, which need no token. Settings can be given in the
// query or as a JSON body, and both forms are used.
void TestSandbox::faultEndpoint()
{
    const std::string token = freshToken();
    Reply set = call(*m_cli, "POST", "/_sandbox/fault?operation=ListarUnidades&kind=error&status=502&sticky=true", {},
        "", "");
    QCOMPARE(set.status, 200);
    QCOMPARE(call(*m_cli, "GET", "/api/v1/ListarUnidades", token).status, 502);
    // The second 502 shows that sticky was taken from the query; a one-shot fault would be gone by
    // now.
    QCOMPARE(call(*m_cli, "GET", "/api/v1/ListarUnidades", token).status, 502);
    const QJsonObject state = call(*m_cli, "GET", "/_sandbox/state").json().object();
    QCOMPARE(state.value(QStringLiteral("faults")).toArray().size(), 1);
    QCOMPARE(state.value(QStringLiteral("base_date")).toString(), QString::fromLatin1(kBaseDate));
    QCOMPARE(state.value(QStringLiteral("first_date")).toString(), QStringLiteral("2026-01-15"));

    // Without naming an operation, DELETE removes the sticky fault that was set above.
    QCOMPARE(call(*m_cli, "DELETE", "/_sandbox/fault").status, 200);
    QCOMPARE(call(*m_cli, "GET", "/api/v1/ListarUnidades", token).status, 200);

    set = call(*m_cli, "POST", "/_sandbox/fault", {}, R"({"operation":"Login","kind":"html","delay_ms":10})");
    QCOMPARE(set.status, 200);
    const Reply html = call(*m_cli, "POST", "/api/v1/Login", {}, loginBody("OPERADOR", "Velmor#2026"));
    QCOMPARE(qs(html.contentType), QStringLiteral("text/html; charset=utf-8"));
    // The fault given as JSON had no sticky entry, so it was one-shot and the next login succeeds.
    QVERIFY(!freshToken().empty());

    QCOMPARE(call(*m_cli, "POST", "/_sandbox/fault?kind=explode", {}, "", "").status, 422);
    QCOMPARE(call(*m_cli, "POST", "/_sandbox/fault?kind=html&operation=Nothing", {}, "", "").status, 422);
    // 200 is not an error status, so it cannot be combined with kind error. The rows around it
    // show the same 422 for an unknown kind, an unknown operation and a body that is not JSON.
    QCOMPARE(call(*m_cli, "POST", "/_sandbox/fault", {}, R"({"kind":"error","status":200})").status, 422);
    QCOMPARE(call(*m_cli, "POST", "/_sandbox/fault", {}, "{not json").status, 422);

    // Reset: faults, sessions and marks all return to the start.
    QCOMPARE(call(*m_cli, "POST", "/_sandbox/fault?kind=empty&sticky=true", {}, "", "").status, 200);
    // The unsent IDs are noted before anything is marked, so that the state after the reset can be
    // compared with them.
    const auto unsent = m_sb->clearanceIds(false, "2026-01-01", "2026-12-31");
    // The sticky empty fault is lifted so that the marking below really runs. It is armed again
    // afterwards, so the reset has a fault, a session and a mark to undo.
    m_sb->clearFaults();
    QCOMPARE(call(*m_cli, "PUT", "/api/v1/MarcarLiberacoes", token,
                 "{\"ids_list\":[" + std::to_string(unsent.front()) + "]}")
                 .status,
        200);
    QCOMPARE(call(*m_cli, "POST", "/_sandbox/fault?kind=empty&sticky=true", {}, "", "").status, 200);
    QCOMPARE(call(*m_cli, "POST", "/_sandbox/reset", {}, "", "").status, 200);
    // A 401 instead of an empty 200 shows that the fault is gone and the old session with it.
    QCOMPARE(call(*m_cli, "GET", "/api/v1/ListarUnidades", token).status, 401);
    // The list is the same in content and order, so the record marked above counts as unsent
    // again.
    QVERIFY(m_sb->clearanceIds(false, "2026-01-01", "2026-12-31") == unsent);
    QVERIFY(!freshToken().empty());
}

// Only the first row may succeed. The second uses the same server certificate but trusts a CA that
// did not sign it, and the others present a certificate that should fail for a reason of its own.
void TestSandbox::https_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<bool>("trustOtherCa");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("server, CA trusted") << QStringLiteral("server") << false << true;
    QTest::newRow("server, other CA") << QStringLiteral("server") << true << false;
    QTest::newRow("expired") << QStringLiteral("expired") << false << false;
    QTest::newRow("wrong host") << QStringLiteral("wrongHost") << false << false;
    QTest::newRow("self-signed") << QStringLiteral("selfSigned") << false << false;
}

void TestSandbox::https()
{
    QFETCH(QString, variant);
    QFETCH(bool, trustOtherCa);
    QFETCH(bool, accepted);

    // Static, so one set of certificates is made and shared by all rows.
    static kvtest::TestCerts certs;
    QVERIFY2(certs.isValid(), qPrintable(certs.errorString()));
    const kvtest::CertFiles files = variant == QStringLiteral("server") ? certs.server()
        : variant == QStringLiteral("expired")                          ? certs.expired()
        : variant == QStringLiteral("wrongHost")                        ? certs.wrongHost()
                                                                        : certs.selfSigned();
    // Giving both a certificate and a key is what switches the server to HTTPS. The base URL check
    // below expects the scheme to follow.
    velmor::SandboxOptions o;
    o.certFile = files.cert.toStdString();
    o.keyFile = files.key.toStdString();
    velmor::Sandbox sb(o);
    std::string error;
    QVERIFY2(sb.start(&error), error.c_str());
    QVERIFY(sb.isHttps());
    QCOMPARE(qs(sb.baseUrl()), QStringLiteral("https://127.0.0.1:%1/api/v1").arg(sb.port()));

    httplib::Client cli(sb.rootUrl());
    // The self-signed, expired and wrong host rows trust the regular CA, so their refusal is not
    // caused by a missing CA file.
    cli.set_ca_cert_path((trustOtherCa ? certs.otherCaFile() : certs.caFile()).toStdString().c_str());
    cli.enable_server_certificate_verification(true);
    const Reply r = call(cli, "POST", "/api/v1/Login", {}, loginBody("OPERADOR", "Velmor#2026"));
    if (accepted) {
        QCOMPARE(r.status, 200);
        QVERIFY(r.json().object().contains(QStringLiteral("access_token")));
    } else {
        QVERIFY(!r.answered);
        // The error must be the failed certificate check and not just any broken connection. A
        // request count of 0 then proves that the credentials were never handed over.
        QCOMPARE(r.error, httplib::Error::SSLServerVerification);
        QCOMPARE(sb.requestCount(), 0);
    }
    sb.stop(); // returns although the client still holds a kept-alive connection
    QVERIFY(!sb.isRunning());
}

void TestSandbox::startFailures_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("missing certificate") << QStringLiteral("missing");
    QTest::newRow("certificate without key") << QStringLiteral("nokey");
    QTest::newRow("not a certificate") << QStringLiteral("garbage");
    QTest::newRow("port in use") << QStringLiteral("port");
    QTest::newRow("bad base date") << QStringLiteral("date");
    QTest::newRow("negative count") << QStringLiteral("count");
}

// Each row spoils one option and expects start to return false with a message and leave nothing
// running.
void TestSandbox::startFailures()
{
    QFETCH(QString, what);
    QTemporaryFile garbage;
    QVERIFY(garbage.open());
    garbage.write("-----BEGIN CERTIFICATE-----\nnot really\n-----END CERTIFICATE-----\n");
    // The server opens the file by name, so the text must have left the buffer before start is
    // called.
    garbage.flush();

    velmor::SandboxOptions o;
    if (what == QStringLiteral("missing")) {
        o.certFile = "/nonexistent/server.crt";
        o.keyFile = "/nonexistent/server.key";
    } else if (what == QStringLiteral("nokey")) {
        // Only the certificate is set. The missing key is enough to refuse the start.
        o.certFile = garbage.fileName().toStdString();
    } else if (what == QStringLiteral("garbage")) {
        o.certFile = garbage.fileName().toStdString();
        o.keyFile = garbage.fileName().toStdString();
    } else if (what == QStringLiteral("port")) {
        // The shared server already listens on this port, so the second bind must fail. The last
        // check of the test makes sure that the first server was not disturbed.
        o.port = m_sb->port();
    } else if (what == QStringLiteral("date")) {
        o.baseDate = "2026-02-30";
    } else {
        // This branch takes every row name that is not matched above, so a new row without its own
        // branch would test a negative count.
        o.clearances = -1;
    }
    velmor::Sandbox sb(o);
    std::string error;
    QVERIFY(!sb.start(&error));
    QVERIFY(!error.empty());
    QVERIFY(!sb.isRunning());
    QVERIFY(m_sb->isRunning());
}

// Checks the mode in which the server ignores the filters, with a larger data set and a different
// seed from the shared server.
void TestSandbox::allRecordsMatchBenchmarkBody()
{
    velmor::SandboxOptions o;
    o.seed = 3;
    o.baseDate = kBaseDate;
    o.clearances = 20000;
    o.cancellations = 5000;
    o.ignorePeriod = true;
    velmor::Sandbox sb(o);
    QVERIFY(sb.start());
    httplib::Client cli(sb.rootUrl());
    // The answer holds 20000 records, so the client is given more time than the shared one has.
    cli.set_read_timeout(60);
    const std::string token = sb.issueToken();

    // Every record, whatever the period and status asked for.
    const Reply lib = call(cli, "GET", listPath(false, "true", "2030-01-01", "2030-01-01"), token);
    QCOMPARE(lib.status, 200);
    // The body has to match the generator function byte for byte when that is called with the same
    // count, seed and base date. Code that uses the function directly therefore works on the same
    // data that the server sends.
    QVERIFY(lib.body == velmor::clearancesJson(20000, 3, kBaseDate));
    const QJsonArray records = lib.json().array();
    QCOMPARE(records.size(), 20000);
    const QList<qint64> ids = idsOf(records);
    QCOMPARE(QSet<qint64>(ids.begin(), ids.end()).size(), 20000);

    const Reply can = call(cli, "GET", listPath(true, "false", "2026-01-01", "2026-01-01"), token);
    QCOMPARE(can.status, 200);
    QVERIFY(can.body == velmor::cancellationsJson(5000, 3, kBaseDate));
    QCOMPARE(can.json().array().size(), 5000);

    // The seed decides the data.
    QVERIFY(velmor::clearancesJson(50, 3, kBaseDate) != velmor::clearancesJson(50, 4, kBaseDate));
    // Zero records give an empty array, not an empty string, so the result is valid JSON even
    // then.
    QCOMPARE(velmor::clearancesJson(0, 3, kBaseDate), std::string("[]"));
}

// Runs the standalone program as a child process and checks its start line, its answers and its
// exit codes. It is skipped when the environment does not name the program.
void TestSandbox::commandLine()
{
    const QString program = qEnvironmentVariable("KV_SANDBOX_BIN");
    if (program.isEmpty())
        QSKIP("KV_SANDBOX_BIN is not set (run through CTest)");
    QProcess process;
    // Port 0 lets the system choose a free port, so the test cannot collide with another server.
    // The chosen port is known only from the program's output.
    process.start(program,
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--clearances"), QStringLiteral("25"),
            QStringLiteral("--all"), QStringLiteral("--base-date"), QString::fromLatin1(kBaseDate) });
    QVERIFY(process.waitForStarted(10000));
    QByteArray line;
    // The line may arrive in pieces, so reading goes on until a line feed. If none comes within
    // the wait, the match below fails and prints what was received.
    while (!line.contains('\n') && process.waitForReadyRead(10000))
        line += process.readAllStandardOutput();
    // The first capture is the root URL without /api/v1, because the paths used with the client
    // already contain that part.
    const QRegularExpressionMatch m = QRegularExpression(
        QStringLiteral("^velmor-sandbox listening on (http://127\\.0\\.0\\.1:(\\d+))/api/v1\n"))
                                          .match(QString::fromUtf8(line));
    QVERIFY2(m.hasMatch(), line.constData());

    httplib::Client cli(m.captured(1).toStdString());
    const Reply login = call(cli, "POST", "/api/v1/Login", {}, loginBody("OPERADOR", "Velmor#2026"));
    QCOMPARE(login.status, 200);
    const std::string token = login.json().object().value(QStringLiteral("access_token")).toString().toStdString();
    const Reply all = call(cli, "GET", listPath(false, "false", "2026-03-01", "2026-03-01"), token);
    // The request asks for a single day, so getting all 25 records shows that --all switches the
    // period filter off.
    QCOMPARE(all.json().array().size(), 25);

    // On Unix this sends SIGTERM. Dying from the signal would be reported as a crash exit, so the
    // checks below require the program to catch it and end with code 0.
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    QProcess bad;
    // A count that is not a number must end the program by itself with code 2. If it started
    // serving instead, the wait would time out.
    bad.start(program, { QStringLiteral("--clearances"), QStringLiteral("many") });
    QVERIFY(bad.waitForFinished(10000));
    QCOMPARE(bad.exitCode(), 2);
}

// Sets up a core application without a GUI, so no display is needed. The moc file is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSandbox)
#include "test_sandbox.moc"
