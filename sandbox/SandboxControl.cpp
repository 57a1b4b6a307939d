// The control endpoint under /_sandbox/: tests and people running the sandbox by hand set faults,
// reset it and look at its state over HTTP. It needs no token and is not recorded as traffic.
#include "CivilDate.h"
#include "JsonOut.h"
#include "SandboxInternal.h"

#include <rapidjson/document.h>

namespace velmor {

namespace {

    using ControlHandler = void (Sandbox::Impl::*)(const httplib::Request&, httplib::Response&);

    // One path and method pair with the member function that answers it; control calls that
    // function through the pointer on its own object.
    struct ControlRoute {
        const char* path;
        const char* method;
        ControlHandler handler;
    };

    // A path may have several rows, one for each method it takes. A listed path asked for with
    // another method gets 405.
    const ControlRoute kControlRoutes[] = {
        { "/_sandbox/state", "GET", &Sandbox::Impl::controlState },
        { "/_sandbox/state", "HEAD", &Sandbox::Impl::controlState },
        { "/_sandbox/reset", "POST", &Sandbox::Impl::controlReset },
        { "/_sandbox/fault", "DELETE", &Sandbox::Impl::controlClearFaults },
        { "/_sandbox/fault", "POST", &Sandbox::Impl::controlSetFault },
    };

    // Settings come from the query, or from a flat JSON object in the body; values may be
    // strings, numbers or booleans there. Returns the 422 message, or "" when all is well.
    std::string readSettings(const httplib::Request& req, std::map<std::string, std::string>& settings)
    {
        std::multimap<std::string, std::string> query;
        if (!parseQuery(req.target, query))
            return "Consulta mal formada.";
        // Plain assignment, so a key that occurs more than once keeps the value visited last.
        for (const auto& [k, v] : query)
            settings[k] = v;
        // A body without a JSON content type is ignored, not refused, and the query settings stand
        // alone.
        if (req.body.empty() || !isJsonContentType(req.get_header_value("Content-Type")))
            return {};
        rapidjson::Document doc;
        if (!parseJsonObject(req.body, doc))
            return "Corpo inválido: esperado um objeto JSON.";
        // Body members overwrite query settings of the same name: delay_ms=500 in the query and
        // 200 in the body gives 200. Values are turned into text so that faultFromSettings has a
        // single form to check.
        for (auto m = doc.MemberBegin(); m != doc.MemberEnd(); ++m) {
            const std::string key(m->name.GetString(), m->name.GetStringLength());
            // Null, fractions, arrays, objects and integers beyond int64_t reach the last branch
            // and are refused.
            if (m->value.IsString())
                settings[key] = std::string(m->value.GetString(), m->value.GetStringLength());
            else if (m->value.IsBool())
                settings[key] = m->value.GetBool() ? "true" : "false";
            else if (m->value.IsInt64())
                settings[key] = std::to_string(m->value.GetInt64());
            else
                return "Valor inválido em " + printable(key) + ".";
        }
        return {};
    }

