#include "service/RestClient.h"

#include "AppInfo.h"

#include "service/Failure.h"
#include "service/FaultAhead.h"
#include "service/Utf8.h"

#include <QStringDecoder>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>
#include <stdexcept>

namespace kv {

namespace {
CURLcode networkInit = CURLE_FAILED_INIT;
}

bool initNetwork()
{
    static std::once_flag once;
    std::call_once(once, [] { networkInit = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return networkInit == CURLE_OK;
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
    QString location; // the answer's Location header, shown for a redirect that is not followed
    qint64 limit = 0;
    bool tooLarge = false;
    bool headersEnded = false; // the blank line after the final answer's headers has arrived
    const std::atomic<bool>* cancel = nullptr;
    bool cancelled = false;
    const RestClient::Progress* progress = nullptr;
    // An exception raised inside a callback: it must not cross curl, so the callback ends the
    // transfer and the exception is raised again once curl has returned.
    std::exception_ptr error;
    qint64 declaredLength = -1; // Content-Length of the answer, when it gave one
    // The answer's UTF-8, checked as it arrives.
    Utf8Check bodyCheck;
    // Faults the answer's buffer in from its far end while the answer fills it from the front.
    // Last: stopped before the rest goes.
    FaultAhead bodyPages;
};

size_t onHeaderLine(Transfer* t, char* data, size_t n)
{
    QByteArray line(data, qsizetype(n));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // The status line is kept as text to be shown; no decision is taken on it (the status code
    // comes from curl, which has parsed it already).
    if (line.startsWith("HTTP/")) {
        // A new answer begins (after an interim 1xx): forget the last one's.
        t->statusLine = QString::fromLatin1(line);
        t->contentType.clear();
        t->location.clear();
        t->body.clear();
        t->bodyCheck.reset();
        t->declaredLength = -1;
        t->headersEnded = false;
    } else if (line.isEmpty()) {
        t->headersEnded = true;
    } else if (line.size() > 13 && qstrnicmp(line.constData(), "content-type:", 13) == 0) {
        t->contentType = QString::fromLatin1(line.mid(13).trimmed());
    } else if (line.size() > 9 && qstrnicmp(line.constData(), "location:", 9) == 0) {
        t->location = QString::fromLatin1(line.mid(9).trimmed());
    }
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) noexcept
{
    auto* t = static_cast<Transfer*>(user);
    try {
        return onHeaderLine(t, data, size * count);
    } catch (...) {
        // Nothing may cross back through curl's C frames: kept, and raised once curl returns.
        t->error = std::current_exception();
        return 0; // ends the transfer
    }
}

size_t onBodyPiece(Transfer* t, char* data, size_t n)
{
    if (qint64(t->body.size() + n) > t->limit) {
        t->tooLarge = true;
        return 0; // ends the transfer with a write error
    }
    if (t->body.empty()) {
        // Big answers arrive in small pieces; one allocation spares the regrowth copies.
        curl_off_t length = -1;
        if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0) {
            t->declaredLength = qint64(length);
            const FaultAheadScope ahead(&t->bodyPages);
            t->body.reserve(std::size_t(std::min<qint64>(length, t->limit)));
        }
    }
    // The buffer grows towards the limit and never past it: doubling from just under the
    // limit would hold twice the largest answer the settings allow.
    const std::size_t need = t->body.size() + n;
    if (need > t->body.capacity()) {
        constexpr std::size_t least = std::size_t(64) << 10;
        const std::size_t cap = std::max({ need, t->body.capacity() * 2, least });
        t->bodyPages.stop(); // the block it works on is about to go
        t->body.reserve(std::min(cap, std::max(need, std::size_t(t->limit))));
    }
    t->body.append(data, n);
    t->bodyCheck.grew(t->body);
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) noexcept
{
    auto* t = static_cast<Transfer*>(user);
    try {
        return onBodyPiece(t, data, size * count);
    } catch (...) {
        // Nothing may cross back through curl's C frames: kept, and raised once curl returns.
        t->error = std::current_exception();
        return 0; // ends the transfer with a write error
    }
}

// Called by curl many times a second while a transfer runs: a non-zero return aborts it.
int onProgress(void* user, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t) noexcept
{
    auto* t = static_cast<Transfer*>(user);
    if (t->cancel && t->cancel->load(std::memory_order_relaxed)) {
        t->cancelled = true;
        return 1;
    }
    if (t->progress && *t->progress)
        (*t->progress)(qint64(received), qint64(expected));
    return 0;
}

// Every option that bears on trust, limits or the end of a transfer is checked: a library
// that silently refused one would talk to the wrong peer, trust too much or wait for ever.
template <typename T> void setOption(CURL* curl, CURLoption option, const char* name, T value)
{
    const CURLcode rc = curl_easy_setopt(curl, option, value);
    if (rc != CURLE_OK)
        throw Failure(QStringLiteral("REST request failed: a biblioteca HTTP recusou a opção %1 (%2)")
                          .arg(QString::fromLatin1(name), QString::fromUtf8(curl_easy_strerror(rc))),
            Failure::Kind::NoAnswer);
}
#define KV_SETOPT(curl, option, value) setOption(curl, option, #option, value)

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

// curl takes CURLOPT_NOPROXY in place of the environment's list, so the two are joined.
QByteArray RestClient::noProxyList()
{
    QByteArray list = "127.0.0.0/8,::1,localhost";
    for (const char* name : { "no_proxy", "NO_PROXY" }) {
        const QByteArray value = qgetenv(name).trimmed();
        if (value == "*")
            return value; // no proxy for any host; curl reads "*" only as the whole list
        if (!value.isEmpty())
            list += ',' + value;
    }
    return list;
}

std::string decodeAnswerText(std::string bytes, const QString& declared, const Utf8Check* checked)
{
    // Whether the bytes are well-formed is the same with or without a byte-order mark.
    const bool checkedValid = checked && checked->valid(bytes);
    // A leading UTF-8 byte-order mark is skipped (RFC 8259) and, as in any browser, names the
    // encoding whatever the header declares.
    const bool marked = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (marked)
        bytes.erase(0, 3);
    const QString cs = declared.trimmed().toLower();
    const bool utf8 = marked || cs.isEmpty() || cs == u"utf-8" || cs == u"utf8" || cs == u"us-ascii" || cs == u"ascii";
    if (!utf8) {
        QStringDecoder decoder(cs.toLatin1().constData());
        if (decoder.isValid()) {
            // A piece at a time: Qt ends the process when one of its own allocations fails, so
            // no QString as large as the answer is made.
            constexpr std::size_t piece = std::size_t(1) << 20;
            std::string out;
            out.reserve(bytes.size() + bytes.size() / 2);
            for (std::size_t at = 0; at < bytes.size(); at += piece) {
                const std::size_t n = std::min(piece, bytes.size() - at);
                const QByteArray u = QString(decoder.decode(QByteArrayView(bytes.data() + at, qsizetype(n)))).toUtf8();
                out.append(u.constData(), std::size_t(u.size()));
            }
            return out;
        }
        // An unknown charset: read the bytes as UTF-8 rather than refuse the answer.
    }
    if (checked ? checkedValid : isValidUtf8(bytes))
        return bytes;
    return repairUtf8(bytes);
}

QString RestClient::transportReason(void* handle, int code, const char* curlText, bool headersEnded) const
{
    CURL* curl = static_cast<CURL*>(handle);
    const QString text = QString::fromUtf8(curlText).trimmed();
    // curl's own words follow in parentheses, for support.
    const QString detail = text.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(text);
    const QUrl url(m_baseUrl);
    const bool https = url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    const QString address = QStringLiteral("%1:%2").arg(url.host()).arg(url.port(https ? 443 : 80));
    switch (code) {
    case CURLE_FILESIZE_EXCEEDED:
        return QStringLiteral("a resposta passa do limite de %1 bytes (max_answer_bytes nas configurações)")
            .arg(m_maxAnswerBytes);
    case CURLE_OUT_OF_MEMORY:
        // curl refuses a header line longer than it can hold with this code and no text of its own.
        if (!headersEnded)
            return QStringLiteral("uma linha de cabeçalho da resposta é longa demais (mais de %1 KiB)")
                .arg(CURL_MAX_HTTP_HEADER / 1024);
        return QStringLiteral("memória insuficiente") + detail;
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("o nome \"%1\" não foi encontrado; verifique o base_url nas configurações")
                   .arg(url.host())
            + detail;
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("não foi possível conectar a %1; o serviço está fora do ar ou o endereço está errado")
                   .arg(address)
            + detail;
    case CURLE_OPERATION_TIMEDOUT:
        if (text.startsWith(u"Operation too slow"))
            return QStringLiteral("tempo de leitura esgotado: nada recebido em %1 ms (timeout_ms nas configurações)")
                       .arg(m_timeoutMs)
                + detail;
        if (m_totalTimeoutMs > 0 && text.startsWith(u"Operation timed out"))
            return QStringLiteral("a transferência passou do tempo total de %1 ms (total_timeout_ms nas configurações)")
                       .arg(m_totalTimeoutMs)
                + detail;
        return QStringLiteral("tempo de conexão esgotado: %1 não respondeu em %2 ms (timeout_ms nas configurações)")
                   .arg(address)
                   .arg(m_timeoutMs)
            + detail;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CERTPROBLEM:
        return QStringLiteral("o certificado do serviço não foi aceito; verifique o ca_bundle nas configurações")
            + detail;
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("a conexão segura (TLS) com %1 falhou").arg(address) + detail;
    case CURLE_GOT_NOTHING:
        return QStringLiteral("o serviço fechou a conexão sem responder") + detail;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("a conexão terminou antes do fim da resposta") + detail;
    default:
        break;
    }
    (void)curl;
    return QStringLiteral("a resposta do serviço não pôde ser lida") + detail;
}

RestClient::RestClient()
{
    if (initNetwork())
        m_multi.reset(curl_multi_init());
    applySettings(ApiSettings());
}

RestClient::~RestClient() = default;

void RestClient::CurlEasyCleanup::operator()(void* handle) const { curl_easy_cleanup(handle); }
void RestClient::CurlMultiCleanup::operator()(void* handle) const { curl_multi_cleanup(handle); }

void RestClient::cancel()
{
    m_cancel.store(true);
    // Wakes the transfer's wait at once instead of at its next poll.
    if (m_multi)
        curl_multi_wakeup(m_multi.get());
}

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
    setTotalTimeoutMs(s.totalTimeoutMs);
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
    if (!initNetwork() || !m_multi)
        throw Failure(failurePrefix
                + QStringLiteral("a biblioteca HTTP não pôde ser iniciada (%1)")
                      .arg(QString::fromUtf8(curl_easy_strerror(networkInit))),
            Failure::Kind::NoAnswer);
    if (!m_curl) {
        m_curl.reset(curl_easy_init());
        if (!m_curl)
            throw Failure(failurePrefix + QStringLiteral("the HTTP library could not start"), Failure::Kind::NoAnswer);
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
                    + QStringLiteral("o cabeçalho \"%1\" contém quebra de linha ou caractere de controle; nada foi "
                                     "enviado")
                          .arg(p.name),
                Failure::Kind::NoAnswer);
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

    // A configured bundle is the whole of what is trusted: one that cannot be used refuses the
    // request rather than fall back to the system store. The bytes checked are the bytes used.
    QByteArray caPem;
    if (!m_caBundle.isEmpty())
        if (const QString problem = ApiSettings::caBundleProblem(m_caBundle, &caPem); !problem.isEmpty())
            throw Failure(failurePrefix + problem + QStringLiteral("; verifique o ca_bundle nas configurações"),
                Failure::Kind::NoAnswer);

    Transfer t;
    t.curl = curl;
    t.limit = m_maxAnswerBytes;
    t.cancel = &m_cancel;
    t.progress = &m_progress;
    char errbuf[CURL_ERROR_SIZE] = {};
    const long timeoutSeconds = long(std::max<qint64>(1, (m_timeoutMs + 999) / 1000));
    const bool plainHttp = ApiSettings::isPlainHttp(m_baseUrl);
    const QByteArray noProxy = noProxyList();

    KV_SETOPT(curl, CURLOPT_URL, url.constData());
    KV_SETOPT(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    KV_SETOPT(curl, CURLOPT_NOSIGNAL, 1L);
    // A cancel or a close must not wait for a name lookup that hangs: the resolver's thread is
    // left to finish on its own.
    KV_SETOPT(curl, CURLOPT_QUICK_EXIT, 1L);
    KV_SETOPT(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)); // keeps the reason phrase
    KV_SETOPT(curl, CURLOPT_ERRORBUFFER, errbuf);
    KV_SETOPT(curl, CURLOPT_USERAGENT, app::userAgent);
    KV_SETOPT(curl, CURLOPT_HTTPHEADER, headers.list);
    // Requests go to the configured service only: a redirect is an answer like any other, and
    // neither the password nor the token is ever sent on to where it points.
    KV_SETOPT(curl, CURLOPT_FOLLOWLOCATION, 0L);
    KV_SETOPT(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_timeoutMs));
    // Read time-out: nothing at all received over the whole span (less than 1 byte a second).
    // A live answer, however slow, is waited for; the whole-transfer bound still ends it.
    KV_SETOPT(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    KV_SETOPT(curl, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
    KV_SETOPT(curl, CURLOPT_TIMEOUT_MS, long(m_totalTimeoutMs));
    KV_SETOPT(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    KV_SETOPT(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    KV_SETOPT(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (!caPem.isEmpty()) {
        // The bundle replaces the system store: neither the default CA file nor the CA folder is
        // searched.
        curl_blob blob { caPem.data(), std::size_t(caPem.size()), CURL_BLOB_COPY };
        KV_SETOPT(curl, CURLOPT_CAINFO_BLOB, &blob);
        KV_SETOPT(curl, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
        KV_SETOPT(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    // The operator's proxy (from the environment) serves https. Loopback never goes through it,
    // nor does plain http, whose password and token would otherwise cross one more hop in clear.
    if (plainHttp)
        KV_SETOPT(curl, CURLOPT_PROXY, "");
    KV_SETOPT(curl, CURLOPT_NOPROXY, noProxy.constData());
    KV_SETOPT(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_maxAnswerBytes));
    KV_SETOPT(curl, CURLOPT_HEADERFUNCTION, onHeader);
    KV_SETOPT(curl, CURLOPT_HEADERDATA, &t);
    KV_SETOPT(curl, CURLOPT_WRITEFUNCTION, onBody);
    KV_SETOPT(curl, CURLOPT_WRITEDATA, &t);
    KV_SETOPT(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    KV_SETOPT(curl, CURLOPT_XFERINFODATA, &t);
    KV_SETOPT(curl, CURLOPT_NOPROGRESS, 0L);

    switch (request.method()) {
    case RestMethod::Get:
        KV_SETOPT(curl, CURLOPT_HTTPGET, 1L);
        break;
    case RestMethod::Post:
    case RestMethod::Put:
        KV_SETOPT(curl, CURLOPT_POST, 1L);
        KV_SETOPT(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        KV_SETOPT(curl, CURLOPT_POSTFIELDS, body.constData());
        if (request.method() == RestMethod::Put)
            KV_SETOPT(curl, CURLOPT_CUSTOMREQUEST, "PUT");
        break;
    }

    // The transfer runs on our own wait loop rather than curl_easy_perform, so that a cancel
    // ends it within one short poll whatever the peer does.
    CURLM* multi = m_multi.get();
    CURLcode rc = CURLE_OK;
    if (const CURLMcode added = curl_multi_add_handle(multi, curl); added != CURLM_OK)
        throw Failure(failurePrefix + QString::fromUtf8(curl_multi_strerror(added)), Failure::Kind::NoAnswer);
    bool done = false;
    while (!done) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) {
                rc = msg->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (mc == CURLM_OK && m_cancel.load()) {
            t.cancelled = true;
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (mc == CURLM_OK)
            mc = curl_multi_poll(multi, nullptr, 0, 50, nullptr);
        if (mc != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            std::snprintf(errbuf, sizeof errbuf, "%s", curl_multi_strerror(mc));
            break;
        }
    }
    curl_multi_remove_handle(multi, curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    t.bodyPages.stop(); // the answer is all in: what is left of its buffer is faulted in already
    if (t.cancelled || (rc != CURLE_OK && m_cancel.load()))
        throw Failure(failurePrefix + cancelledMessage(), Failure::Kind::NoAnswer);
    if (t.error) {
        // What a callback could not do (an answer too large for memory, in practice) ends the
        // request as one without an answer.
        const Failure failure = failureFrom(t.error, std::max<qint64>(t.declaredLength, qint64(t.body.size())));
        throw Failure(failurePrefix + failure.message(), Failure::Kind::NoAnswer);
    }
    if (t.tooLarge)
        rc = CURLE_FILESIZE_EXCEEDED;
    if (rc != CURLE_OK)
        throw Failure(failurePrefix + transportReason(curl, int(rc), errbuf, t.headersEnded), Failure::Kind::NoAnswer);

    // Every decision on the status takes curl's own code; the status line is only shown.
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    const qint64 received = qint64(t.body.size());
    try {
        const QString charset = charsetOf(t.contentType);
        RestResponse answer;
        // What decodeAnswerText gives is valid UTF-8 (checked, repaired or converted).
        answer.setAnswer(
            int(code), t.statusLine, t.contentType, charset, decodeAnswerText(std::move(t.body), charset, &t.bodyCheck), true);
        answer.setLocation(t.location);
        response = std::move(answer);
    } catch (...) {
        // The answer arrived but could not be taken in: the response keeps the previous one.
        throw Failure(failurePrefix + failureFrom(std::current_exception(), received).message(),
            Failure::Kind::NoAnswer);
    }
    if (code >= 500)
        throw Failure(t.statusLine);
}

} // namespace kv
