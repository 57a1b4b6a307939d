#include "service/WaitAside.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <chrono>
#include <future>

namespace kv {

WaitOutcome runAside(const std::function<void()>& work, const WaitOptions& options)
{
    WaitOutcome outcome;
    std::future<void> pending;
    try {
        pending = std::async(std::launch::async, work);
    } catch (...) {
        // No thread to run it on (the system is out of threads or memory): the caller decides
        // whether the work is done here instead or reported.
        outcome.error = std::current_exception();
        return outcome;
    }
    outcome.ran = true;
    if (options.gate)
        options.gate->close();
    const auto reopen = qScopeGuard([&options] {
        if (options.gate)
            options.gate->open();
    });
    std::exception_ptr waitError;
    while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        try {
            if (options.letEventsThrough)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            options.beat();
        } catch (...) {
            // The work may still write into its caller's frame: it is stopped and waited for
            // before the failure goes on to the caller.
            waitError = std::current_exception();
            if (options.cancel)
                options.cancel();
            pending.wait();
            break;
        }
    }
    try {
        pending.get();
    } catch (...) {
        // The work's own failure crosses back to this thread here, the only place it can.
        outcome.error = std::current_exception();
    }
    if (waitError)
        outcome.error = waitError;
    return outcome;
}

} // namespace kv
