#include "VelmorSandbox.h"

#include "CivilDate.h"
#include "JsonOut.h"
#include "SandboxData.h"

#include <httplib.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

namespace velmor {

using Kind = SandboxData::Kind;
using Clock = std::chrono::steady_clock;

namespace {

    const char* const kJsonType = "application/json; charset=utf-8";
    const char* const kApiPrefix = "/api/v1/";
    const char* const kRedirectedPrefix = "/_sandbox/redirected/api/v1/";
    const char* const kLoopPrefix = "/_sandbox/loop/";
    constexpr size_t kRecordedBodyBytes = 1 << 20;
    constexpr size_t kRecentRequests = 256;

    struct OperationInfo {
        const char* name;
        const char* method;
    };
    const OperationInfo kOperations[] = { { "Login", "POST" }, { "ListarUnidades", "GET" },
        { "ListarLiberacoes", "GET" }, { "ListarCancelamentos", "GET" }, { "MarcarLiberacoes", "PUT" },
        { "MarcarCancelamentos", "PUT" }, { "Logout", "POST" } };

    const OperationInfo* findOperation(std::string_view name)
    {
        for (const auto& op : kOperations)
            if (name == op.name)
                return &op;
        return nullptr;
    }

    bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

    char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

    bool equalsNoCase(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (lower(a[i]) != lower(b[i]))
                return false;
        return true;
    }

    // Echoing client input inside a JSON answer: printable ASCII only, and not too much of it.
    std::string printable(std::string_view text)
    {
        std::string out;
        for (char c : text.substr(0, 64))
            out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
        if (text.size() > 64)
            out += "...";
        return out;
    }

    void sendJson(httplib::Response& res, int status, std::string body)
    {
        res.status = status;
        res.body = std::move(body);
        res.set_header("Content-Type", kJsonType);
    }

    void sendDetail(httplib::Response& res, int status, std::string_view message)
    {
        sendJson(res, status, detailJson(message));
    }

    int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        c = lower(c);
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    bool percentDecode(std::string_view in, std::string& out)
    {
        out.clear();
        for (size_t i = 0; i < in.size(); ++i) {
            if (in[i] == '%') {
                if (i + 2 >= in.size())
                    return false;
                const int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
                if (hi < 0 || lo < 0)
                    return false;
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
            } else {
                out.push_back(in[i] == '+' ? ' ' : in[i]);
            }
        }
        return true;
    }

    // The query of the raw target, split on '&' with empty parts skipped: the cancellations
    // listing is asked for as "?&enviados=...".
    bool parseQuery(const std::string& target, std::multimap<std::string, std::string>& params)
    {
        const size_t q = target.find('?');
        if (q == std::string::npos)
            return true;
        std::string_view rest(target);
        rest.remove_prefix(q + 1);
        while (!rest.empty()) {
            const size_t amp = rest.find('&');
            const std::string_view part = rest.substr(0, amp);
            rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
            if (part.empty())
                continue;
            const size_t eq = part.find('=');
            std::string key, value;
            if (!percentDecode(part.substr(0, eq), key))
                return false;
            if (eq != std::string_view::npos && !percentDecode(part.substr(eq + 1), value))
                return false;
            params.emplace(std::move(key), std::move(value));
        }
        return true;
    }

    bool isJsonContentType(const std::string& value)
    {
        std::string_view v(value);
        const size_t semi = v.find(';');
        v = v.substr(0, semi);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
            v.remove_suffix(1);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
            v.remove_prefix(1);
        return equalsNoCase(v, "application/json");
    }

    bool parseBool(std::string_view text, bool& value)
    {
        if (text == "true" || text == "1") {
            value = true;
            return true;
        }
        if (text == "false" || text == "0") {
            value = false;
            return true;
        }
        return false;
    }

    const char* reasonPhrase(int status)
    {
        switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return status < 500 ? "Client Error" : "Server Error";
        }
    }

    const char* const kHtmlPage = "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                                  "<title>Serviço em manutenção</title></head>\n<body><h1>Serviço em "
                                  "manutenção</h1><p>O portal Velmor está temporariamente indisponível. "
                                  "Tente novamente mais tarde.</p></body></html>\n";

} // namespace

// ----- Fault ---------------------------------------------------------------------------------

Fault Fault::delay(int ms)
{
    Fault f;
    f.delayMs = ms;
    return f;
}

Fault Fault::httpError(int status, bool textBody)
{
    Fault f;
    f.kind = Kind::HttpError;
    f.status = status;
    f.textBody = textBody;
    return f;
}

Fault Fault::html()
{
    Fault f;
    f.kind = Kind::Html;
    return f;
}

