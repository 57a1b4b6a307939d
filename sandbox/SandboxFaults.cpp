// Faults: the misbehaviours an operation's next answer(s) show, so clients can be tested against
// a service that is slow, broken, mis-encoded or redirecting.
#include "JsonOut.h"
#include "SandboxInternal.h"

namespace velmor {

namespace {

    // Status 0 means "not given" and is settled only when the answer is built: answerError() turns
    // it into 503, redirectAway() into 302.
    Fault makeFault(Fault::Kind kind, int status = 0)
    {
        Fault f;
        f.kind = kind;
        f.status = status;
        return f;
    }

    struct KindName {
        Fault::Kind kind;
        const char* name;
    };
    // Searched in both directions, by kindFromName() and kindName(), and the first match wins, so
    // a kind or name listed twice would hide the later entry. None is called "delay" because such
    // a fault still serves the normal answer, after its wait.
    const KindName kKindNames[] = { { Fault::Kind::None, "delay" }, { Fault::Kind::HttpError, "error" },
        { Fault::Kind::Html, "html" }, { Fault::Kind::Empty, "empty" }, { Fault::Kind::Latin1, "latin1" },
        { Fault::Kind::Drop, "drop" }, { Fault::Kind::Redirect, "redirect" },
        { Fault::Kind::RedirectLoop, "redirect_loop" } };

    // A status without its own case falls back by class: 418 gives "Client Error", 599 gives
    // "Server Error".
    const char* reasonPhrase(int status)
    {
        switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 408:
            return "Request Timeout";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return status < 500 ? "Client Error" : "Server Error";
        }
    }

    const char* const kHtmlPage = "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                                  "<title>Serviço em manutenção</title></head>\n<body><h1>Serviço em "
                                  "manutenção</h1><p>O portal Velmor está temporariamente indisponível. "
                                  "Tente novamente mais tarde.</p></body></html>\n";

    void answerError(const Fault& fault, httplib::Response& res)
    {
        const int status = fault.status > 0 ? fault.status : 503;
        res.status = status;
        const char* reason = reasonPhrase(status);
        // With textBody a 503 reads "503 Service Unavailable" as plain text; otherwise the reason
        // goes out in the same JSON shape as the service's own errors.
        if (fault.textBody)
            res.set_content(std::to_string(status) + " " + reason + "\n", "text/plain; charset=utf-8");
        else
            sendDetail(res, status, reason);
    }

    // The answer re-encoded; only a JSON type is re-labelled, so a non-JSON answer keeps its own.
    void toLatin1(httplib::Response& res)
    {
        res.body = utf8ToLatin1(res.body);
        if (isJsonContentType(res.get_header_value("Content-Type"))) {
            // httplib's set_header() adds a header rather than replacing it, so without the erase
            // the answer would carry two Content-Type lines.
            res.headers.erase("Content-Type");
            res.set_header("Content-Type", "application/json; charset=iso-8859-1");
        }
    }

    // Promise 4096 bytes more than the answer has, send half of it and close: a transfer cut
    // short mid-body.
    void cutShort(httplib::Response& res)
    {
        // The provider runs after this function has returned, and httplib keeps it in a copyable
        // std::function, so the text moves to a shared string that the lambda keeps alive.
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        std::string type = res.get_header_value("Content-Type");
        res.headers.erase("Content-Type");
        // A 1000-byte answer promises 5096 bytes and sends 500; an empty one promises 4096 and
        // sends none. The surplus keeps the transfer visibly incomplete even when there is no body
        // to halve.
        const size_t promised = body->size() + 4096;
        const size_t sent = body->size() / 2;
        res.set_content_provider(promised, type.empty() ? kJsonType : type,
            [body, sent](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0 && sent > 0)
                    sink.write(body->data(), sent);
                return false; // httplib closes the connection short of Content-Length
            });
    }

    // Redirect leads to one real answer under kRedirectedPrefix; RedirectLoop enters the /a and /b
    // pair that redirectLoop() keeps going.
    void redirectAway(const Fault& fault, const OperationInfo& op, const httplib::Request& req, httplib::Response& res)
    {
        // Anything but 307 becomes 302. The difference matters to clients: 307 obliges them to
        // repeat method and body, while many turn a POST into a GET after 302, which serve()
        // refuses with 405 for Login.
        const int status = fault.status == 307 ? 307 : 302;
        std::string location;
        if (fault.kind == Fault::Kind::Redirect) {
            location = std::string(kRedirectedPrefix) + op.name;
            // The query is copied from the raw target, still percent-encoded, so a redirected
            // listing keeps its enviados and date parameters exactly as sent.
            const size_t q = req.target.find('?');
            if (q != std::string::npos)
                location += req.target.substr(q);
        } else {
            location = std::string(kLoopPrefix) + std::to_string(status) + "/a";
        }
        res.set_redirect(location, status);
    }

} // namespace

