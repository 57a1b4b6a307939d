#include "service/RestClient.h"

#include "AppInfo.h"

#include "service/Failure.h"
#include "service/Utf8.h"

#include <QStringDecoder>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace kv {

void initNetwork()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

const QString failurePrefix = QStringLiteral("REST request failed: ");

QString charsetOf(const QString& contentType)
{
    const auto parts = contentType.split(u';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString p = parts[i].trimmed();
        if (p.startsWith(u"charset=", Qt::CaseInsensitive)) {
            QString v = p.mid(8).trimmed();
            if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

// What one transfer gathers; only copied into the response once an answer is complete.
struct Transfer {
    CURL* curl = nullptr;
    std::string body;
    QString statusLine;
    QString contentType;
    qint64 limit = 0;
    bool tooLarge = false;
    QUrl origin; // where the request went first
    bool sendsBody = false;
    QString refusedRedirect; // another origin that a request with a body was sent on to
};

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const int defaultPort = a.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort) == b.port(defaultPort);
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    QByteArray line(data, qsizetype(n));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new answer begins (after a redirect or an interim 1xx): forget the last one's.
        t->statusLine = QString::fromLatin1(line);
        t->contentType.clear();
        t->body.clear();
    } else if (line.size() > 13 && qstrnicmp(line.constData(), "content-type:", 13) == 0) {
        t->contentType = QString::fromLatin1(line.mid(13).trimmed());
    } else if (t->sendsBody && line.size() > 9 && qstrnicmp(line.constData(), "location:", 9) == 0
        && t->statusLine.section(u' ', 1, 1).startsWith(u'3')) {
        // curl keeps its Authorization header for the first origin only, but a 307 or 308 would
        // still carry the body, the login's password included, to wherever the answer points.
        const QUrl target = t->origin.resolved(QUrl(QString::fromUtf8(line.mid(9).trimmed())));
        if (!sameOrigin(t->origin, target)) {
            t->refusedRedirect = target.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery);
            return 0; // ends the transfer
        }
    }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (qint64(t->body.size() + n) > t->limit) {
        t->tooLarge = true;
        return 0; // ends the transfer with a write error
    }
    if (t->body.empty()) {
        // Big answers arrive in small pieces; one allocation spares the regrowth copies.
        curl_off_t length = -1;
        if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0) {
            t->body.reserve(std::size_t(std::min<qint64>(length, t->limit)));
        }
    }
    t->body.append(data, n);
    return n;
}

// Bytes that may not stand in a URL as they are.
QByteArray encodeUrl(const QString& url)
{
    static const QByteArray unsafe = QByteArrayLiteral("\"<>\\^`{|}");
    QByteArray out;
    const QByteArray bytes = url.toUtf8();
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || unsafe.contains(c)) {
            out += '%';
            out += QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return out;
}

bool hasControl(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

struct SList {
    curl_slist* list = nullptr;
    ~SList() { curl_slist_free_all(list); }
    void add(const QByteArray& line)
    {
        if (curl_slist* l = curl_slist_append(list, line.constData()))
            list = l;
        else
            throw std::bad_alloc();
    }
};

} // namespace