Fault Fault::empty()
{
    Fault f;
    f.kind = Kind::Empty;
    return f;
}

Fault Fault::latin1()
{
    Fault f;
    f.kind = Kind::Latin1;
    return f;
}

Fault Fault::drop()
{
    Fault f;
    f.kind = Kind::Drop;
    return f;
}

Fault Fault::redirect(int status)
{
    Fault f;
    f.kind = Kind::Redirect;
    f.status = status;
    return f;
}

Fault Fault::redirectLoop(int status)
{
    Fault f;
    f.kind = Kind::RedirectLoop;
    f.status = status;
    return f;
}

namespace {
    struct KindName {
        Fault::Kind kind;
        const char* name;
    };
    const KindName kKindNames[] = { { Fault::Kind::None, "delay" }, { Fault::Kind::HttpError, "error" },
        { Fault::Kind::Html, "html" }, { Fault::Kind::Empty, "empty" }, { Fault::Kind::Latin1, "latin1" },
        { Fault::Kind::Drop, "drop" }, { Fault::Kind::Redirect, "redirect" },
        { Fault::Kind::RedirectLoop, "redirect_loop" } };
}

bool Fault::kindFromName(const std::string& name, Kind& kind)
{
    for (const auto& k : kKindNames) {
        if (name == k.name) {
            kind = k.kind;
            return true;
        }
    }
    if (name == "none") {
        kind = Kind::None;
        return true;
    }
    return false;
}

const char* Fault::kindName(Kind kind)
{
    for (const auto& k : kKindNames)
        if (k.kind == kind)
            return k.name;
    return "?";
}

// ----- RecordedRequest -----------------------------------------------------------------------

std::string RecordedRequest::header(const std::string& name) const
{
    for (const auto& h : headers)
        if (equalsNoCase(h.first, name))
            return h.second;
    return {};
}

size_t RecordedRequest::headerCount(const std::string& name) const
{
    return static_cast<size_t>(
        std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return equalsNoCase(h.first, name); }));
}

const std::vector<std::string>& operationNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const auto& op : kOperations)
            v.emplace_back(op.name);
        return v;
    }();
    return names;
}

// ----- Sandbox::Impl -------------------------------------------------------------------------

class Sandbox::Impl {
public:
    explicit Impl(SandboxOptions o)
        : opts(std::move(o))
    {
        std::random_device device;
        random.seed((static_cast<uint64_t>(device()) << 32) ^ device());
    }

    bool start(std::string* error);
    void stop();

    void handle(const httplib::Request& req, httplib::Response& res);
    void control(const httplib::Request& req, httplib::Response& res);
    void serve(const OperationInfo& op, const httplib::Request& req, httplib::Response& res);
    bool authorize(const httplib::Request& req, httplib::Response& res, std::string* token = nullptr);
    void login(const httplib::Request& req, httplib::Response& res);
    void listing(Kind kind, const httplib::Request& req, httplib::Response& res);
    void marking(Kind kind, const httplib::Request& req, httplib::Response& res);
    void record(const httplib::Request& req, const std::string& operation);
    bool takeFault(const std::string& operation, Fault& fault);
    void waitMs(int ms);

    Clock::time_point now() const { return Clock::now() + clockOffset; }
    std::string newToken();
    std::vector<int64_t> ids(Kind kind, bool sent, const std::string& dtIni, const std::string& dtFim) const;

    SandboxOptions opts;
    std::unique_ptr<SandboxData> data;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int boundPort = 0;
    bool https = false;

    mutable std::mutex mutex; // everything below
    std::map<std::string, Fault> faults;
    std::unordered_map<std::string, Clock::time_point> tokens; // token -> expiry
    Clock::duration clockOffset { 0 };
    std::mt19937_64 random;
    std::deque<RecordedRequest> recent;
    int totalRequests = 0;
    std::map<std::string, int> perOperation;

    std::mutex stopMutex;
    std::condition_variable stopCv;
    bool stopping = false;
};

