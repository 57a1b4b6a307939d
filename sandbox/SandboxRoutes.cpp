// The service's operations under /api/v1: routing, bearer tokens, and one handler per operation.
#include "CivilDate.h"
#include "JsonOut.h"
#include "SandboxInternal.h"

#include <rapidjson/document.h>

namespace velmor {

namespace {

    // Together these bound the memory the traffic record uses: at most 256 requests, each with no
    // more than 1 MiB of its body.
    constexpr size_t kRecordedBodyBytes = 1 << 20;
    constexpr size_t kRecentRequests = 256;

    // Login and Marcar* take a JSON object; anything else is the client's fault (422).
    bool readJsonBody(const httplib::Request& req, httplib::Response& res, rapidjson::Document& doc,
        std::string_view invalidBody)
    {
        // On false the 422 answer is already written, and the caller must return without touching
        // res.
        if (!isJsonContentType(req.get_header_value("Content-Type"))) {
            sendDetail(res, 422, "Content-Type deve ser application/json.");
            return false;
        }
        if (!parseJsonObject(req.body, doc)) {
            sendDetail(res, 422, invalidBody);
            return false;
        }
        return true;
    }

} // namespace

const std::vector<OperationInfo>& operationTable()
{
    using Impl = Sandbox::Impl;
    // Built once, on first use, and never changed, so the OperationInfo pointers from
    // findOperation() stay valid and need no lock.
    static const std::vector<OperationInfo> table = {
        { "Login", "POST", false, &Impl::login },
        { "ListarUnidades", "GET", true, &Impl::listUnits },
        { "ListarLiberacoes", "GET", true, &Impl::listClearances },
        { "ListarCancelamentos", "GET", true, &Impl::listCancellations },
        { "MarcarLiberacoes", "PUT", true, &Impl::markClearances },
        { "MarcarCancelamentos", "PUT", true, &Impl::markCancellations },
        { "Logout", "POST", true, &Impl::logout },
    };
    return table;
}

// The whole name must match, including case: "login" or "Login/" finds nothing, and handle()
// answers 404.
const OperationInfo* findOperation(std::string_view name)
{
    for (const auto& op : operationTable())
        if (name == op.name)
            return &op;
    return nullptr;
}

void Sandbox::Impl::handle(const httplib::Request& req, httplib::Response& res)
{
    // Control requests are answered first, so they neither appear in the traffic record through
    // this method nor use up a fault.
    if (control(req, res))
        return;

    const std::string& path = req.path;
    // A view into req.path, valid for the length of this call. It stays empty for a path under
    // none of the prefixes, which then matches no operation and ends in the 404 below.
    std::string_view name;
    bool faultsApply = false;
    if (startsWith(path, kApiPrefix)) {
        name = std::string_view(path).substr(std::string_view(kApiPrefix).size());
        faultsApply = true;
    } else if (startsWith(path, kRedirectedPrefix)) {
        // The target of a redirect fault: the real answer, or the client would never get one.
        name = std::string_view(path).substr(std::string_view(kRedirectedPrefix).size());
    } else if (startsWith(path, kLoopPrefix)) {
        redirectLoop(req, res);
        return;
    }

    const OperationInfo* op = findOperation(name);
    // Recorded before the fault, method and token checks, so refused, delayed and broken requests
    // are counted as well. Unknown paths are counted under the empty name.
    record(req, op ? op->name : std::string());
    if (!op) {
        sendDetail(res, 404, "Not Found");
        return;
    }
    Fault fault;
    // The order of the test matters: a request to the redirected address must not call
    // takeFault(), or it would spend a one-shot fault meant for a later call.
    if (faultsApply && takeFault(op->name, fault))
        answerWithFault(fault, *op, req, res);
    else
        serve(*op, req, res);
}

// Checks the method, then the token, then runs the handler. It is called without m_mutex held,
// because authorize() and the handlers lock it themselves and the mutex is not recursive.
void Sandbox::Impl::serve(const OperationInfo& op, const httplib::Request& req, httplib::Response& res)
{
    std::string_view method = req.method;
    // HEAD goes through the GET handlers; for a POST or PUT operation it still ends in 405.
    if (method == "HEAD")
        method = "GET";
    if (method != op.method) {
        res.set_header("Allow", op.method);
        sendDetail(res, 405, "Method Not Allowed");
        return;
    }
    std::string token;
    if (op.needsToken && !authorize(req, res, &token))
        return;
    (this->*op.handler)(req, res, token);
}

// On true the token was known and unexpired at the time of the check; on false the 401 or 400
// answer is already written. The lock ends with this method, so another request may log the token
// out before the handler runs.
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
    // With two headers there is no telling which token is meant, so the request is refused as
    // malformed instead of using the first.
    if (count > 1) {
        sendDetail(res, 400, "Cabeçalho Authorization repetido.");
        return false;
    }
    const std::string value = req.get_header_value("Authorization");
    // Seven is the length of "bearer " with its space. The scheme ignores case, but the rest is
    // taken as it stands: a second space becomes part of the token and the lookup fails.
    if (value.size() < 7 || !equalsNoCase(std::string_view(value).substr(0, 7), "bearer "))
        return unauthorized("Não autenticado: esquema Bearer esperado.");
    const std::string token = value.substr(7);
    std::lock_guard lock(m_mutex);
    auto it = m_tokens.find(token);
    if (it == m_tokens.end())
        return unauthorized("Token inválido ou expirado.");
    // A token is already expired at its exact expiry time. now() includes m_clockOffset, so
    // shifting that offset ages tokens without waiting, and it has to be read under the lock held
    // here.
    if (it->second <= now()) {
        m_tokens.erase(it);
        return unauthorized("Token inválido ou expirado.");
    }
    if (tokenOut)
        *tokenOut = token;
    return true;
}

