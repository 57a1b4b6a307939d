#pragma once

#include "service/Beat.h"

#include <exception>
#include <functional>
#include <future>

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

// Work started on a thread of its own, to be waited for later (waitAside), while the caller
// does something else meanwhile. Whoever starts it waits for it: its destructor waits too,
// so that the work never outlives what it writes into.
class AsideWork {
public:
    AsideWork() = default;
    AsideWork(AsideWork&&) = default;
    // Waits for the work it held, if any, before taking the other's.
    AsideWork& operator=(AsideWork&& other) noexcept;
    ~AsideWork();

    // False when no thread could be had (`error` says why), or once it has been waited for.
    bool running() const { return m_pending.valid(); }
    std::exception_ptr startError() const { return m_startError; }

private:
    friend AsideWork startAside(const std::function<void()>& work);
    friend WaitOutcome waitAside(AsideWork& work, const WaitOptions& options);
    std::future<void> m_pending;
    std::exception_ptr m_startError;
};

// Starts `work` on a thread of its own and returns at once.
AsideWork startAside(const std::function<void()>& work);

// The one way the window's thread waits for work on another thread: in rounds of 20 ms,
// beating and (when asked) letting events through; it returns once the work has ended,
// however it ended. `ran` is false when the work never started (no thread could be had).
WaitOutcome waitAside(AsideWork& work, const WaitOptions& options);

// Starts `work` and waits for it (startAside, then waitAside).
WaitOutcome runAside(const std::function<void()>& work, const WaitOptions& options);

} // namespace kv