bool Sandbox::Impl::start(std::string* error)
{
    auto fail = [&](std::string message) {
        if (error)
            *error = std::move(message);
        server.reset();
        return false;
    };
    if (server)
        return fail("the sandbox is already running");

    int baseDay = CivilDate::today();
    if (!opts.baseDate.empty() && !CivilDate::parseIso(opts.baseDate, baseDay))
        return fail("base date is not a yyyy-mm-dd date: " + opts.baseDate);
    if (opts.units < 0 || opts.clearances < 0 || opts.cancellations < 0 || opts.spanDays < 1
        || opts.tokenSeconds < 0)
        return fail("counts, token seconds and span days must not be negative (span at least 1)");
    if (opts.certFile.empty() != opts.keyFile.empty())
        return fail("HTTPS needs both a certificate file and a key file");

    SandboxData::Options dataOptions;
    dataOptions.units = opts.units;
    dataOptions.clearances = opts.clearances;
    dataOptions.cancellations = opts.cancellations;
    dataOptions.seed = opts.seed;
    dataOptions.baseDay = baseDay;
    dataOptions.spanDays = opts.spanDays;
    data = std::make_unique<SandboxData>(dataOptions);

    https = !opts.certFile.empty();
    if (https) {
        for (const std::string* file : { &opts.certFile, &opts.keyFile }) {
            if (!std::ifstream(*file).good())
                return fail("cannot read " + *file);
        }
        server = std::make_unique<httplib::SSLServer>(opts.certFile.c_str(), opts.keyFile.c_str());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    if (!server->is_valid())
        return fail("the certificate or key cannot be used (" + opts.certFile + ", " + opts.keyFile + ")");

    server->set_payload_max_length(opts.maxBodyBytes);
    server->set_keep_alive_timeout(2);
    server->set_tcp_nodelay(true);
    // httplib's default also sets SO_REUSEPORT, which would let a second sandbox share a busy
    // port and take half its connections; a taken port must be an error instead.
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const httplib::Server::Handler handler
        = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server->Get(".*", handler);
    server->Delete(".*", handler);
    server->Options(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Patch(".*", handler);
    // Body framing is settled before httplib reads anything: it would read a body without
    // Content-Length until the peer closes (a body-less POST waits for its read timeout), and it
    // puts no limit on chunked or compressed bodies. Refused requests close the connection,
    // since an unread body still sits in it.
    server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        auto refuse = [&](int status, std::string_view message) {
            res.set_header("Connection", "close");
            sendDetail(res, status, message);
            return httplib::Server::HandlerResponse::Handled;
        };
        if (req.has_header("Transfer-Encoding"))
            return refuse(411, "Corpo em partes (chunked) não aceito: envie Content-Length.");
        const std::string encoding = req.get_header_value("Content-Encoding");
        if (!encoding.empty() && !equalsNoCase(encoding, "identity"))
            return refuse(415, "Content-Encoding não aceito: envie o corpo sem compressão.");
        if (req.get_header_value_count("Content-Length") > 1)
            return refuse(400, "Content-Length repetido.");
        const std::string length = req.get_header_value("Content-Length");
        if (length.empty()) {
            // No length means no body; answer now instead of letting httplib wait for one.
            if (req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "DELETE") {
                handle(req, res);
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        }
        if (length.size() > 19 || length.find_first_not_of("0123456789") != std::string::npos)
            return refuse(400, "Content-Length inválido.");
        if (std::stoull(length) > opts.maxBodyBytes)
            return refuse(413, "Corpo da requisição grande demais.");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Answers that httplib makes on its own (bad request line, body too large, no route) still
    // carry the service's {"detail":...} shape.
    server->set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty() || res.content_provider_)
            return httplib::Server::HandlerResponse::Unhandled;
        const char* message = res.status == 404 ? "Not Found"
            : res.status == 413                 ? "Corpo da requisição grande demais"
            : res.status == 414                 ? "URI grande demais"
                                                : "Requisição inválida";
        sendDetail(res, res.status, message);
        return httplib::Server::HandlerResponse::Handled;
    }));
    server->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "erro interno";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        sendDetail(res, 500, "Erro interno do servidor: " + printable(what));
    });

    if (opts.port == 0) {
        boundPort = server->bind_to_any_port(opts.host);
    } else {
        boundPort = server->bind_to_port(opts.host, opts.port) ? opts.port : -1;
    }
    if (boundPort <= 0)
        return fail("cannot listen on " + opts.host + ":" + std::to_string(opts.port));

    {
        std::lock_guard lock(stopMutex);
        stopping = false;
    }
    httplib::Server* s = server.get();
    thread = std::thread([s] { s->listen_after_bind(); });
    for (int i = 0; i < 5000 && !server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!server->is_running()) {
        server->stop();
        thread.join();
        return fail("the server did not start listening");
    }
    return true;
}

void Sandbox::Impl::stop()
{
    if (!server)
        return;
    {
        std::lock_guard lock(stopMutex);
        stopping = true;
    }
    stopCv.notify_all();
    server->stop();
    if (thread.joinable())
        thread.join();
    server.reset();
}

void Sandbox::Impl::waitMs(int ms)
{
    std::unique_lock lock(stopMutex);
    stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
}

