#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmor {

struct SandboxOptions {
    std::string host = "127.0.0.1"; // loopback unless asked otherwise
    int port = 0; // 0: an ephemeral port, see Sandbox::port()
    std::string certFile, keyFile; // both set: HTTPS; both empty: HTTP
    int units = 3;
    int clearances = 300;
    int cancellations = 120;
    bool ignorePeriod = false; // listings return every record, whatever the period and sent status
    std::string login = "OPERADOR";
    std::string password = "Velmor#2026";
    int tokenSeconds = 600;
    unsigned seed = 1;
    std::string baseDate; // yyyy-mm-dd of the newest record date; empty: today (local time)
    int spanDays = 60; // record dates spread over this many days up to baseDate
    size_t maxBodyBytes = 16 * 1024 * 1024; // larger request bodies get 413
};

// A misbehaviour the next answer(s) of an operation show, for client tests.
struct Fault {
    enum class Kind {
        None, // only the delay, then the real answer
        HttpError, // `status` (e.g. 500, 503) with a JSON {"detail":..} or a text/plain body
        Html, // 200, text/html page
        Empty, // 200, no body at all
        Latin1, // the real answer, declared and encoded as ISO-8859-1
        Drop, // headers promise more bytes than are sent, then the connection is closed
        Redirect, // `status` (302 or 307) to another path that serves the real answer
        RedirectLoop, // `status` to a pair of paths that redirect to each other for ever
    };
    Kind kind = Kind::None;
    int delayMs = 0; // waited before answering, whatever the kind
    int status = 0; // HttpError: the status (default 503); redirects: 302 (default) or 307
    bool textBody = false; // HttpError: text/plain instead of JSON
    bool sticky = false; // false: used once, then cleared

    static Fault delay(int ms);
    static Fault httpError(int status, bool textBody = false);
    static Fault html();
    static Fault empty();
    static Fault latin1();
    static Fault drop();
    static Fault redirect(int status = 302);
    static Fault redirectLoop(int status = 302);
    Fault& makeSticky(bool on = true)
    {
        sticky = on;
        return *this;
    }

    static bool kindFromName(const std::string& name, Kind& kind); // "delay", "error", "html", ...
    static const char* kindName(Kind kind);
};

// A request as the sandbox received it (control requests under /_sandbox/ are not recorded).
struct RecordedRequest {
    std::string method;
    std::string target; // path and query as sent
    std::string operation; // "Login", ..., or empty for an unknown path
    std::vector<std::pair<std::string, std::string>> headers; // sorted by name, case-insensitively
    std::string body; // the first 1 MiB
    size_t bodySize = 0;

    std::string header(const std::string& name) const; // first value, case-insensitive name; "" if none
    size_t headerCount(const std::string& name) const;
};

// The seven operations' names, as they appear in the paths.
const std::vector<std::string>& operationNames();

// A Velmor-compatible service on loopback: HTTP, or HTTPS with the given certificate. The
// operations live under /api/v1; faults are set here or through POST /_sandbox/fault.
class Sandbox {
public:
    explicit Sandbox(SandboxOptions options = {});
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    bool start(std::string* error = nullptr); // returns once the server accepts connections
    void stop(); // waits for the server thread; safe to call twice
    bool isRunning() const;

    int port() const;
    bool isHttps() const;
    std::string rootUrl() const; // e.g. https://127.0.0.1:PORT
    std::string baseUrl() const; // e.g. https://127.0.0.1:PORT/api/v1
    const SandboxOptions& options() const;

    // operation: one of operationNames(), or "*" for all. Replaces that operation's fault.
    // A fault on an operation wins over the "*" fault. Returns false for an unknown operation.
    bool setFault(const std::string& operation, Fault fault);
    void clearFaults();

    // Sessions.
    std::string issueToken(); // a valid token for the configured user, as a login would give
    void revokeTokens();
    void advanceClock(std::chrono::milliseconds by); // token ages are measured on this clock
    int activeTokenCount() const;

    // Records, for expectations in tests (same rules as the listings; dates yyyy-mm-dd).
    std::string baseDate() const; // newest record date
    std::string firstDate() const; // oldest record date
    std::vector<int64_t> unitIds() const;
    std::vector<int64_t> clearanceIds(bool sent, const std::string& dtIni, const std::string& dtFim) const;
    std::vector<int64_t> cancellationIds(bool sent, const std::string& dtIni, const std::string& dtFim) const;
    void resetData(); // sent flags back to their generated values

    // Traffic.
    int requestCount() const; // all recorded requests
    int requestCount(const std::string& operation) const;
    RecordedRequest lastRequest() const;
    std::vector<RecordedRequest> recentRequests() const; // the last 256, oldest first
    void clearRequests();

    class Impl;

private:
    std::unique_ptr<Impl> d;
};

// The exact body a listing of every record gives with default options but `count` records and
// `seed` (baseDate empty: today). For benchmarks of the client's pipeline.
std::string clearancesJson(int count, unsigned seed = 1, const std::string& baseDate = {});
std::string cancellationsJson(int count, unsigned seed = 1, const std::string& baseDate = {});

} // namespace velmor
