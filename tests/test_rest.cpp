#include "RawRecorder.h"
#include "TestCerts.h"

#include "service/ApiSettings.h"
#include "service/Failure.h"
#include "service/RestClient.h"
#include "service/RestRequest.h"
#include "service/RestResponse.h"

#include <VelmorSandbox.h>

#include <httplib.h>

#include <QTemporaryDir>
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
        QVERIFY(executeFailure(client, r, resp).startsWith(u"REST request failed: "_qs));
        QCOMPARE(rec.requestCount(), 0);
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
        ApiSettings s;
        s.baseUrl = rec.baseUrl();
        s.timeoutMs = 1000;
        client.applySettings(s);
        RestResponse resp;
        const QString message = executeFailure(client, getRequest(), resp);
        QVERIFY2(message.startsWith(u"REST request failed: "_qs), qPrintable(message));
        QVERIFY2(message.contains(u"time-out"_qs), qPrintable(message));
        QCOMPARE(resp.statusCode(), 0);
        QCOMPARE(resp.statusText(), QString());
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
        QVERIFY2(message.startsWith(u"REST request failed: the answer is larger"_qs), qPrintable(message));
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

    // Redirects are followed; the token goes along only to the same host and port.
    void redirects()
    {
        RawRecorder other;
        other.setResponse(RawRecorder::httpResponse(200, "Fine", R"({"where":"other"})"));
        RawRecorder rec;
        const QByteArray otherUrl = other.baseUrl().toUtf8() + "/Elsewhere";
        rec.setResponder([otherUrl](const QByteArray& req) {
            const QByteArray line = RawRecorder::requestLine(req);
            if (line.contains("/Same "))
                return RawRecorder::httpResponse(200, "OK", R"({"where":"same"})");
            if (line.contains("/Away"))
                return RawRecorder::httpResponse(302, "Found", "", "", "Location: " + otherUrl + "\r\n");
            return RawRecorder::httpResponse(301, "Moved Permanently", "", "", "Location: /api/v1/Same\r\n");
        });
        RestClient client;
        client.setBaseUrl(rec.baseUrl());
        RestRequest r = getRequest(u"Start"_qs);
        r.addHeader(u"Authorization"_qs, u"Bearer tok"_qs);
        r.setDoNotEncode(u"Authorization"_qs);
        RestResponse resp;

        client.execute(r, resp);
        QCOMPARE(resp.statusText(), u"HTTP/1.1 200 OK"_qs);
        QVERIFY(resp.jsonTextQ().contains(u"same"_qs));
        QCOMPARE(rec.requestCount(), 2);
        QCOMPARE(RawRecorder::headerValues(rec.lastRequest(), "Authorization"), QList<QByteArray> { "Bearer tok" });

        r.setResource(u"Away"_qs);
        client.execute(r, resp);
        QCOMPARE(resp.statusCode(), 200);
        QCOMPARE(resp.statusText(), u"HTTP/1.1 200 Fine"_qs);
        QCOMPARE(other.requestCount(), 1);
        QVERIFY(RawRecorder::headerValues(other.lastRequest(), "Authorization").isEmpty());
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
        QCOMPARE(s.caBundle, QString());
        RestClient client;
        client.applySettings(s);
        QVERIFY(!client.baseUrl().endsWith(u'/'));
    }
};

QTEST_GUILESS_MAIN(TestRest)
#include "test_rest.moc"