std::string Sandbox::Impl::newToken()
{
    static const char hex[] = "0123456789abcdef";
    std::string token;
    token.reserve(48);
    for (int i = 0; i < 3; ++i) {
        uint64_t v = random();
        for (int k = 0; k < 16; ++k, v >>= 4)
            token.push_back(hex[v & 15]);
    }
    tokens[token] = now() + std::chrono::seconds(opts.tokenSeconds);
    return token;
}

void Sandbox::Impl::record(const httplib::Request& req, const std::string& operation)
{
    RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    r.operation = operation;
    for (const auto& h : req.headers) {
        // httplib files the peer's addresses among the headers; they were never on the wire.
        if (h.first == "REMOTE_ADDR" || h.first == "REMOTE_PORT" || h.first == "LOCAL_ADDR"
            || h.first == "LOCAL_PORT")
            continue;
        r.headers.emplace_back(h.first, h.second);
    }
    r.bodySize = req.body.size();
    r.body = req.body.substr(0, kRecordedBodyBytes);
    std::lock_guard lock(mutex);
    ++totalRequests;
    ++perOperation[operation];
    recent.push_back(std::move(r));
    while (recent.size() > kRecentRequests)
        recent.pop_front();
}

bool Sandbox::Impl::takeFault(const std::string& operation, Fault& fault)
{
    std::lock_guard lock(mutex);
    auto it = faults.find(operation);
    if (it == faults.end())
        it = faults.find("*");
    if (it == faults.end())
        return false;
    fault = it->second;
    if (!fault.sticky)
        faults.erase(it);
    return true;
}

void Sandbox::Impl::handle(const httplib::Request& req, httplib::Response& res)
{
    const std::string& path = req.path;
    if (path == "/_sandbox/fault" || path == "/_sandbox/reset" || path == "/_sandbox/state") {
        control(req, res);
        return;
    }

    std::string_view name;
    bool faultsApply = false;
    if (startsWith(path, kApiPrefix)) {
        name = std::string_view(path).substr(std::string_view(kApiPrefix).size());
        faultsApply = true;
    } else if (startsWith(path, kRedirectedPrefix)) {
        name = std::string_view(path).substr(std::string_view(kRedirectedPrefix).size());
    } else if (startsWith(path, kLoopPrefix)) {
        record(req, {});
        // /_sandbox/loop/<status>/a <-> /_sandbox/loop/<status>/b
        const std::string rest = path.substr(std::string_view(kLoopPrefix).size());
        const int status = startsWith(rest, "307/") ? 307 : 302;
        const bool atA = rest.size() >= 1 && rest.back() == 'a';
        res.set_redirect(std::string(kLoopPrefix) + std::to_string(status) + (atA ? "/b" : "/a"), status);
        return;
    }

    const OperationInfo* op = findOperation(name);
    record(req, op ? op->name : std::string());
    if (!op) {
        sendDetail(res, 404, "Not Found");
        return;
    }

    Fault fault;
    if (!faultsApply || !takeFault(op->name, fault)) {
        serve(*op, req, res);
        return;
    }

    if (fault.delayMs > 0)
        waitMs(fault.delayMs);
    switch (fault.kind) {
    case Fault::Kind::None:
        serve(*op, req, res);
        return;
    case Fault::Kind::HttpError: {
        const int status = fault.status > 0 ? fault.status : 503;
        res.status = status;
        const char* reason = reasonPhrase(status);
        if (fault.textBody)
            res.set_content(std::to_string(status) + " " + reason + "\n", "text/plain; charset=utf-8");
        else
            sendDetail(res, status, reason);
        return;
    }
    case Fault::Kind::Html:
        res.status = 200;
        res.set_content(kHtmlPage, "text/html; charset=utf-8");
        return;
    case Fault::Kind::Empty:
        res.status = 200;
        return;
    case Fault::Kind::Latin1: {
        serve(*op, req, res);
        res.body = utf8ToLatin1(res.body);
        if (isJsonContentType(res.get_header_value("Content-Type"))) {
            res.headers.erase("Content-Type");
            res.set_header("Content-Type", "application/json; charset=iso-8859-1");
        }
        return;
    }
    case Fault::Kind::Drop: {
        serve(*op, req, res);
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        std::string type = res.get_header_value("Content-Type");
        res.headers.erase("Content-Type");
        const size_t promised = body->size() + 4096;
        const size_t sent = body->size() / 2;
        res.set_content_provider(promised, type.empty() ? kJsonType : type,
            [body, sent](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0 && sent > 0)
                    sink.write(body->data(), sent);
                return false; // httplib closes the connection short of Content-Length
            });
        return;
    }
    case Fault::Kind::Redirect:
    case Fault::Kind::RedirectLoop: {
        const int status = fault.status == 307 ? 307 : 302;
        std::string location;
        if (fault.kind == Fault::Kind::Redirect) {
            location = std::string(kRedirectedPrefix) + op->name;
            const size_t q = req.target.find('?');
            if (q != std::string::npos)
                location += req.target.substr(q);
        } else {
            location = std::string(kLoopPrefix) + std::to_string(status) + "/a";
        }
        res.set_redirect(location, status);
        return;
    }
    }
}