// Takes m_mutex itself, so callers must not hold it. The copying is done before the lock to keep
// other requests from waiting on a large body.
void Sandbox::Impl::record(const httplib::Request& req, const std::string& operation)
{
    RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    r.operation = operation;
    for (const auto& h : req.headers) {
        // httplib files the peer's addresses among the headers; they were never on the wire.
        if (h.first == "REMOTE_ADDR" || h.first == "REMOTE_PORT" || h.first == "LOCAL_ADDR" || h.first == "LOCAL_PORT")
            continue;
        r.headers.emplace_back(h.first, h.second);
    }
    // The full size is kept beside the shortened copy, so a body above the limit can be recognised
    // by bodySize being larger than body.
    r.bodySize = req.body.size();
    r.body = req.body.substr(0, kRecordedBodyBytes);
    std::lock_guard lock(m_mutex);
    ++m_totalRequests;
    ++m_perOperation[operation];
    m_recent.push_back(std::move(r));
    // Only the oldest details are dropped; the total and the per-operation counters go on counting
    // past 256.
    while (m_recent.size() > kRecentRequests)
        m_recent.pop_front();
}

// Issues and registers the token in one step; the caller's lock covers both m_random and m_tokens.
std::string Sandbox::Impl::newToken()
{
    static const char hex[] = "0123456789abcdef";
    std::string token;
    token.reserve(48);
    // Three 64-bit numbers of 16 hex digits each give the 48 characters. Digits come out lowest
    // first, so a value ending in 0x1f starts with "f1".
    for (int i = 0; i < 3; ++i) {
        uint64_t v = m_random();
        for (int k = 0; k < 16; ++k, v >>= 4)
            token.push_back(hex[v & 15]);
    }
    m_tokens[token] = now() + std::chrono::seconds(m_opts.tokenSeconds);
    return token;
}

// ----- the operations ------------------------------------------------------------------------

