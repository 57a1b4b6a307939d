// Start-up and shutdown: the options checked, the records generated, the HTTP or HTTPS server
// set up with the service's own framing and error answers, bound and run on a thread.
#include "CivilDate.h"
#include "SandboxInternal.h"

#include <fstream>

namespace velmor {

namespace {

    // "" when the options can start a sandbox; otherwise why not.
    std::string checkOptions(const SandboxOptions& opts, int& baseDay)
    {
        baseDay = CivilDate::today();
        if (!opts.baseDate.empty() && !CivilDate::parseIso(opts.baseDate, baseDay))
            return "base date is not a yyyy-mm-dd date: " + opts.baseDate;
        if (opts.units < 0 || opts.clearances < 0 || opts.cancellations < 0 || opts.spanDays < 1
            || opts.tokenSeconds < 0)
            return "counts, token seconds and span days must not be negative (span at least 1)";
        if (opts.certFile.empty() != opts.keyFile.empty())
            return "HTTPS needs both a certificate file and a key file";
        return {};
    }

    // HTTPS when a certificate and key are given, plain HTTP otherwise.
    std::unique_ptr<httplib::Server> makeServer(const SandboxOptions& opts, std::string& error)
    {
        if (opts.certFile.empty())
            return std::make_unique<httplib::Server>();
        for (const std::string* file : { &opts.certFile, &opts.keyFile }) {
            if (!std::ifstream(*file).good()) {
                error = "cannot read " + *file;
                return nullptr;
            }
        }
        return std::make_unique<httplib::SSLServer>(opts.certFile.c_str(), opts.keyFile.c_str());
    }

    // Body framing is settled before httplib reads anything: it would read a body without
    // Content-Length until the peer closes (a body-less POST waits for its read timeout), and it
    // puts no limit on chunked or compressed bodies. Refused requests close the connection,
    // since an unread body still sits in it.
    httplib::Server::HandlerResponse checkFraming(Sandbox::Impl& impl, const httplib::Request& req,
        httplib::Response& res)
    {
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
                impl.handle(req, res);
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        }
        if (length.size() > 19 || length.find_first_not_of("0123456789") != std::string::npos)
            return refuse(400, "Content-Length inválido.");
        if (std::stoull(length) > impl.m_opts.maxBodyBytes)
            return refuse(413, "Corpo da requisição grande demais.");
        return httplib::Server::HandlerResponse::Unhandled;
    }

    // Answers that httplib makes on its own (bad request line, body too large, no route) still
    // carry the service's {"detail":...} shape.
    httplib::Server::HandlerResponse answerHttplibError(const httplib::Request&, httplib::Response& res)
    {
        if (!res.body.empty() || res.content_provider_)
            return httplib::Server::HandlerResponse::Unhandled;
        const char* message = res.status == 404 ? "Not Found"
            : res.status == 413                 ? "Corpo da requisição grande demais"
            : res.status == 414                 ? "URI grande demais"
                                                : "Requisição inválida";
        sendDetail(res, res.status, message);
        return httplib::Server::HandlerResponse::Handled;
    }

    void answerException(const httplib::Request&, httplib::Response& res, std::exception_ptr ep)
    {
        std::string what = "erro interno";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        sendDetail(res, 500, "Erro interno do servidor: " + printable(what));
    }

    void installHandlers(Sandbox::Impl& impl, httplib::Server& server)
    {
        server.set_payload_max_length(impl.m_opts.maxBodyBytes);
        server.set_keep_alive_timeout(2);
        server.set_tcp_nodelay(true);
        // httplib's default also sets SO_REUSEPORT, which would let a second sandbox share a busy
        // port and take half its connections; a taken port must be an error instead.
        server.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        // One handler for every method: the sandbox routes by itself, so wrong methods get 405.
        const httplib::Server::Handler handler = [&impl](const httplib::Request& req, httplib::Response& res) {
            impl.handle(req, res);
        };
        server.Get(".*", handler);
        server.Delete(".*", handler);
        server.Options(".*", handler);
        server.Post(".*", handler);
        server.Put(".*", handler);
        server.Patch(".*", handler);
        server.set_pre_routing_handler(
            [&impl](const httplib::Request& req, httplib::Response& res) { return checkFraming(impl, req, res); });
        server.set_error_handler(httplib::Server::HandlerWithResponse(answerHttplibError));
        server.set_exception_handler(answerException);
    }

} // namespace

Sandbox::Impl::Impl(SandboxOptions options)
    : m_opts(std::move(options))
{
    std::random_device device;
    m_random.seed((static_cast<uint64_t>(device()) << 32) ^ device());
}

bool Sandbox::Impl::start(std::string* error)
{
    auto fail = [&](std::string message) {
        if (error)
            *error = std::move(message);
        m_server.reset();
        return false;
    };
    if (m_server)
        return fail("the sandbox is already running");

    int baseDay = 0;
    if (std::string problem = checkOptions(m_opts, baseDay); !problem.empty())
        return fail(std::move(problem));

    SandboxData::Options dataOptions;
    dataOptions.units = m_opts.units;
    dataOptions.clearances = m_opts.clearances;
    dataOptions.cancellations = m_opts.cancellations;
    dataOptions.seed = m_opts.seed;
    dataOptions.baseDay = baseDay;
    dataOptions.spanDays = m_opts.spanDays;
    m_data = std::make_unique<SandboxData>(dataOptions);

    m_https = !m_opts.certFile.empty();
    std::string problem;
    m_server = makeServer(m_opts, problem);
    if (!m_server)
        return fail(std::move(problem));
    if (!m_server->is_valid())
        return fail("the certificate or key cannot be used (" + m_opts.certFile + ", " + m_opts.keyFile + ")");
    installHandlers(*this, *m_server);

    if (m_opts.port == 0) {
        m_boundPort = m_server->bind_to_any_port(m_opts.host);
    } else {
        m_boundPort = m_server->bind_to_port(m_opts.host, m_opts.port) ? m_opts.port : -1;
    }
    if (m_boundPort <= 0)
        return fail("cannot listen on " + m_opts.host + ":" + std::to_string(m_opts.port));

    {
        std::lock_guard lock(m_stopMutex);
        m_stopping = false;
    }
    httplib::Server* s = m_server.get();
    m_thread = std::thread([s] { s->listen_after_bind(); });
    for (int i = 0; i < 5000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!m_server->is_running()) {
        m_server->stop();
        m_thread.join();
        return fail("the server did not start listening");
    }
    return true;
}

void Sandbox::Impl::stop()
{
    if (!m_server)
        return;
    {
        std::lock_guard lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopCv.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

void Sandbox::Impl::waitMs(int ms)
{
    std::unique_lock lock(m_stopMutex);
    m_stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

} // namespace velmor