void Sandbox::Impl::serve(const OperationInfo& op, const httplib::Request& req, httplib::Response& res)
{
    std::string_view method = req.method;
    if (method == "HEAD")
        method = "GET";
    if (method != op.method) {
        res.set_header("Allow", op.method);
        sendDetail(res, 405, "Method Not Allowed");
        return;
    }
    const std::string_view name = op.name;
    if (name == "Login") {
        login(req, res);
        return;
    }
    std::string token;
    if (!authorize(req, res, &token))
        return;
    if (name == "ListarUnidades") {
        std::string body;
        data->writeUnits(body);
        sendJson(res, 200, std::move(body));
    } else if (name == "ListarLiberacoes") {
        listing(Kind::Clearance, req, res);
    } else if (name == "ListarCancelamentos") {
        listing(Kind::Cancellation, req, res);
    } else if (name == "MarcarLiberacoes") {
        marking(Kind::Clearance, req, res);
    } else if (name == "MarcarCancelamentos") {
        marking(Kind::Cancellation, req, res);
    } else if (name == "Logout") {
        {
            std::lock_guard lock(mutex);
            tokens.erase(token);
        }
        sendDetail(res, 200, "Logout realizado com sucesso.");
    }
}

bool Sandbox::Impl::authorize(const httplib::Request& req, httplib::Response& res, std::string* tokenOut)
{
    auto unauthorized = [&](std::string_view message) {
        res.set_header("WWW-Authenticate", "Bearer");
        sendDetail(res, 401, message);
        return false;
    };
    const size_t count = req.get_header_value_count("Authorization");
    if (count == 0)
        return unauthorized("Não autenticado: cabeçalho Authorization ausente.");
    if (count > 1) {
        sendDetail(res, 400, "Cabeçalho Authorization repetido.");
        return false;
    }
    const std::string value = req.get_header_value("Authorization");
    if (value.size() < 7 || !equalsNoCase(std::string_view(value).substr(0, 7), "bearer "))
        return unauthorized("Não autenticado: esquema Bearer esperado.");
    const std::string token = value.substr(7);
    std::lock_guard lock(mutex);
    auto it = tokens.find(token);
    if (it == tokens.end())
        return unauthorized("Token inválido ou expirado.");
    if (it->second <= now()) {
        tokens.erase(it);
        return unauthorized("Token inválido ou expirado.");
    }
    if (tokenOut)
        *tokenOut = token;
    return true;
}

void Sandbox::Impl::login(const httplib::Request& req, httplib::Response& res)
{
    if (!isJsonContentType(req.get_header_value("Content-Type"))) {
        sendDetail(res, 422, "Content-Type deve ser application/json.");
        return;
    }
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(
        req.body.data(), req.body.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        sendDetail(res, 422, "Corpo inválido: esperado um objeto JSON com login e senha.");
        return;
    }
    for (const char* field : { "login", "senha" }) {
        auto it = doc.FindMember(field);
        if (it == doc.MemberEnd() || !it->value.IsString()) {
            sendDetail(res, 422, std::string("Campo ausente ou inválido: ") + field + ".");
            return;
        }
    }
    const auto& login = doc["login"];
    const auto& senha = doc["senha"];
    const std::string_view user(login.GetString(), login.GetStringLength());
    const std::string_view password(senha.GetString(), senha.GetStringLength());
    if (user != opts.login || password != opts.password) {
        sendDetail(res, 401, "Login ou senha inválidos.");
        return;
    }
    std::string token;
    {
        std::lock_guard lock(mutex);
        token = newToken();
    }
    std::string body;
    JsonOut out(body);
    out.raw('{');
    out.member("access_token", token, true);
    out.member("token_type", "bearer");
    out.raw('}');
    sendJson(res, 200, std::move(body));
}

