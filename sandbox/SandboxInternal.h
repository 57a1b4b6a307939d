#pragma once

// Shared by the sandbox's own sources only: the server state behind velmor::Sandbox and the small
// request and answer helpers its routes, faults and control endpoint all use.

#include "SandboxData.h"
#include "VelmorSandbox.h"

#include <httplib.h>
#include <rapidjson/fwd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace velmor {

using RecordKind = SandboxData::Kind;
using Clock = std::chrono::steady_clock;

inline constexpr char kJsonType[] = "application/json; charset=utf-8";
inline constexpr char kApiPrefix[] = "/api/v1/";
// Where a redirect fault sends the client: the same operation, served without faults.
inline constexpr char kRedirectedPrefix[] = "/_sandbox/redirected/api/v1/";
// /_sandbox/loop/<status>/a and .../b redirect to each other for ever.
inline constexpr char kLoopPrefix[] = "/_sandbox/loop/";

struct OperationInfo;

class Sandbox::Impl {
public:
    explicit Impl(SandboxOptions options);

    // Server start-up and shutdown.
    bool start(std::string* error);
    void stop();
    void waitMs(int ms); // cut short by stop()

    // Routing, bearer tokens and the traffic record.
    void handle(const httplib::Request& req, httplib::Response& res);
    void serve(const OperationInfo& op, const httplib::Request& req, httplib::Response& res);
    bool authorize(const httplib::Request& req, httplib::Response& res, std::string* token);
    void record(const httplib::Request& req, const std::string& operation);
    std::string newToken(); // caller holds m_mutex

    // One handler per operation; `token` is the caller's bearer token (empty for Login).
    void login(const httplib::Request& req, httplib::Response& res, const std::string& token);
    void listUnits(const httplib::Request& req, httplib::Response& res, const std::string& token);
    void listClearances(const httplib::Request& req, httplib::Response& res, const std::string& token);
    void listCancellations(const httplib::Request& req, httplib::Response& res, const std::string& token);
    void markClearances(const httplib::Request& req, httplib::Response& res, const std::string& token);
    void markCancellations(const httplib::Request& req, httplib::Response& res, const std::string& token);
    void logout(const httplib::Request& req, httplib::Response& res, const std::string& token);
    void listing(RecordKind kind, const httplib::Request& req, httplib::Response& res);
    void marking(RecordKind kind, const httplib::Request& req, httplib::Response& res);

    // Faults.
    bool takeFault(const std::string& operation, Fault& fault);
    void answerWithFault(const Fault& fault, const OperationInfo& op, const httplib::Request& req,
        httplib::Response& res);
    void redirectLoop(const httplib::Request& req, httplib::Response& res);

    // The control endpoint under /_sandbox/; control() returns false for a path not its own.
    bool control(const httplib::Request& req, httplib::Response& res);
    void controlState(const httplib::Request& req, httplib::Response& res);
    void controlReset(const httplib::Request& req, httplib::Response& res);
    void controlClearFaults(const httplib::Request& req, httplib::Response& res);
    void controlSetFault(const httplib::Request& req, httplib::Response& res);

    // State shared by the public API and the control endpoint; callers hold m_mutex.
    void clearRequests();

    Clock::time_point now() const { return Clock::now() + m_clockOffset; }
    std::vector<int64_t> ids(RecordKind kind, bool sent, const std::string& dtIni, const std::string& dtFim) const;

    SandboxOptions m_opts;
    std::unique_ptr<SandboxData> m_data;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_boundPort = 0;
    bool m_https = false;

    mutable std::mutex m_mutex; // everything below
    std::map<std::string, Fault> m_faults;
    std::unordered_map<std::string, Clock::time_point> m_tokens; // token -> expiry
    Clock::duration m_clockOffset { 0 };
    std::mt19937_64 m_random;
    std::deque<RecordedRequest> m_recent;
    int m_totalRequests = 0;
    std::map<std::string, int> m_perOperation;

    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    bool m_stopping = false;
};

using RouteHandler = void (Sandbox::Impl::*)(const httplib::Request&, httplib::Response&, const std::string&);

struct OperationInfo {
    const char* name;
    const char* method;
    bool needsToken;
    RouteHandler handler;
};

// The seven operations, in the order operationNames() gives them.
const std::vector<OperationInfo>& operationTable();
const OperationInfo* findOperation(std::string_view name);

// Request and answer helpers.
bool startsWith(std::string_view s, std::string_view prefix);
bool equalsNoCase(std::string_view a, std::string_view b);
std::string printable(std::string_view text); // client input echoed in an answer
void sendJson(httplib::Response& res, int status, std::string body);
void sendDetail(httplib::Response& res, int status, std::string_view message);
bool parseQuery(const std::string& target, std::multimap<std::string, std::string>& params);
bool isJsonContentType(const std::string& value);
bool parseBool(std::string_view text, bool& value);
bool parseJsonObject(const std::string& body, rapidjson::Document& doc);

} // namespace velmor