void Sandbox::Impl::login(const httplib::Request& req, httplib::Response& res, const std::string&)
{
    rapidjson::Document doc;
    if (!readJsonBody(req, res, doc, "Corpo inválido: esperado um objeto JSON com login e senha."))
        return;
    // Both fields are checked before doc["login"] is used below, since RapidJSON's operator[]
    // asserts that the member exists.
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
    if (user != m_opts.login || password != m_opts.password) {
        sendDetail(res, 401, "Login ou senha inválidos.");
        return;
    }
    std::string token;
    {
        // newToken() needs the lock, but the answer is written after its release. Earlier tokens
        // are left alone, so one login can have several sessions at once.
        std::lock_guard lock(m_mutex);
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

void Sandbox::Impl::listUnits(const httplib::Request&, httplib::Response& res, const std::string&)
{
    std::string body;
    m_data->writeUnits(body);
    sendJson(res, 200, std::move(body));
}

void Sandbox::Impl::listClearances(const httplib::Request& req, httplib::Response& res, const std::string&)
{
    listing(RecordKind::Clearance, req, res);
}

void Sandbox::Impl::listCancellations(const httplib::Request& req, httplib::Response& res, const std::string&)
{
    listing(RecordKind::Cancellation, req, res);
}

void Sandbox::Impl::markClearances(const httplib::Request& req, httplib::Response& res, const std::string&)
{
    marking(RecordKind::Clearance, req, res);
}

void Sandbox::Impl::markCancellations(const httplib::Request& req, httplib::Response& res, const std::string&)
{
    marking(RecordKind::Cancellation, req, res);
}

void Sandbox::Impl::logout(const httplib::Request&, httplib::Response& res, const std::string& token)
{
    {
        std::lock_guard lock(m_mutex);
        // Removes only the token this request came with. If a parallel logout was faster, erase()
        // finds nothing and the answer is still 200.
        m_tokens.erase(token);
    }
    sendDetail(res, 200, "Logout realizado com sucesso.");
}

// Reads only: listing does not mark anything as sent, so the same records come back until
// marking() sets their flags.
void Sandbox::Impl::listing(RecordKind kind, const httplib::Request& req, httplib::Response& res)
{
    std::multimap<std::string, std::string> params;
    if (!parseQuery(req.target, params)) {
        sendDetail(res, 422, "Consulta mal formada (codificação % inválida).");
        return;
    }
    std::string values[3];
    const char* names[3] = { "enviados", "dt_ini", "dt_fim" };
    // The parameters are checked in this fixed order and the first problem is the one reported.
    // Unknown extra parameters are ignored.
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
    // Stricter than parseBool(): "1" and "0" are refused here.
    if (values[0] != "true" && values[0] != "false") {
        sendDetail(res, 422, "Valor inválido para enviados: '" + printable(values[0]) + "' (use true ou false).");
        return;
    }
    sent = values[0] == "true";
    int days[2];
    for (int i = 0; i < 2; ++i) {
        // The dates sit one place after enviados, hence i + 1. They must be valid even when
        // ignorePeriod is set, because this check runs before select() is told about it.
        if (!CivilDate::parseIso(values[i + 1], days[i])) {
            sendDetail(res, 422,
                std::string("Data inválida em ") + names[i + 1] + ": '" + printable(values[i + 1])
                    + "' (use aaaa-mm-dd).");
            return;
        }
    }
    std::vector<int> indices;
    {
        // select() reads the sent flags, which marking() may be changing. The list is a snapshot:
        // a record marked after this block still appears in the answer.
        std::lock_guard lock(m_mutex);
        indices = m_data->select(kind, sent, days[0], days[1], m_opts.ignorePeriod);
    }
    // The records themselves never change, so the (possibly huge) answer is written unlocked.
    std::string body;
    m_data->writeArray(kind, indices, body);
    sendJson(res, 200, std::move(body));
}

void Sandbox::Impl::marking(RecordKind kind, const httplib::Request& req, httplib::Response& res)
{
    rapidjson::Document doc;
    if (!readJsonBody(req, res, doc, "Corpo inválido: esperado {\"ids_list\":[...]}."))
        return;
    auto it = doc.FindMember("ids_list");
    if (it == doc.MemberEnd() || !it->value.IsArray()) {
        sendDetail(res, 422, "Campo ausente ou inválido: ids_list deve ser uma lista de inteiros.");
        return;
    }
    const auto& list = it->value;
    // All entries are checked before the first is marked, so a 422 means nothing was changed.
    // IsInt64() also refuses 5.0, strings and numbers beyond 64 bits.
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        if (!list[i].IsInt64()) {
            sendDetail(res, 422, "ids_list[" + std::to_string(i) + "] não é um número inteiro.");
            return;
        }
    }
    int64_t marked = 0, already = 0, unknown = 0;
    {
        // Held over the whole list, so checking and setting a flag cannot interleave with another
        // request; two clients marking the same ID never both count it as marked.
        std::lock_guard lock(m_mutex);
        for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
            // Each entry raises exactly one counter, so the three add up to the list's length.
            // With 5 unsent and 99 unknown, [5,5,99] gives marked 1, already 1, unknown 1, as the
            // second 5 meets the flag just set. An empty list gives three zeros.
            const int index = m_data->indexOf(kind, list[i].GetInt64());
            if (index < 0) {
                ++unknown;
            } else if (m_data->sent(kind, index)) {
                ++already;
            } else {
                m_data->setSent(kind, index, true);
                ++marked;
            }
        }
    }
    // Unknown and already sent IDs are reported in the counts, not as errors, so a client that
    // lost an answer can repeat the same call.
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

} // namespace velmor