std::string decodeAnswerText(std::string bytes, const QString& declared)
{
    const QString cs = declared.trimmed().toLower();
    const bool utf8 = cs.isEmpty() || cs == u"utf-8" || cs == u"utf8" || cs == u"us-ascii" || cs == u"ascii";
    if (!utf8) {
        QStringDecoder decoder(cs.toLatin1().constData());
        if (decoder.isValid()) {
            const QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
            const QByteArray u = text.toUtf8();
            return std::string(u.constData(), std::size_t(u.size()));
        }
        // An unknown charset: read the bytes as UTF-8 rather than refuse the answer.
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    if (isValidUtf8(bytes))
        return bytes;
    return repairUtf8(bytes);
}

RestClient::RestClient()
{
    initNetwork();
    applySettings(ApiSettings());
}

RestClient::~RestClient() = default;

void RestClient::CurlEasyCleanup::operator()(void* handle) const { curl_easy_cleanup(handle); }

void RestClient::setBaseUrl(const QString& url)
{
    QString u = url.trimmed();
    while (u.endsWith(u'/'))
        u.chop(1);
    m_baseUrl = u;
}

void RestClient::applySettings(const ApiSettings& s)
{
    m_accept = ApiSettings::clientAccept();
    m_acceptCharset = ApiSettings::acceptCharset();
    m_acceptEncoding = ApiSettings::acceptEncoding();
    setBaseUrl(s.baseUrl);
    m_contentType = ApiSettings::contentType();
    setTimeoutMs(s.timeoutMs);
    m_caBundle = s.caBundle;
    setMaxAnswerBytes(s.maxAnswerBytes);
}

QString RestClient::urlFor(const RestRequest& request) const
{
    QString resource = request.resource();
    if (resource.startsWith(u'/'))
        resource.remove(0, 1);
    return m_baseUrl + u'/' + resource;
}

void RestClient::execute(const RestRequest& request, RestResponse& response)
{
    if (!m_curl) {
        m_curl.reset(curl_easy_init());
        if (!m_curl)
            throw Failure(failurePrefix + QStringLiteral("the HTTP library could not start"));
    }
    CURL* curl = m_curl.get();
    curl_easy_reset(curl); // keeps the connection cache

    const QByteArray url = encodeUrl(urlFor(request));
    const bool sendsBody = request.method() != RestMethod::Get;

    // Headers: the request's Accept takes the place of the client's.
    SList headers;
    const QString accept = request.accept().isEmpty() ? m_accept : request.accept();
    headers.add("Accept: " + accept.toUtf8());
    headers.add("Accept-Charset: " + m_acceptCharset.toUtf8());
    headers.add("Accept-Encoding: " + m_acceptEncoding.toUtf8());
    QByteArray body;
    QString bodyType;
    for (const RestParam& p : request.params()) {
        if (p.kind == RestParam::Kind::Body) {
            body = p.value.toUtf8();
            bodyType = p.contentType.isEmpty() ? m_contentType : p.contentType;
            continue;
        }
        // Sent as stored, a line break would end the header line and forge another one.
        if (p.name.trimmed().isEmpty()
            || (p.doNotEncode && (hasControl(p.name) || hasControl(p.value) || p.name.contains(u':'))))
            throw Failure(failurePrefix
                          + QStringLiteral("header \"%1\" holds a line break or control character").arg(p.name));
        const QByteArray name = p.doNotEncode ? p.name.toUtf8() : QUrl::toPercentEncoding(p.name);
        const QByteArray value = p.doNotEncode ? p.value.toUtf8() : QUrl::toPercentEncoding(p.value);
        headers.add(name + ": " + value);
    }
    if (sendsBody) {
        if (bodyType.isEmpty()) {
            // A POST without a body goes out as an empty form.
            body.clear();
            bodyType = QStringLiteral("application/x-www-form-urlencoded");
        }
        headers.add("Content-Type: " + bodyType.toUtf8());
    }
    headers.add("Expect:"); // no 100-continue round trip

    Transfer t;
    t.curl = curl;
    t.limit = m_maxAnswerBytes;
    t.origin = QUrl(QString::fromUtf8(url));
    t.sendsBody = sendsBody;
    char errbuf[CURL_ERROR_SIZE] = {};
    const long timeoutSeconds = std::max(1L, long((m_timeoutMs + 999) / 1000));
    const QByteArray caBundle = m_caBundle.toLocal8Bit();

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)); // keeps the reason phrase
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, app::userAgent);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    // Redirects are followed; curl keeps a custom Authorization header for the original
    // host, port and scheme only.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_timeoutMs));
    // Read time-out: less than 1 KiB a second over the whole span. A floor above one byte keeps
    // a peer that trickles an answer a byte at a time from holding the window for ever.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundle.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle.constData());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_maxAnswerBytes));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

    switch (request.method()) {
    case RestMethod::Get:
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        break;
    case RestMethod::Post:
    case RestMethod::Put:
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        if (request.method() == RestMethod::Put)
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
        break;
    }

    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (rc != CURLE_OK) {
        QString reason;
        if (!t.refusedRedirect.isEmpty())
            reason = QStringLiteral("the answer sends the request on to another host (%1); a POST or PUT is not sent on")
                         .arg(t.refusedRedirect);
        else if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            reason = QStringLiteral("the answer is larger than the limit of %1 bytes").arg(m_maxAnswerBytes);
        else if (rc == CURLE_OPERATION_TIMEDOUT && !QByteArray(errbuf).startsWith("Connection"))
            reason = QStringLiteral("time-out: less than 1 KiB/s received over %1 ms (%2)")
                         .arg(m_timeoutMs)
                         .arg(QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc)));
        else
            reason = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc)).trimmed();
        throw Failure(failurePrefix + reason);
    }

    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    const QString charset = charsetOf(t.contentType);
    response.setAnswer(int(code), t.statusLine, t.contentType, charset, decodeAnswerText(std::move(t.body), charset));
    if (code >= 500)
        throw Failure(t.statusLine);
}

} // namespace kv
