#include "RawPeer.h"
#include "RawRecorder.h"
#include "TestCerts.h"

#include "service/ApiSettings.h"
#include "service/Failure.h"
#include "service/RestClient.h"
#include "service/RestRequest.h"
#include "service/RestResponse.h"

#include <VelmorSandbox.h>

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <QTest>

#include <thread>

using namespace kv;
using kvtest::RawRecorder;

namespace {

QByteArray bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

// Runs execute and returns the failure's message, or a null string when it did not fail.
QString executeFailure(RestClient& client, const RestRequest& request, RestResponse& response)
{
    try {
        client.execute(request, response);
    } catch (const Failure& f) {
        return f.message().isNull() ? QStringLiteral("") : f.message();
    }
    return QString();
}

// Points the client at `baseUrl` with a read time-out of `timeoutMs`, the other settings as shipped.
void aimAt(RestClient& client, const QString& baseUrl, qint64 timeoutMs)
{
    ApiSettings s;
    s.baseUrl = baseUrl;
    s.timeoutMs = timeoutMs;
    client.applySettings(s);
}

RestRequest getRequest(const QString& resource = QStringLiteral("Ping"))
{
    RestRequest r;
    r.setMethod(RestMethod::Get);
    r.setResource(resource);
    return r;
}

// A small HTTPS server for certificate checks.
class HttpsServer {
public:
    HttpsServer(const kvtest::CertFiles& files)
        : m_server(files.cert.toLocal8Bit().constData(), files.key.toLocal8Bit().constData())
    {
        m_server.Get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"secure\":true}", "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~HttpsServer()
    {
        m_server.stop();
        m_thread.join();
    }
    bool isValid() const { return m_server.is_valid() && m_port > 0; }
    bool isRunning() const { return m_server.is_running(); }
    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1/api/v1").arg(m_port); }

private:
    httplib::SSLServer m_server;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace

class TestRest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initNetwork(); }

    void parameterListRules()
    {
        RestRequest r;
        r.addHeader(u"Authorization"_qs, u"Bearer a"_qs);
        r.setDoNotEncode(u"authorization"_qs);
        r.addHeader(u"X-Other"_qs, u"1"_qs);
        QVERIFY(r.param(u"AUTHORIZATION"_qs)->doNotEncode);
        // Same name in another case: overwritten in place, options reset.
        r.addHeader(u"AUTHORIZATION"_qs, u"Bearer b"_qs);
        QCOMPARE(r.params().size(), std::size_t(2));
        QCOMPARE(r.params()[0].value, u"Bearer b"_qs);
        QVERIFY(!r.params()[0].doNotEncode);
        QCOMPARE(r.params()[1].name, u"X-Other"_qs);

        r.addBody(JsonBody().add(u"a"_qs, u"1"_qs));
        r.addBody(JsonBody().add(u"b"_qs, u"2"_qs));
        QCOMPARE(r.params().size(), std::size_t(3));
        QCOMPARE(r.param(u"body"_qs)->value, uR"({"b":"2"})"_qs);
        QCOMPARE(r.param(u"body"_qs)->contentType, u"application/json"_qs);
        QCOMPARE(r.param(u"body"_qs)->kind, RestParam::Kind::Body);

        r.clearBody();
        QCOMPARE(r.params().size(), std::size_t(2));
        QVERIFY(!r.param(u"body"_qs));
        r.clearParams();
        QVERIFY(r.params().empty());
    }

    void urls_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << u"http://h/api/v1"_qs << u"Login"_qs << u"http://h/api/v1/Login"_qs;
        QTest::newRow("trailing slashes") << u"http://h/api/v1//"_qs << u"Login"_qs << u"http://h/api/v1/Login"_qs;
        QTest::newRow("leading slash") << u"http://h/api/v1"_qs << u"/Logout"_qs << u"http://h/api/v1/Logout"_qs;
        QTest::newRow("query kept") << u"http://h/v1"_qs << u"ListarCancelamentos?&enviados=true"_qs
                                    << u"http://h/v1/ListarCancelamentos?&enviados=true"_qs;
    }
    void urls()
    {
        QFETCH(QString, base);
        QFETCH(QString, resource);
        QFETCH(QString, url);
        RestClient client;
        ApiSettings s;
        s.baseUrl = base;
        client.applySettings(s);
        QCOMPARE(client.urlFor(getRequest(resource)), url);
    }