void Sandbox::Impl::listing(Kind kind, const httplib::Request& req, httplib::Response& res)
{
    std::multimap<std::string, std::string> params;
    if (!parseQuery(req.target, params)) {
        sendDetail(res, 422, "Consulta mal formada (codificação % inválida).");
        return;
    }
    std::string values[3];
    const char* names[3] = { "enviados", "dt_ini", "dt_fim" };
    for (int i = 0; i < 3; ++i) {
        const size_t n = params.count(names[i]);
        if (n == 0) {
            sendDetail(res, 422, std::string("Parâmetro obrigatório ausente: ") + names[i] + ".");
            return;
        }
        if (n > 1) {
            sendDetail(res, 422, std::string("Parâmetro repetido: ") + names[i] + ".");
            return;
        }
        values[i] = params.find(names[i])->second;
    }
    bool sent = false;
    if (values[0] != "true" && values[0] != "false") {
        sendDetail(res, 422, "Valor inválido para enviados: '" + printable(values[0]) + "' (use true ou false).");
        return;
    }
    sent = values[0] == "true";
    int days[2];
    for (int i = 0; i < 2; ++i) {
        if (!CivilDate::parseIso(values[i + 1], days[i])) {
            sendDetail(res, 422,
                std::string("Data inválida em ") + names[i + 1] + ": '" + printable(values[i + 1])
                    + "' (use aaaa-mm-dd).");
            return;
        }
    }
    std::vector<int> indices;
    {
        std::lock_guard lock(mutex);
        indices = data->select(kind, sent, days[0], days[1], opts.ignorePeriod);
    }
    // The records themselves never change, so the (possibly huge) answer is written unlocked.
    std::string body;
    data->writeArray(kind, indices, body);
    sendJson(res, 200, std::move(body));
}

void Sandbox::Impl::marking(Kind kind, const httplib::Request& req, httplib::Response& res)
{
    if (!isJsonContentType(req.get_header_value("Content-Type"))) {
        sendDetail(res, 422, "Content-Type deve ser application/json.");
        return;
    }
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(
        req.body.data(), req.body.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        sendDetail(res, 422, "Corpo inválido: esperado {\"ids_list\":[...]}.");
        return;
    }
    auto it = doc.FindMember("ids_list");
    if (it == doc.MemberEnd() || !it->value.IsArray()) {
        sendDetail(res, 422, "Campo ausente ou inválido: ids_list deve ser uma lista de inteiros.");
        return;
    }
    const auto& list = it->value;
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        if (!list[i].IsInt64()) {
            sendDetail(res, 422, "ids_list[" + std::to_string(i) + "] não é um número inteiro.");
            return;
        }
    }
    int64_t marked = 0, already = 0, unknown = 0;
    {
        std::lock_guard lock(mutex);
        for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
            const int index = data->indexOf(kind, list[i].GetInt64());
            if (index < 0) {
                ++unknown;
            } else if (data->sent(kind, index)) {
                ++already;
            } else {
                data->setSent(kind, index, true);
                ++marked;
            }
        }
    }
    std::string body;
    JsonOut out(body);
    out.raw('{');
    out.member("detail", std::to_string(marked) + " registro(s) marcado(s) como enviado(s).", true);
    out.member("marcados", marked);
    out.member("ja_enviados", already);
    out.member("nao_encontrados", unknown);
    out.raw('}');
    sendJson(res, 200, std::move(body));
}

