#include "service/WaitAside.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <chrono>
#include <future>

namespace kv {

AsideWork::~AsideWork()
{
    if (m_pending.valid())
        m_pending.wait();
}

AsideWork& AsideWork::operator=(AsideWork&& other) noexcept
{
    if (this != &other) {
        if (m_pending.valid())
            m_pending.wait();
        m_pending = std::move(other.m_pending);
        m_startError = std::move(other.m_startError);
    }
    return *this;
}

AsideWork startAside(const std::function<void()>& work)
{
    AsideWork aside;
    try {
        aside.m_pending = std::async(std::launch::async, work);
    } catch (...) {
        // No thread to run it on (the system is out of threads or memory): the caller decides
        // whether the work is done here instead or reported.
        aside.m_startError = std::current_exception();
    }
    return aside;
}

WaitOutcome waitAside(AsideWork& work, const WaitOptions& options)
{
    WaitOutcome outcome;
    if (!work.m_pending.valid()) {
        outcome.error = work.m_startError;
        return outcome;
    }
    std::future<void>& pending = work.m_pending;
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

WaitOutcome runAside(const std::function<void()>& work, const WaitOptions& options)
{
    AsideWork aside = startAside(work);
    return waitAside(aside, options);
}

} // namespace kv