    void headerEncodingOnTheWire()
    {
        RawRecorder rec;
        RestClient client;
        client.setBaseUrl(rec.baseUrl());
        RestRequest r = getRequest(u"Ping é"_qs);
        r.addHeader(u"X-Plain"_qs, u"a b/c"_qs);
        r.addHeader(u"X-Raw"_qs, u"a b/c"_qs);
        r.setDoNotEncode(u"X-Raw"_qs);
        RestResponse resp;
        client.execute(r, resp);
        const QByteArray req = rec.lastRequest();
        QCOMPARE(RawRecorder::requestLine(req), QByteArray("GET /api/v1/Ping%20%C3%A9 HTTP/1.1"));
        QCOMPARE(RawRecorder::headerValues(req, "X-Plain"), QList<QByteArray> { "a%20b%2Fc" });
        QCOMPARE(RawRecorder::headerValues(req, "X-Raw"), QList<QByteArray> { "a b/c" });
        QCOMPARE(RawRecorder::headerValues(req, "Accept"),
            QList<QByteArray> { "application/json, text/plain; q=0.9, text/html;q=0.8," });
        QCOMPARE(RawRecorder::headerValues(req, "Accept-Charset"), QList<QByteArray> { "UTF-8, *;q=0.8" });
        QCOMPARE(RawRecorder::headerValues(req, "Accept-Encoding"), QList<QByteArray> { "identity" });
        QVERIFY(RawRecorder::headerValues(req, "Content-Type").isEmpty());
    }

    void headerWithLineBreakIsNotSent()
    {
        RawRecorder rec;
        RestClient client;
        client.setBaseUrl(rec.baseUrl());
        RestRequest r = getRequest();
        r.addHeader(u"Authorization"_qs, u"Bearer x\r\nX-Evil: 1"_qs);
        r.setDoNotEncode(u"Authorization"_qs);
        RestResponse resp;
        try {
            client.execute(r, resp);
            QFAIL("a header with a line break was sent");
        } catch (const Failure& failure) {
            // No answer came: the flow names this cause on its "Status: " line.
            QVERIFY(failure.noAnswer());
            QCOMPARE(failure.message(),
                u"REST request failed: o cabeçalho \"Authorization\" contém quebra de linha ou caractere de "
                "controle; nada foi enviado"_qs);
        }
        QCOMPARE(rec.requestCount(), 0);
    }

