#pragma once

#include "service/ApiSettings.h"
#include "service/RestRequest.h"
#include "service/RestResponse.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace kv {

class Utf8Check;

// Prepares the HTTP library; call once from main() before any thread starts (the client's
// constructor calls it too, which is enough when no other thread exists yet). False when the
// library refused to start; every request then fails saying so.
bool initNetwork();

// Decodes an answer body to UTF-8: the declared charset, else UTF-8; an unknown charset is
// read as UTF-8; ill-formed bytes become U+FFFD. A leading byte-order mark is dropped.
// `checked`, when given, has followed the bytes as they arrived (Utf8Check::grew).
std::string decodeAnswerText(std::string bytes, const QString& charset, const Utf8Check* checked = nullptr);

// The connection: base URL, fixed headers, time-outs and certificate trust. Executes one
// request at a time, synchronously; safe to call from a worker thread (no GUI, no signals).
// cancel() may be called from any thread while a request runs.
class RestClient {
public:
    RestClient();
    ~RestClient();
    RestClient(const RestClient&) = delete;
    RestClient& operator=(const RestClient&) = delete;

    // Takes the base URL (trailing "/" removed), the time-out, CA bundle and answer limit,
    // and the fixed header values.
    void applySettings(const ApiSettings& settings);

    const QString& baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QString& url);
    const QString& accept() const { return m_accept; }
    const QString& acceptCharset() const { return m_acceptCharset; }
    const QString& acceptEncoding() const { return m_acceptEncoding; }
    const QString& contentType() const { return m_contentType; }
    qint64 timeoutMs() const { return m_timeoutMs; }
    void setTimeoutMs(qint64 ms) { m_timeoutMs = ms > 0 ? ms : 45000; }
    // Bound on a whole transfer; 0: none.
    qint64 totalTimeoutMs() const { return m_totalTimeoutMs; }
    void setTotalTimeoutMs(qint64 ms) { m_totalTimeoutMs = ms > 0 ? ms : 0; }
    const QString& caBundle() const { return m_caBundle; }
    void setCaBundle(const QString& path) { m_caBundle = path; }
    qint64 maxAnswerBytes() const { return m_maxAnswerBytes; }
    void setMaxAnswerBytes(qint64 bytes) { m_maxAnswerBytes = bytes > 0 ? bytes : ApiSettings::defaultMaxAnswerBytes; }

    // Base URL, "/", and the resource (a leading "/" dropped), characters that may not
    // stand in a URL percent-encoded as UTF-8.
    QString urlFor(const RestRequest& request) const;

    // Sends the request and fills `response` with the answer. Throws Failure:
    //  - "REST request failed: <reason>" when no answer came (response left as it was;
    //    Failure::Kind::NoAnswer), cancellation, a header that cannot be sent, a CA bundle that
    //    cannot be used and an answer too large for memory included;
    //  - the status line when the status is 500 or more (response filled first).
    // Any other answer, 3xx and 4xx included, is no failure: no redirect is followed.
    void execute(const RestRequest& request, RestResponse& response);

    // Ends the running request within a few tens of milliseconds ("REST request failed: "
    // and the cancellation message); a request that starts later is not affected once
    // clearCancel() has run.
    void cancel();
    void clearCancel() { m_cancel.store(false); }
    // Hosts reached without a proxy: loopback (127.0.0.0/8, ::1, localhost) and the operator's
    // own no_proxy / NO_PROXY ("*" alone when either says every host).
    static QByteArray noProxyList();

    static QString cancelledMessage() { return QStringLiteral("requisição cancelada pelo operador"); }

    // Told, on the thread that runs the transfer and many times a second, how many bytes of the
    // answer have come and how many it declared (0 while unknown). It must not throw.
    using Progress = std::function<void(qint64 received, qint64 expected)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }

private:
    // What a transfer that got no answer tells the operator: a Portuguese sentence for the kind of
    // failure, with the setting to look at, and curl's own text in parentheses.
    QString transportReason(void* curl, int code, const char* curlText, bool headersEnded) const;

    // The easy handle (a CURL*), kept so that connections are reused; freed with the client.
    struct CurlEasyCleanup {
        void operator()(void* handle) const;
    };
    struct CurlMultiCleanup {
        void operator()(void* handle) const;
    };
    // Declared first, destroyed last: the multi handle holds the connection cache.
    std::unique_ptr<void, CurlMultiCleanup> m_multi;
    std::unique_ptr<void, CurlEasyCleanup> m_curl;
    std::atomic<bool> m_cancel { false };
    QString m_baseUrl;
    QString m_accept;
    QString m_acceptCharset;
    QString m_acceptEncoding;
    QString m_contentType;
    qint64 m_timeoutMs = 45000;
    qint64 m_totalTimeoutMs = 600000;
    QString m_caBundle;
    qint64 m_maxAnswerBytes = ApiSettings::defaultMaxAnswerBytes;
    Progress m_progress;
};

} // namespace kv