    // The operation and the fault the settings describe. Returns the 422 message, or "" when all
    // is well.
    std::string faultFromSettings(const std::map<std::string, std::string>& settings, std::string& operation,
        Fault& fault)
    {
        // Returns a copy, so a fallback made just for the call may go away after it.
        auto get = [&](const char* key, const std::string& fallback) {
            auto it = settings.find(key);
            return it == settings.end() ? fallback : it->second;
        };
        auto getInt = [&](const char* key, int fallback, int& value) {
            const std::string text = get(key, std::to_string(fallback));
            try {
                size_t used = 0;
                const long v = std::stol(text, &used);
                // used reveals trailing text, so 12ms is refused; empty or non-numeric text and
                // values too large for long make stol throw instead. The same range of 0 to
                // 3600000 applies to delay_ms and status.
                if (used != text.size() || v < 0 || v > 3600000)
                    return false;
                value = static_cast<int>(v);
                return true;
            } catch (...) {
                return false;
            }
        };

        // Without an operation the fault is stored under *; any other name must be known to
        // findOperation.
        operation = get("operation", "*");
        if (operation != "*" && !findOperation(operation))
            return "Operação desconhecida: " + printable(operation) + ".";
        const std::string kindText = get("kind", "");
        if (!Fault::kindFromName(kindText, fault.kind))
            return "kind inválido: '" + printable(kindText)
                + "' (delay, error, html, empty, latin1, drop, redirect, redirect_loop).";
        if (!getInt("delay_ms", 0, fault.delayMs) || !getInt("status", 0, fault.status))
            return "delay_ms e status devem ser inteiros não negativos.";
        // The 400 to 599 range binds only HttpError, and there 0, the default, also passes.
        if (fault.kind == Fault::Kind::HttpError && fault.status != 0 && (fault.status < 400 || fault.status > 599))
            return "status de erro deve estar entre 400 e 599.";
        if (!parseBool(get("sticky", "false"), fault.sticky))
            return "sticky deve ser true ou false.";
        const std::string bodyKind = get("body", "json");
        if (bodyKind != "json" && bodyKind != "text")
            return "body deve ser json ou text.";
        fault.textBody = bodyKind == "text";
        return {};
    }

} // namespace

// Returns true once the request has been answered, by a handler or with 405. False means that no
// row has the path, and res is left untouched for the caller.
bool Sandbox::Impl::control(const httplib::Request& req, httplib::Response& res)
{
    bool known = false;
    for (const auto& route : kControlRoutes) {
        if (req.path != route.path)
            continue;
        // The scan goes on after a path match, since a later row may have the right method: a POST
        // to the fault path passes the DELETE row first.
        known = true;
        if (req.method == route.method) {
            (this->*route.handler)(req, res);
            return true;
        }
    }
    if (known)
        sendDetail(res, 405, "Method Not Allowed");
    return known;
}

void Sandbox::Impl::controlState(const httplib::Request&, httplib::Response& res)
{
    std::string body;
    JsonOut out(body);
    // Held until the function returns, so the counters and the fault list belong to one moment as
    // long as writers take m_mutex too.
    std::lock_guard lock(m_mutex);
    out.raw('{');
    out.member("requests", static_cast<int64_t>(m_totalRequests), true);
    out.member("active_tokens", static_cast<int64_t>(m_tokens.size()));
    out.member("base_date", CivilDate::iso(m_data->options().baseDay));
    out.member("first_date", CivilDate::iso(m_data->firstDay()));
    out.raw(",\"faults\":[");
    bool first = true;
    for (const auto& [operation, fault] : m_faults) {
        if (!first)
            out.raw(',');
        first = false;
        out.raw('{');
        out.member("operation", operation, true);
        out.member("kind", Fault::kindName(fault.kind));
        out.member("delay_ms", static_cast<int64_t>(fault.delayMs));
        out.member("status", static_cast<int64_t>(fault.status));
        // sticky goes out as a quoted string, not as a JSON boolean.
        out.member("sticky", fault.sticky ? "true" : "false");
        out.raw('}');
    }
    out.raw("]}");
    // out still refers to body, so nothing may be written through it after this move.
    sendJson(res, 200, std::move(body));
}

void Sandbox::Impl::controlReset(const httplib::Request&, httplib::Response& res)
{
    // One lock covers all four steps, so other holders of m_mutex do not see a half-finished
    // reset. clearRequests runs with the mutex already held.
    std::lock_guard lock(m_mutex);
    m_faults.clear();
    m_tokens.clear();
    m_data->resetSent();
    clearRequests();
    sendDetail(res, 200, "Sandbox reiniciado.");
}

void Sandbox::Impl::controlClearFaults(const httplib::Request&, httplib::Response& res)
{
    std::lock_guard lock(m_mutex);
    // Tokens, sent flags and recorded requests stay as they are, unlike in controlReset.
    m_faults.clear();
    sendDetail(res, 200, "Falhas removidas.");
}

void Sandbox::Impl::controlSetFault(const httplib::Request& req, httplib::Response& res)
{
    std::map<std::string, std::string> settings;
    std::string operation;
    Fault fault;
    // Reading and checking run before the lock is taken, and a refused request leaves m_faults
    // unchanged.
    std::string problem = readSettings(req, settings);
    if (problem.empty())
        problem = faultFromSettings(settings, operation, fault);
    if (!problem.empty()) {
        sendDetail(res, 422, problem);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // Replaces an earlier fault for the same operation. The inner block frees the mutex before
        // the answer is built.
        m_faults[operation] = fault;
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

} // namespace velmor
