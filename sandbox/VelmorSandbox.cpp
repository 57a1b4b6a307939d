// velmor::Sandbox itself: the public API over the server state that SandboxInternal.h declares.
#include "VelmorSandbox.h"

#include "CivilDate.h"
#include "SandboxInternal.h"

#include <algorithm>

namespace velmor {

// ----- RecordedRequest -----------------------------------------------------------------------

std::string RecordedRequest::header(const std::string& name) const
{
    // Scans in stored order and stops at the first match, so a repeated header yields its first
    // value. An absent header and one sent with an empty value both give ""; headerCount tells
    // them apart.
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
    // Built on the first call from operationTable() and kept until the program ends, so the
    // returned reference stays valid.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const auto& op : operationTable())
            v.emplace_back(op.name);
        return v;
    }();
    return names;
}

// ----- Sandbox::Impl -------------------------------------------------------------------------

std::vector<int64_t> Sandbox::Impl::ids(RecordKind kind, bool sent, const std::string& dtIni,
    const std::string& dtFim) const
{
    std::vector<int64_t> out;
    // There are no records until start() has generated them, so the result is empty before then.
    if (!m_data)
        return out;
    // Both dates must parse even when ignorePeriod is set; a malformed one gives an empty list,
    // just like a period without records.
    int from = 0, to = 0;
    if (!CivilDate::parseIso(dtIni, from) || !CivilDate::parseIso(dtFim, to))
        return out;
    // Selection depends on the sent flags, which resetData() changes under this same mutex.
    std::lock_guard lock(m_mutex);
    for (int index : m_data->select(kind, sent, from, to, m_opts.ignorePeriod))
        out.push_back(m_data->id(kind, index));
    return out;
}

// Takes no lock itself: the caller must hold m_mutex, as Sandbox::clearRequests does, so that the
// list and both counters are reset together.
void Sandbox::Impl::clearRequests()
{
    m_recent.clear();
    m_totalRequests = 0;
    m_perOperation.clear();
}

// ----- Sandbox -------------------------------------------------------------------------------

Sandbox::Sandbox(SandboxOptions options)
    : d(std::make_unique<Impl>(std::move(options)))
{
}

// The request handlers hold a reference to the Impl, so the server thread has to be joined before
// d is destroyed.
Sandbox::~Sandbox() { stop(); }

bool Sandbox::start(std::string* error) { return d->start(error); }

void Sandbox::stop() { d->stop(); }

bool Sandbox::isRunning() const { return d->m_server && d->m_server->is_running(); }

// The port obtained by the last bind, or -1 if that bind failed. stop() does not reset it.
int Sandbox::port() const { return d->m_boundPort; }

bool Sandbox::isHttps() const { return d->m_https; }

std::string Sandbox::rootUrl() const
{
    std::string host = d->m_opts.host;
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return std::string(d->m_https ? "https://" : "http://") + host + ":" + std::to_string(d->m_boundPort);
}

std::string Sandbox::baseUrl() const { return rootUrl() + "/api/v1"; }

const SandboxOptions& Sandbox::options() const { return d->m_opts; }

bool Sandbox::setFault(const std::string& operation, Fault fault)
{
    // "*" is stored under its own key, not expanded into one entry per operation.
    if (operation != "*" && !findOperation(operation))
        return false;
    std::lock_guard lock(d->m_mutex);
    d->m_faults[operation] = fault;
    return true;
}

void Sandbox::clearFaults()
{
    std::lock_guard lock(d->m_mutex);
    d->m_faults.clear();
}

std::string Sandbox::issueToken()
{
    std::lock_guard lock(d->m_mutex);
    return d->newToken();
}

void Sandbox::revokeTokens()
{
    std::lock_guard lock(d->m_mutex);
    d->m_tokens.clear();
}

void Sandbox::advanceClock(std::chrono::milliseconds by)
{
    std::lock_guard lock(d->m_mutex);
    d->m_clockOffset += by;
}

int Sandbox::activeTokenCount() const
{
    std::lock_guard lock(d->m_mutex);
    // Read once, so every token is compared with the same instant. Expired entries may still be in
    // the map, and one whose expiry equals now no longer counts.
    const auto now = d->now();
    return static_cast<int>(
        std::count_if(d->m_tokens.begin(), d->m_tokens.end(), [&](const auto& t) { return t.second > now; }));
}

std::string Sandbox::baseDate() const
{
    // Taken from the generated data, not from the option, so an empty baseDate still reports the
    // actual day that start() settled on. Empty before the first start.
    return d->m_data ? CivilDate::iso(d->m_data->options().baseDay) : std::string();
}

std::string Sandbox::firstDate() const { return d->m_data ? CivilDate::iso(d->m_data->firstDay()) : std::string(); }

std::vector<int64_t> Sandbox::unitIds() const { return d->m_data ? d->m_data->unitIds() : std::vector<int64_t>(); }

std::vector<int64_t> Sandbox::clearanceIds(bool sent, const std::string& dtIni, const std::string& dtFim) const
{
    return d->ids(RecordKind::Clearance, sent, dtIni, dtFim);
}

std::vector<int64_t> Sandbox::cancellationIds(bool sent, const std::string& dtIni, const std::string& dtFim) const
{
    return d->ids(RecordKind::Cancellation, sent, dtIni, dtFim);
}

void Sandbox::resetData()
{
    std::lock_guard lock(d->m_mutex);
    if (d->m_data)
        d->m_data->resetSent();
}

int Sandbox::requestCount() const
{
    std::lock_guard lock(d->m_mutex);
    return d->m_totalRequests;
}

int Sandbox::requestCount(const std::string& operation) const
{
    std::lock_guard lock(d->m_mutex);
    // find() rather than operator[], which would insert an entry for every name asked about and is
    // not available on a const map.
    auto it = d->m_perOperation.find(operation);
    return it == d->m_perOperation.end() ? 0 : it->second;
}

RecordedRequest Sandbox::lastRequest() const
{
    std::lock_guard lock(d->m_mutex);
    // The newest request is at the back. It is returned as a copy, usable after the lock is
    // released.
    return d->m_recent.empty() ? RecordedRequest() : d->m_recent.back();
}

std::vector<RecordedRequest> Sandbox::recentRequests() const
{
    std::lock_guard lock(d->m_mutex);
    return { d->m_recent.begin(), d->m_recent.end() };
}

void Sandbox::clearRequests()
{
    std::lock_guard lock(d->m_mutex);
    d->clearRequests();
}

// ----- free functions ------------------------------------------------------------------------

static std::string allRecordsJson(RecordKind kind, int count, unsigned seed, const std::string& baseDate)
{
    SandboxData::Options o;
    // Only the requested kind gets records; the other count is zero, so nothing is generated for
    // it needlessly.
    o.clearances = kind == RecordKind::Clearance ? count : 0;
    o.cancellations = kind == RecordKind::Cancellation ? count : 0;
    o.seed = seed;
    o.baseDay = CivilDate::today();
    if (!baseDate.empty())
        CivilDate::parseIso(baseDate, o.baseDay);
    SandboxData data(o);
    std::string out;
    // The final true ignores period and sent status, so the false and the two zero days before it
    // have no effect.
    data.writeArray(kind, data.select(kind, false, 0, 0, true), out);
    return out;
}

std::string clearancesJson(int count, unsigned seed, const std::string& baseDate)
{
    return allRecordsJson(RecordKind::Clearance, count, seed, baseDate);
}

std::string cancellationsJson(int count, unsigned seed, const std::string& baseDate)
{
    return allRecordsJson(RecordKind::Cancellation, count, seed, baseDate);
}

} // namespace velmor