void Sandbox::Impl::control(const httplib::Request& req, httplib::Response& res)
{
    if (req.path == "/_sandbox/state" && (req.method == "GET" || req.method == "HEAD")) {
        std::string body;
        JsonOut out(body);
        std::lock_guard lock(mutex);
        out.raw('{');
        out.member("requests", static_cast<int64_t>(totalRequests), true);
        out.member("active_tokens", static_cast<int64_t>(tokens.size()));
        out.member("base_date", CivilDate::iso(data->options().baseDay));
        out.member("first_date", CivilDate::iso(data->firstDay()));
        out.raw(",\"faults\":[");
        bool first = true;
        for (const auto& [operation, fault] : faults) {
            if (!first)
                out.raw(',');
            first = false;
            out.raw('{');
            out.member("operation", operation, true);
            out.member("kind", Fault::kindName(fault.kind));
            out.member("delay_ms", static_cast<int64_t>(fault.delayMs));
            out.member("status", static_cast<int64_t>(fault.status));
            out.member("sticky", fault.sticky ? "true" : "false");
            out.raw('}');
        }
        out.raw("]}");
        sendJson(res, 200, std::move(body));
        return;
    }
    if (req.path == "/_sandbox/reset" && req.method == "POST") {
        std::lock_guard lock(mutex);
        faults.clear();
        tokens.clear();
        data->resetSent();
        recent.clear();
        totalRequests = 0;
        perOperation.clear();
        sendDetail(res, 200, "Sandbox reiniciado.");
        return;
    }
    if (req.path == "/_sandbox/fault" && req.method == "DELETE") {
        std::lock_guard lock(mutex);
        faults.clear();
        sendDetail(res, 200, "Falhas removidas.");
        return;
    }
    if (req.path != "/_sandbox/fault" || req.method != "POST") {
        sendDetail(res, 405, "Method Not Allowed");
        return;
    }

    // Settings come from the query, or from a flat JSON object in the body; values may be
    // strings, numbers or booleans there.
    std::map<std::string, std::string> settings;
    std::multimap<std::string, std::string> query;
    if (!parseQuery(req.target, query)) {
        sendDetail(res, 422, "Consulta mal formada.");
        return;
    }
    for (const auto& [k, v] : query)
        settings[k] = v;
    if (!req.body.empty() && isJsonContentType(req.get_header_value("Content-Type"))) {
        rapidjson::Document doc;
        doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(
            req.body.data(), req.body.size());
        if (doc.HasParseError() || !doc.IsObject()) {
            sendDetail(res, 422, "Corpo inválido: esperado um objeto JSON.");
            return;
        }
        for (auto m = doc.MemberBegin(); m != doc.MemberEnd(); ++m) {
            const std::string key(m->name.GetString(), m->name.GetStringLength());
            if (m->value.IsString())
                settings[key] = std::string(m->value.GetString(), m->value.GetStringLength());
            else if (m->value.IsBool())
                settings[key] = m->value.GetBool() ? "true" : "false";
            else if (m->value.IsInt64())
                settings[key] = std::to_string(m->value.GetInt64());
            else {
                sendDetail(res, 422, "Valor inválido em " + printable(key) + ".");
                return;
            }
        }
    }

    auto get = [&](const char* key, const std::string& fallback) {
        auto it = settings.find(key);
        return it == settings.end() ? fallback : it->second;
    };
    auto getInt = [&](const char* key, int fallback, int& value) {
        const std::string text = get(key, std::to_string(fallback));
        try {
            size_t used = 0;
            const long v = std::stol(text, &used);
            if (used != text.size() || v < 0 || v > 3600000)
                return false;
            value = static_cast<int>(v);
            return true;
        } catch (...) {
            return false;
        }
    };

    const std::string operation = get("operation", "*");
    if (operation != "*" && !findOperation(operation)) {
        sendDetail(res, 422, "Operação desconhecida: " + printable(operation) + ".");
        return;
    }
    Fault fault;
    const std::string kindText = get("kind", "");
    if (!Fault::kindFromName(kindText, fault.kind)) {
        sendDetail(res, 422,
            "kind inválido: '" + printable(kindText)
                + "' (delay, error, html, empty, latin1, drop, redirect, redirect_loop).");
        return;
    }
    if (!getInt("delay_ms", 0, fault.delayMs) || !getInt("status", 0, fault.status)) {
        sendDetail(res, 422, "delay_ms e status devem ser inteiros não negativos.");
        return;
    }
    if (fault.kind == Fault::Kind::HttpError && fault.status != 0 && (fault.status < 400 || fault.status > 599)) {
        sendDetail(res, 422, "status de erro deve estar entre 400 e 599.");
        return;
    }
    if (!parseBool(get("sticky", "false"), fault.sticky)) {
        sendDetail(res, 422, "sticky deve ser true ou false.");
        return;
    }
    const std::string bodyKind = get("body", "json");
    if (bodyKind != "json" && bodyKind != "text") {
        sendDetail(res, 422, "body deve ser json ou text.");
        return;
    }
    fault.textBody = bodyKind == "text";
    {
        std::lock_guard lock(mutex);
        faults[operation] = fault;
    }
    std::string body;
    JsonOut out(body);
    out.raw('{');
    out.member("detail", "Falha registrada.", true);
    out.member("operation", operation);
    out.member("kind", Fault::kindName(fault.kind));
    out.raw('}');
    sendJson(res, 200, std::move(body));
}

std::vector<int64_t> Sandbox::Impl::ids(Kind kind, bool sent, const std::string& dtIni, const std::string& dtFim) const
{
    std::vector<int64_t> out;
    if (!data)
        return out;
    int from = 0, to = 0;
    if (!CivilDate::parseIso(dtIni, from) || !CivilDate::parseIso(dtFim, to))
        return out;
    std::lock_guard lock(mutex);
    for (int index : data->select(kind, sent, from, to, opts.ignorePeriod))
        out.push_back(data->id(kind, index));
    return out;
}

