#pragma once

#include "service/Beat.h"

#include <exception>
#include <functional>

namespace kv {

// Holds the operator's input back while the window's thread waits for work on another
// thread (the window's input gate, with the passage that cancels). open() must not throw.
class WaitGate {
public:
    virtual void close() = 0;
    virtual void open() noexcept = 0;

protected:
    ~WaitGate() = default;
};

// How the window's thread waits.
struct WaitOptions {
    // Closed when the work starts and opened when it has ended; none: input is not touched.
    WaitGate* gate = nullptr;
    // Called every round (20 ms), so the busy animation moves.
    Beat beat;
    // Paint and timer events (and whatever input the gate lets pass) are handled each round.
    bool letEventsThrough = false;
    // Asks the work to stop; called when the wait itself fails, before waiting for the work.
    std::function<void()> cancel;
};

struct WaitOutcome {
    // False when no thread could be had: the work did not run at all (`error` says why).
    bool ran = false;
    // What the wait or else the work threw, to be raised by the caller once it has taken what
    // the work left behind.
    std::exception_ptr error;
};

// The one way the window's thread waits: `work` runs on a thread of its own while this thread
// waits in rounds of 20 ms, beating and (when asked) letting events through; it returns once
// the work has ended, however it ended.
WaitOutcome runAside(const std::function<void()>& work, const WaitOptions& options);

} // namespace kv
