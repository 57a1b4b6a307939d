#pragma once

#include <QString>
#include <QStringList>

namespace kv {

// The connection settings and the start-up defaults, read from an INI file.
//
// File: <config dir>/korvantide/korvantide.ini, group [service]:
//   base_url          the service's base URL, http or https with a host, no user info; plain
//                     http only to a loopback host unless allow_plain_http is true
//                     (default https://127.0.0.1:8443/api/v1)
//   allow_plain_http  true lets base_url use plain http to any host (default false)
//   default_login     put into the login page by the reset (default empty)
//   default_password  put into the password edit by the reset (default empty; there are no
//                     built-in credentials)
//   dev_workstation   the computer name on which the reset logs in by itself (default empty)
//   ca_bundle         PEM file of the CAs to trust, in place of the system CA store (default
//                     empty: the system CA store); one that cannot be used refuses every request
//   timeout_ms        connect and read time-out in milliseconds, 100 to 3600000 (default 45000)
//   total_timeout_ms  bound on a whole transfer in milliseconds, 1000 to 86400000, 0 for none
//                     (default 600000)
//   max_answer_bytes  larger answers are refused as a transport failure, 1 to 640 MiB
//                     (default 512 MiB)
struct ApiSettings {
    QString baseUrl = defaultBaseUrl();
    QString defaultLogin;
    QString defaultPassword;
    QString devWorkstation;
    QString caBundle;
    bool allowPlainHttp = false;
    qint64 timeoutMs = 45000;
    qint64 totalTimeoutMs = 600000;
    qint64 maxAnswerBytes = defaultMaxAnswerBytes;

    static constexpr qint64 minTimeoutMs = 100;
    static constexpr qint64 maxTimeoutMs = 3600000;
    static constexpr qint64 minTotalTimeoutMs = 1000;
    static constexpr qint64 maxTotalTimeoutMs = 86400000;
    // The costliest shapes (nested empty arrays, deep nesting) take about 10 times their size in
    // memory while they are shown (bench_shapes): 640 MiB of answer still fits an office
    // computer of 8 GiB.
    static constexpr qint64 defaultMaxAnswerBytes = qint64(512) << 20;
    static constexpr qint64 maxMaxAnswerBytes = qint64(640) << 20;
    // The settings file is a few lines; anything larger is no settings file.
    static constexpr qint64 maxFileBytes = qint64(1) << 20;
    static constexpr qint64 maxCaBundleBytes = qint64(16) << 20;

    static QString defaultBaseUrl() { return QStringLiteral("https://127.0.0.1:8443/api/v1"); }
    static QString defaultFilePath();

    // Header values fixed by the product.
    static QString clientAccept() { return QStringLiteral("application/json, text/plain; q=0.9, text/html;q=0.8"); }
    static QString requestAccept() { return QStringLiteral("application/json, text/plain; q=0.9, text/html;q=0.8,"); }
    static QString acceptCharset() { return QStringLiteral("UTF-8, *;q=0.8"); }
    static QString acceptEncoding() { return QStringLiteral("identity"); }
    static QString contentType() { return QStringLiteral("application/json"); }

    // Reads the file (a missing file gives the defaults). Every bad value falls back to its
    // default and adds a line to `errors` saying what was wrong; warnings (plain http in use, a
    // password in a file others can read) are added there too. All lines are in Portuguese.
    static ApiSettings read(const QString& iniPath, QStringList& errors);
    static ApiSettings read(QStringList& errors) { return read(defaultFilePath(), errors); }

    // An error text for a base URL that is not http(s) with a host, carries user info, a query
    // or a fragment, or uses plain http to a host other than loopback while that is not
    // allowed; empty when it is fine.
    static QString checkBaseUrl(const QString& url, bool allowPlainHttp = false);
    // Why the CA bundle at `path` cannot be used (missing, not a regular file, too large, no
    // certificate in it), in Portuguese; empty when it can. Its bytes go to `pem`.
    static QString caBundleProblem(const QString& path, QByteArray* pem = nullptr);
    // True for plain http (no TLS).
    static bool isPlainHttp(const QString& url);
    // True for localhost and the loopback addresses (127.0.0.0/8, ::1).
    static bool isLoopbackHost(const QString& host);
};

} // namespace kv