// ----- Sandbox -------------------------------------------------------------------------------

Sandbox::Sandbox(SandboxOptions options)
    : d(std::make_unique<Impl>(std::move(options)))
{
}

Sandbox::~Sandbox() { stop(); }

bool Sandbox::start(std::string* error) { return d->start(error); }

void Sandbox::stop() { d->stop(); }

bool Sandbox::isRunning() const { return d->server && d->server->is_running(); }

int Sandbox::port() const { return d->boundPort; }

bool Sandbox::isHttps() const { return d->https; }

std::string Sandbox::rootUrl() const
{
    std::string host = d->opts.host;
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return std::string(d->https ? "https://" : "http://") + host + ":" + std::to_string(d->boundPort);
}

std::string Sandbox::baseUrl() const { return rootUrl() + "/api/v1"; }

const SandboxOptions& Sandbox::options() const { return d->opts; }

bool Sandbox::setFault(const std::string& operation, Fault fault)
{
    if (operation != "*" && !findOperation(operation))
        return false;
    std::lock_guard lock(d->mutex);
    d->faults[operation] = fault;
    return true;
}

void Sandbox::clearFaults()
{
    std::lock_guard lock(d->mutex);
    d->faults.clear();
}

std::string Sandbox::issueToken()
{
    std::lock_guard lock(d->mutex);
    return d->newToken();
}

void Sandbox::revokeTokens()
{
    std::lock_guard lock(d->mutex);
    d->tokens.clear();
}

void Sandbox::advanceClock(std::chrono::milliseconds by)
{
    std::lock_guard lock(d->mutex);
    d->clockOffset += by;
}

int Sandbox::activeTokenCount() const
{
    std::lock_guard lock(d->mutex);
    const auto now = d->now();
    return static_cast<int>(
        std::count_if(d->tokens.begin(), d->tokens.end(), [&](const auto& t) { return t.second > now; }));
}

std::string Sandbox::baseDate() const { return d->data ? CivilDate::iso(d->data->options().baseDay) : std::string(); }

std::string Sandbox::firstDate() const { return d->data ? CivilDate::iso(d->data->firstDay()) : std::string(); }

std::vector<int64_t> Sandbox::unitIds() const { return d->data ? d->data->unitIds() : std::vector<int64_t>(); }

std::vector<int64_t> Sandbox::clearanceIds(bool sent, const std::string& dtIni, const std::string& dtFim) const
{
    return d->ids(Kind::Clearance, sent, dtIni, dtFim);
}

std::vector<int64_t> Sandbox::cancellationIds(bool sent, const std::string& dtIni, const std::string& dtFim) const
{
    return d->ids(Kind::Cancellation, sent, dtIni, dtFim);
}

void Sandbox::resetData()
{
    std::lock_guard lock(d->mutex);
    if (d->data)
        d->data->resetSent();
}

int Sandbox::requestCount() const
{
    std::lock_guard lock(d->mutex);
    return d->totalRequests;
}

int Sandbox::requestCount(const std::string& operation) const
{
    std::lock_guard lock(d->mutex);
    auto it = d->perOperation.find(operation);
    return it == d->perOperation.end() ? 0 : it->second;
}

RecordedRequest Sandbox::lastRequest() const
{
    std::lock_guard lock(d->mutex);
    return d->recent.empty() ? RecordedRequest() : d->recent.back();
}

std::vector<RecordedRequest> Sandbox::recentRequests() const
{
    std::lock_guard lock(d->mutex);
    return { d->recent.begin(), d->recent.end() };
}

void Sandbox::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->recent.clear();
    d->totalRequests = 0;
    d->perOperation.clear();
}

// ----- free functions ------------------------------------------------------------------------

static std::string allRecordsJson(Kind kind, int count, unsigned seed, const std::string& baseDate)
{
    SandboxData::Options o;
    o.clearances = kind == Kind::Clearance ? count : 0;
    o.cancellations = kind == Kind::Cancellation ? count : 0;
    o.seed = seed;
    o.baseDay = CivilDate::today();
    if (!baseDate.empty())
        CivilDate::parseIso(baseDate, o.baseDay);
    SandboxData data(o);
    std::string out;
    data.writeArray(kind, data.select(kind, false, 0, 0, true), out);
    return out;
}

std::string clearancesJson(int count, unsigned seed, const std::string& baseDate)
{
    return allRecordsJson(Kind::Clearance, count, seed, baseDate);
}

std::string cancellationsJson(int count, unsigned seed, const std::string& baseDate)
{
    return allRecordsJson(Kind::Cancellation, count, seed, baseDate);
}

} // namespace velmor
