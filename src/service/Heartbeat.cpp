/*
 * Keeps one callback per thread and runs it synchronously inside the beat, so a slow listener
 * holds up the work that beats.
 */
#include "service/Heartbeat.h"

#include <utility>

namespace kv {

namespace {
thread_local Heartbeat::Listener t_listener;
}

Heartbeat::Listener Heartbeat::setListener(Listener listener) { return std::exchange(t_listener, std::move(listener)); }

void Heartbeat::beat()
{
    if (t_listener)
        t_listener(Pace::Due);
}

void Heartbeat::beatAhead()
{
    if (t_listener)
        t_listener(Pace::Ahead);
}

} // namespace kv