// ----- Fault ---------------------------------------------------------------------------------

Fault Fault::delay(int ms)
{
    // Only the wait is set here. answerWithFault() applies delayMs before it looks at the kind, so
    // a wait can be combined with the other faults too.
    Fault f;
    f.delayMs = ms;
    return f;
}

Fault Fault::httpError(int status, bool textBody)
{
    Fault f = makeFault(Kind::HttpError, status);
    f.textBody = textBody;
    return f;
}

Fault Fault::html() { return makeFault(Kind::Html); }

Fault Fault::empty() { return makeFault(Kind::Empty); }

Fault Fault::latin1() { return makeFault(Kind::Latin1); }

Fault Fault::drop() { return makeFault(Kind::Drop); }

Fault Fault::redirect(int status) { return makeFault(Kind::Redirect, status); }

Fault Fault::redirectLoop(int status) { return makeFault(Kind::RedirectLoop, status); }

// Names match exactly, including case. On an unknown name the result is false and kind is left as
// it was.
bool Fault::kindFromName(const std::string& name, Kind& kind)
{
    for (const auto& k : kKindNames) {
        if (name == k.name) {
            kind = k.kind;
            return true;
        }
    }
    // "none" is accepted as a second name for Kind::None, but kindName() gives back "delay", so
    // the name does not survive a round trip.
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

// ----- applying faults -----------------------------------------------------------------------

bool Sandbox::Impl::takeFault(const std::string& operation, Fault& fault)
{
    // Finding and removing happen under one lock, so two simultaneous requests cannot both use up
    // the same one-shot fault.
    std::lock_guard lock(m_mutex);
    auto it = m_faults.find(operation);
    // A fault set for the operation itself goes before the "*" one, which stays in place for a
    // later request.
    if (it == m_faults.end())
        it = m_faults.find("*");
    if (it == m_faults.end())
        return false;
    // Copied out before the erase, which destroys the map's entry. A one-shot "*" fault is thus
    // spent by whichever operation takes it first.
    fault = it->second;
    if (!fault.sticky)
        m_faults.erase(it);
    return true;
}

void Sandbox::Impl::answerWithFault(const Fault& fault, const OperationInfo& op, const httplib::Request& req,
    httplib::Response& res)
{
    // takeFault() has already released m_mutex, so a long wait holds up this request alone; stop()
    // can cut it short.
    if (fault.delayMs > 0)
        waitMs(fault.delayMs);
    switch (fault.kind) {
    case Fault::Kind::None:
        serve(op, req, res);
        return;
    // Error, HTML, empty and redirect faults answer without calling serve(): the token is not
    // checked and no record is marked as sent.
    case Fault::Kind::HttpError:
        answerError(fault, res);
        return;
    case Fault::Kind::Html:
        res.status = 200;
        res.set_content(kHtmlPage, "text/html; charset=utf-8");
        return;
    case Fault::Kind::Empty:
        res.status = 200;
        return;
    // The operation really runs first, here and for Drop, so a Marcar* call takes effect although
    // its client gets a garbled or truncated answer. The damage must come after serve(), which
    // writes the body it works on.
    case Fault::Kind::Latin1:
        serve(op, req, res);
        toLatin1(res);
        return;
    case Fault::Kind::Drop:
        serve(op, req, res);
        cutShort(res);
        return;
    case Fault::Kind::Redirect:
    case Fault::Kind::RedirectLoop:
        redirectAway(fault, op, req, res);
        return;
    }
}

// /_sandbox/loop/<status>/a <-> /_sandbox/loop/<status>/b
void Sandbox::Impl::redirectLoop(const httplib::Request& req, httplib::Response& res)
{
    // handle() returns right after calling this, before its own record() call, so each hop is
    // recorded here, with no operation name.
    record(req, {});
    // The caller has checked that the path starts with kLoopPrefix. For "/_sandbox/loop/307/a" the
    // rest is "307/a", which gives status 307 and a redirect to ".../307/b".
    const std::string rest = req.path.substr(std::string_view(kLoopPrefix).size());
    const int status = startsWith(rest, "307/") ? 307 : 302;
    const bool atA = rest.size() >= 1 && rest.back() == 'a';
    res.set_redirect(std::string(kLoopPrefix) + std::to_string(status) + (atA ? "/b" : "/a"), status);
}

} // namespace velmor