    // A configured CA bundle that cannot be used refuses the request; the system store is never
    // used in its place.
    void unusableCaBundleRefusesEveryRequest_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem"); // %1: the path
        QTest::newRow("missing") << u"missing"_qs << u"ca_bundle \"%1\" não existe"_qs;
        QTest::newRow("a folder") << u"folder"_qs << u"ca_bundle: %1 não é um arquivo comum"_qs;
        QTest::newRow("a FIFO") << u"fifo"_qs << u"ca_bundle: %1 não é um arquivo comum"_qs;
        QTest::newRow("a link to a device") << u"device"_qs << u"ca_bundle: %1 não é um arquivo comum"_qs;
        QTest::newRow("empty") << u"empty"_qs << u"ca_bundle \"%1\" não contém nenhum certificado PEM legível"_qs;
        QTest::newRow("a key, no certificate")
            << u"key"_qs << u"ca_bundle \"%1\" não contém nenhum certificado PEM legível"_qs;
        QTest::newRow("unreadable") << u"unreadable"_qs << u"ca_bundle: %1 não pôde ser lido"_qs;
    }
    void unusableCaBundleRefusesEveryRequest()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        static kvtest::TestCerts certs;
        QVERIFY2(certs.isValid(), qPrintable(certs.errorString()));
        QTemporaryDir dir;
        const QString path = dir.filePath(u"ca.pem"_qs);
        if (kind == u"folder")
            QVERIFY(QDir().mkpath(path));
        else if (kind == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == u"device")
            QVERIFY(QFile::link(u"/dev/zero"_qs, path));
        else if (kind != u"missing") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (kind == u"key" || kind == u"unreadable") {
                QFile key(kind == u"key" ? certs.server().key : certs.caFile());
                QVERIFY(key.open(QIODevice::ReadOnly));
                file.write(key.readAll());
            }
            file.close();
            if (kind == u"unreadable") {
                QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
                if (QFile probe(path); probe.open(QIODevice::ReadOnly))
                    QSKIP("this user reads every file (root)");
            }
        }
        RawRecorder rec;
        RestClient client;
        ApiSettings s;
        s.baseUrl = rec.baseUrl();
        s.caBundle = path;
        client.applySettings(s);
        RestResponse resp;
        for (int round = 0; round < 2; ++round) {
            const QString message = executeFailure(client, getRequest(), resp);
            QVERIFY2(message.startsWith(u"REST request failed: "_qs + problem.arg(path)), qPrintable(message));
            QVERIFY2(message.endsWith(u"; verifique o ca_bundle nas configurações"_qs), qPrintable(message));
        }
        QCOMPARE(rec.requestCount(), 0);
        QCOMPARE(resp.statusCode(), 0);

        // The reset says so too, and keeps the bundle rather than fall back to the system store.
        const QString ini = dir.filePath(u"korvantide.ini"_qs);
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[service]\nca_bundle=" + path.toUtf8() + "\n");
        file.close();
        QStringList errors;
        const ApiSettings read = ApiSettings::read(ini, errors);
        QCOMPARE(read.caBundle, path);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(problem.arg(path)), qPrintable(errors.first()));
        QVERIFY2(errors.first().endsWith(u"; nenhuma requisição será feita até que seja corrigido"_qs),
            qPrintable(errors.first()));
    }

    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("statusLine");
        QTest::addColumn<QString>("failure"); // null: no failure
        QTest::addColumn<bool>("json");
        QTest::newRow("200") << RawRecorder::httpResponse(200, "OK", R"([{"id_filial":1}])") << 200
                             << u"HTTP/1.1 200 OK"_qs << QString() << true;
        QTest::newRow("401 is an answer") << RawRecorder::httpResponse(401, "Unauthorized", R"({"detail":"x"})") << 401
                                          << u"HTTP/1.1 401 Unauthorized"_qs << QString() << true;
        QTest::newRow("422 is an answer") << RawRecorder::httpResponse(422, "Unprocessable Entity", "{}") << 422
                                          << u"HTTP/1.1 422 Unprocessable Entity"_qs << QString() << true;
        QTest::newRow("503 fails with its status line")
            << RawRecorder::httpResponse(503, "Service Unavailable", R"({"detail":"busy"})") << 503
            << u"HTTP/1.1 503 Service Unavailable"_qs << u"HTTP/1.1 503 Service Unavailable"_qs << true;
        QTest::newRow("500 text body") << RawRecorder::httpResponse(500, "Internal Server Error", "boom", "text/plain")
                                       << 500 << u"HTTP/1.1 500 Internal Server Error"_qs
                                       << u"HTTP/1.1 500 Internal Server Error"_qs << false;
        QTest::newRow("html body") << RawRecorder::httpResponse(200, "OK", "<html><body>hi</body></html>", "text/html")
                                   << 200 << u"HTTP/1.1 200 OK"_qs << QString() << false;
        QTest::newRow("empty body") << RawRecorder::httpResponse(200, "OK", "") << 200 << u"HTTP/1.1 200 OK"_qs
                                    << QString() << false;
        QTest::newRow("gzip although identity asked")
            << RawRecorder::httpResponse(200, "OK", QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xff", 11),
                   "application/json", "Content-Encoding: gzip\r\n")
            << 200 << u"HTTP/1.1 200 OK"_qs << QString() << false;
    }
    void outcomes()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, code);
        QFETCH(QString, statusLine);
        QFETCH(QString, failure);
        QFETCH(bool, json);
        RawRecorder rec;
        rec.setResponse(raw);
        RestClient client;
        client.setBaseUrl(rec.baseUrl());
        RestResponse resp;
        QCOMPARE(executeFailure(client, getRequest(), resp), failure);
        QCOMPARE(resp.statusCode(), code);
        QCOMPARE(resp.statusText(), statusLine);
        QCOMPARE(bool(resp.jsonValue()), json);
        QCOMPARE(resp.jsonText().empty(), !json);
        QCOMPARE(resp.paneText().empty(), !json);
    }

    void noAnswerKeepsThePreviousAnswer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("connection refused") << 0;
        QTest::newRow("dropped mid-answer") << 1;
        QTest::newRow("not HTTP") << 2;
    }
    void noAnswerKeepsThePreviousAnswer()
    {
        QFETCH(int, kind);
        if (kind != 0) {
            RawRecorder rec;
            RestClient client;
            client.setBaseUrl(rec.baseUrl());
            RestResponse resp;
            client.execute(getRequest(), resp);
            rec.setResponse(kind == 1 ? QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[1,2")
                                      : QByteArray("SSH-2.0-OpenSSH_9.2\r\n"));
            const QString message = executeFailure(client, getRequest(), resp);
            QVERIFY2(message.startsWith(u"REST request failed: "_qs) && message.size() > 22, qPrintable(message));
            QCOMPARE(resp.statusCode(), 200);
            QCOMPARE(resp.statusText(), u"HTTP/1.1 200 OK"_qs);
            QCOMPARE(resp.content(), std::string(R"({"ok":true})"));
            return;
        }

        RestClient client;
        RestResponse resp;
        quint16 deadPort = 0;
        {
            RawRecorder rec;
            client.setBaseUrl(rec.baseUrl());
            client.execute(getRequest(), resp);
            deadPort = rec.port();
        }
        QCOMPARE(resp.statusText(), u"HTTP/1.1 200 OK"_qs);
        client.setBaseUrl(u"http://127.0.0.1:%1/api/v1"_qs.arg(deadPort));
        const QString message = executeFailure(client, getRequest(), resp);
        QVERIFY2(message.startsWith(u"REST request failed: "_qs) && message.size() > 22, qPrintable(message));
        QCOMPARE(resp.statusCode(), 200);
        QCOMPARE(resp.statusText(), u"HTTP/1.1 200 OK"_qs);
        QCOMPARE(resp.content(), std::string(R"({"ok":true})"));
    }

    // The window runs the transfer on a worker thread and waits for it.
    void executeOnAWorkerThread()
    {
        RawRecorder rec;
        RestClient client;
        client.setBaseUrl(rec.baseUrl());
        RestResponse resp;
        QString failure = u"not run"_qs;
        std::thread worker([&] { failure = executeFailure(client, getRequest(), resp); });
        worker.join();
        QCOMPARE(failure, QString());
        QCOMPARE(resp.statusCode(), 200);
        QVERIFY(resp.jsonValue());
    }

    void readTimeOut()
    {
        RawRecorder rec;
        rec.setHoldMs(30000);
        RestClient client;
        aimAt(client, rec.baseUrl(), 1000);
        RestResponse resp;
        const QString message = executeFailure(client, getRequest(), resp);
        QVERIFY2(message.startsWith(u"REST request failed: tempo de leitura esgotado: nada recebido em 1000 ms "
                                    "(timeout_ms nas configurações) ("_qs),
            qPrintable(message));
        QCOMPARE(resp.statusCode(), 0);
        QCOMPARE(resp.statusText(), QString());
    }

    // An answer that keeps coming, however slowly (here about 30 bytes a second, far below 1 KiB/s),
    // is waited for past the read time-out.
    void slowLiveAnswerIsWaitedFor()
    {
        kvtest::RawPeer peer;
        const QByteArray body = R"([{"id_filial":1},{"id_filial":2},{"id_filial":3}])";
        peer.setFault("Ping",
            kvtest::RawPeer::Script { kvtest::RawPeer::send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                            "Content-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n") }
                + kvtest::RawPeer::trickle(body, 6, 200));
        RestClient client;
        aimAt(client, peer.baseUrl(), 1000);
        RestResponse resp;
        QCOMPARE(executeFailure(client, getRequest(), resp), QString());
        QCOMPARE(resp.statusCode(), 200);
        QCOMPARE(QByteArray::fromStdString(resp.content()), body);
    }

    void answerOverTheLimit()
    {
        RawRecorder rec;
        rec.setResponse(RawRecorder::httpResponse(200, "OK", QByteArray(5000, ' ') + "[]"));
        RestClient client;
        client.setBaseUrl(rec.baseUrl());
        client.setMaxAnswerBytes(1000);
        RestResponse resp;
        const QString message = executeFailure(client, getRequest(), resp);
        QCOMPARE(message,
            u"REST request failed: a resposta passa do limite de 1000 bytes (max_answer_bytes nas configurações)"_qs);
        QCOMPARE(resp.statusCode(), 0);
        client.setMaxAnswerBytes(5002);
        client.execute(getRequest(), resp);
        QVERIFY(resp.jsonValue());
    }

    void charsets_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("nome");
        QTest::newRow("latin-1") << QByteArray("application/json; charset=ISO-8859-1")
                                 << QByteArray("{\"nome\":\"Jos\xe9 Concei\xe7\xe3o\"}") << u"José Conceição"_qs;
        QTest::newRow("quoted latin1") << QByteArray("application/json;charset=\"latin1\"")
                                       << QByteArray("{\"nome\":\"\xc1gua\"}") << u"Água"_qs;
        QTest::newRow("windows-1252") << QByteArray("application/json; charset=windows-1252")
                                      << QByteArray("{\"nome\":\"\x80 5\"}") << u"€ 5"_qs;
        QTest::newRow("utf-8 declared") << QByteArray("application/json; charset=utf-8")
                                        << QByteArray("{\"nome\":\"Jos\xc3\xa9\"}") << u"José"_qs;
        QTest::newRow("none declared is utf-8")
            << QByteArray("application/json") << QByteArray("\xef\xbb\xbf{\"nome\":\"Jos\xc3\xa9\"}") << u"José"_qs;
        QTest::newRow("utf-8 declared, with a mark") << QByteArray("application/json; charset=utf-8")
                                                     << QByteArray("\xef\xbb\xbf{\"nome\":\"Jos\xc3\xa9\"}") << u"José"_qs;
        QTest::newRow("latin-1 declared, the mark says utf-8") << QByteArray("application/json; charset=ISO-8859-1")
                                                               << QByteArray("\xef\xbb\xbf{\"nome\":\"Jos\xc3\xa9\"}") << u"José"_qs;
        QTest::newRow("unknown charset read as utf-8") << QByteArray("application/json; charset=x-no-such")
                                                       << QByteArray("{\"nome\":\"Jos\xc3\xa9\"}") << u"José"_qs;
        QTest::newRow("bad utf-8 replaced")
            << QByteArray("application/json; charset=utf-8") << QByteArray("{\"nome\":\"Jos\xe9\"}") << u"Jos\uFFFD"_qs;
    }
    void charsets()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, nome);
        RawRecorder rec;
        rec.setResponse(RawRecorder::httpResponse(200, "OK", body, contentType));
        RestClient client;
        client.setBaseUrl(rec.baseUrl());
        RestResponse resp;
        client.execute(getRequest(), resp);
        const auto doc = resp.jsonValue();
        QVERIFY(doc);
        const auto v = doc->find(doc->root(), "nome");
        QVERIFY(v != JsonDocument::npos);
        QCOMPARE(QString::fromUtf8(bytes(std::string(doc->text(v)))), nome);
        QVERIFY(resp.jsonTextQ().contains(nome));
    }

    // No redirect is followed, whatever its status line looks like: a 3xx is an answer, judged by
    // curl's code, and nothing goes to where it points.
    void redirectsAreAnswers_data()
    {
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("post");
        QTest::addColumn<bool>("elsewhere"); // Location on another host; else the same origin
        QTest::newRow("301 same origin, GET") << QByteArray("HTTP/1.1 301 Moved Permanently") << 301 << false << false;
        QTest::newRow("302 elsewhere, GET") << QByteArray("HTTP/1.1 302 Found") << 302 << false << true;
        QTest::newRow("307 elsewhere, POST") << QByteArray("HTTP/1.1 307 Temporary Redirect") << 307 << true << true;
        QTest::newRow("308 same origin, POST") << QByteArray("HTTP/1.1 308 Permanent Redirect") << 308 << true << false;
        QTest::newRow("two spaces before the code")
            << QByteArray("HTTP/1.1  307 Temporary Redirect") << 307 << true << true;
        QTest::newRow("no reason phrase") << QByteArray("HTTP/1.1 303") << 303 << true << true;
        QTest::newRow("lower-case location header") << QByteArray("HTTP/1.1 302 Found") << 302 << false << true;
    }
    void redirectsAreAnswers()
    {
        QFETCH(QByteArray, statusLine);
        QFETCH(int, code);
        QFETCH(bool, post);
        QFETCH(bool, elsewhere);
        RawRecorder other;
        RawRecorder rec;
        const QByteArray target = (elsewhere ? other.baseUrl() : rec.baseUrl()).toUtf8() + "/Elsewhere";
        const QByteArray header = QByteArray(QTest::currentDataTag()).startsWith("lower") ? "location: " : "Location: ";
        rec.setResponse(statusLine + "\r\n" + header + target
            + "\r\nContent-Type: text/html\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
        RestClient client;
        client.setBaseUrl(rec.baseUrl());
        RestRequest r = getRequest(u"Start"_qs);
        if (post) {
            r.setMethod(RestMethod::Post);
            r.addBody(JsonBody().add(u"login"_qs, u"op"_qs).add(u"senha"_qs, u"pw-secret"_qs));
        }
        r.addHeader(u"Authorization"_qs, u"Bearer tok"_qs);
        r.setDoNotEncode(u"Authorization"_qs);
        RestResponse resp;
        QCOMPARE(executeFailure(client, r, resp), QString());
        QCOMPARE(resp.statusCode(), code);
        QCOMPARE(resp.statusText(), QString::fromLatin1(statusLine));
        QVERIFY(resp.isRedirect());
        QCOMPARE(resp.location(), QString::fromLatin1(target));
        QCOMPARE(resp.content(), std::string("moved"));
        QCOMPARE(resp.redirectLine(),
            u"Redirecionamento não seguido: status %1, Location: %2"_qs.arg(code).arg(QString::fromLatin1(target)));
        QCOMPARE(rec.requestCount(), 1);
        QCOMPARE(other.requestCount(), 0);
        // The next answer carries no Location of its own: none is left over.
        rec.setResponse(RawRecorder::httpResponse(200, "OK", "{}"));
        client.execute(r, resp);
        QCOMPARE(resp.location(), QString());
        QVERIFY(!resp.isRedirect());
    }

    // The loopback exclusions are added to the operator's own, never put in their place.
    void proxyExclusions_data()
    {
        QTest::addColumn<QByteArray>("lower");
        QTest::addColumn<QByteArray>("upper");
        QTest::addColumn<QByteArray>("list");
        const QByteArray ours = "127.0.0.0/8,::1,localhost";
        QTest::newRow("none") << QByteArray() << QByteArray() << ours;
        QTest::newRow("no_proxy") << QByteArray(".corp.example,10.0.0.0/8") << QByteArray()
                                  << ours + ",.corp.example,10.0.0.0/8";
        QTest::newRow("NO_PROXY") << QByteArray() << QByteArray("intranet") << ours + ",intranet";
        QTest::newRow("both") << QByteArray("a.example") << QByteArray("b.example") << ours + ",a.example,b.example";
        QTest::newRow("every host") << QByteArray(" * ") << QByteArray("b.example") << QByteArray("*");
    }
    void proxyExclusions()
    {
        QFETCH(QByteArray, lower);
        QFETCH(QByteArray, upper);
        QFETCH(QByteArray, list);
        const QByteArray oldLower = qgetenv("no_proxy"), oldUpper = qgetenv("NO_PROXY");
        auto set = [](const char* name, const QByteArray& value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set("no_proxy", lower);
        set("NO_PROXY", upper);
        const QByteArray got = RestClient::noProxyList();
        set("no_proxy", oldLower);
        set("NO_PROXY", oldUpper);
        QCOMPARE(got, list);
    }

    // An operator's proxy in the environment is not used for loopback, over http or https.
    void loopbackNeverGoesThroughAProxy()
    {
        RawRecorder proxy;
        proxy.setResponse(RawRecorder::httpResponse(200, "Proxy", R"({"via":"proxy"})"));
        RawRecorder rec;
        const QByteArray proxyUrl = "http://127.0.0.1:" + QByteArray::number(proxy.port());
        for (const char* name : { "http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY" })
            qputenv(name, proxyUrl);
        RestClient client;
        for (const QString& host : { u"127.0.0.1"_qs, u"localhost"_qs }) {
            client.setBaseUrl(u"http://%1:%2/api/v1"_qs.arg(host).arg(rec.port()));
            RestResponse resp;
            QCOMPARE(executeFailure(client, getRequest(), resp), QString());
            QCOMPARE(resp.statusCode(), 200);
        }
        for (const char* name : { "http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY" })
            qunsetenv(name);
        QCOMPARE(rec.requestCount(), 2);
        QCOMPARE(proxy.requestCount(), 0);
    }

    void https_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<bool>("works");
        QTest::newRow("test CA trusted") << u"server"_qs << true << true;
        QTest::newRow("system store only") << u"server"_qs << false << false;
        QTest::newRow("expired") << u"expired"_qs << true << false;
        QTest::newRow("wrong host") << u"wrongHost"_qs << true << false;
        QTest::newRow("self-signed") << u"selfSigned"_qs << true << false;
    }
    void https()
    {
        QFETCH(QString, which);
        QFETCH(bool, trustTestCa);
        QFETCH(bool, works);
        static kvtest::TestCerts certs;
        QVERIFY2(certs.isValid(), qPrintable(certs.errorString()));
        const kvtest::CertFiles files = which == u"server" ? certs.server()
            : which == u"expired"                          ? certs.expired()
            : which == u"wrongHost"                        ? certs.wrongHost()
                                                           : certs.selfSigned();
        HttpsServer server(files);
        QVERIFY(server.isValid());
        QTRY_VERIFY(server.isRunning());
        RestClient client;
        ApiSettings s;
        s.baseUrl = server.baseUrl();
        if (trustTestCa)
            s.caBundle = certs.caFile();
        client.applySettings(s);
        RestResponse resp;
        const QString message = executeFailure(client, getRequest(), resp);
        if (works) {
            QCOMPARE(message, QString());
            QCOMPARE(resp.statusCode(), 200);
            QVERIFY(resp.jsonValue());
        } else {
            QVERIFY2(message.startsWith(u"REST request failed: "_qs), qPrintable(message));
            QVERIFY2(message.contains(u"certificate"_qs, Qt::CaseInsensitive) || message.contains(u"SSL"_qs),
                qPrintable(message));
            QCOMPARE(resp.statusCode(), 0);
        }
    }

    // One round trip with the sandbox service: wrong password is an answer, right one a token.
    void sandboxLogin()
    {
        velmor::Sandbox sandbox;
        std::string error;
        QVERIFY2(sandbox.start(&error), error.c_str());
        RestClient client;
        client.setBaseUrl(QString::fromStdString(sandbox.baseUrl()));
        RestRequest r;
        r.setMethod(RestMethod::Post);
        r.setResource(u"Login"_qs);
        RestResponse resp;
        r.addBody(
            JsonBody().add(u"login"_qs, QString::fromStdString(sandbox.options().login)).add(u"senha"_qs, u"wrong"_qs));
        QCOMPARE(executeFailure(client, r, resp), QString());
        QCOMPARE(resp.statusCode(), 401);
        r.addBody(JsonBody()
                      .add(u"login"_qs, QString::fromStdString(sandbox.options().login))
                      .add(u"senha"_qs, QString::fromStdString(sandbox.options().password)));
        client.execute(r, resp);
        QCOMPARE(resp.statusCode(), 200);
        const auto doc = resp.jsonValue();
        QVERIFY(doc);
        QVERIFY(doc->find(doc->root(), "access_token") != JsonDocument::npos);
    }

    void settings_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("errors");
        const QString def = ApiSettings::defaultBaseUrl();
        QTest::newRow("no file") << QString() << def << 45000 << QString() << QString() << 0;
        // Plain http to another host is taken only when allowed, and then always with a warning.
        QTest::newRow("all set") << u"[service]\nbase_url=http://10.0.0.5:8080/api/v1/\ntimeout_ms=1000\n"
                                    "allow_plain_http=true\ndefault_login=OPERADOR\ndefault_password=\"a,b;c\"\n"
                                    "dev_workstation=PC1\n"_qs
                                 << u"http://10.0.0.5:8080/api/v1/"_qs << 1000 << u"OPERADOR"_qs << u"a,b;c"_qs << 1;
        QTest::newRow("plain http elsewhere, not allowed")
            << u"[service]\nbase_url=http://10.0.0.5:8080/api/v1/\n"_qs << def << 45000 << QString() << QString() << 1;
        QTest::newRow("https with user info") << u"[service]\nbase_url=https://op:s3cret@h.example/api/v1\n"_qs << def
                                              << 45000 << QString() << QString() << 1;
        QTest::newRow("time-out out of range") << u"[service]\ntimeout_ms=2147483648\ntotal_timeout_ms=5\n"_qs << def
                                               << 45000 << QString() << QString() << 2;
        QTest::newRow("ftp url") << u"[service]\nbase_url=ftp://h/v1\n"_qs << def << 45000 << QString() << QString()
                                 << 1;
        QTest::newRow("no host") << u"[service]\nbase_url=https:///v1\n"_qs << def << 45000 << QString() << QString()
                                 << 1;
        QTest::newRow("not a url") << u"[service]\nbase_url=velmor\n"_qs << def << 45000 << QString() << QString() << 1;
        QTest::newRow("bad numbers") << u"[service]\ntimeout_ms=fast\nmax_answer_bytes=-1\n"_qs << def << 45000
                                     << QString() << QString() << 2;
        QTest::newRow("answer limit over 640 MiB")
            << u"[service]\nmax_answer_bytes=671088641\n"_qs << def << 45000 << QString() << QString() << 1;
        QTest::newRow("missing ca bundle")
            << u"[service]\nca_bundle=/no/such/ca.pem\n"_qs << def << 45000 << QString() << QString() << 1;
    }
    void settings()
    {
        QFETCH(QString, ini);
        QFETCH(QString, baseUrl);
        QFETCH(int, timeout);
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(int, errors);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"korvantide.ini"_qs);
        if (!ini.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini.toUtf8());
            f.close();
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        QStringList messages;
        const ApiSettings s = ApiSettings::read(path, messages);
        QCOMPARE(s.baseUrl, baseUrl);
        QCOMPARE(s.timeoutMs, qint64(timeout));
        QCOMPARE(s.defaultLogin, login);
        QCOMPARE(s.defaultPassword, password);
        QVERIFY2(messages.size() == qsizetype(errors), qPrintable(messages.join(u'|')));
        for (const QString& message : messages)
            QVERIFY2(!message.contains(u"s3cret"_qs), qPrintable(message)); // user info is never repeated
        QCOMPARE(s.caBundle, ini.contains(u"ca_bundle"_qs) ? u"/no/such/ca.pem"_qs : QString());
        RestClient client;
        client.applySettings(s);
        QVERIFY(!client.baseUrl().endsWith(u'/'));
    }

    // Two settings files of the same size and time stamp, read one after the other, each give
    // their own values: nothing read before stands in for a later file.
    void settingsFilesAlikeInSizeAndTime()
    {
        const QDateTime stamp = QDateTime::currentDateTimeUtc().addSecs(-60);
        for (const char* login : {"OPERADOR1", "OPERADOR2", "OPERADOR3"}) {
            QTemporaryDir dir;
            const QString path = dir.filePath(u"korvantide.ini"_qs);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("[service]\ndefault_login=") + login + "\n");
            QVERIFY(f.flush());
            QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
            f.close();
            QStringList messages;
            const ApiSettings s = ApiSettings::read(path, messages);
            QCOMPARE(s.defaultLogin, QString::fromLatin1(login));
            QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'|')));
        }
    }
};

QTEST_GUILESS_MAIN(TestRest)
#include "test_rest.moc"
