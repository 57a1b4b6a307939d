#include "service/FaultAhead.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace kv {

namespace {

constexpr std::uintptr_t step = std::uintptr_t(2) << 20; // a huge page
constexpr std::uintptr_t page = 4096;

thread_local FaultAhead* current = nullptr;

} // namespace

void FaultAhead::stop() noexcept
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void FaultAhead::add(void* block, std::size_t bytes) noexcept
{
    if (!block || bytes == 0)
        return;
    try {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (m_stop)
            return;
        m_blocks.push_back(Block { static_cast<char*>(block), bytes });
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    } catch (...) {
        // No memory or no thread for the helper: the writer faults its pages in itself.
        return;
    }
    m_changed.notify_all();
}

std::size_t FaultAhead::populatedBytes() const noexcept
{
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_populated;
}

void FaultAhead::run() noexcept
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_changed.wait(hold, [this] { return m_stop || !m_blocks.empty(); });
        if (m_stop)
            return;
        const Block block = m_blocks.front();
        m_blocks.pop_front();
        const auto begin = reinterpret_cast<std::uintptr_t>(block.begin) & ~(page - 1);
        std::uintptr_t top = reinterpret_cast<std::uintptr_t>(block.begin) + block.bytes;
        // From the far end down, a huge page at a time, until the writer's part is reached
        // (whose pages are present already, and cost next to nothing to go over).
        while (top > begin && !m_stop) {
            const std::uintptr_t low = std::max(begin, (top - 1) & ~(step - 1));
            hold.unlock();
            const bool populated = ::madvise(reinterpret_cast<void*>(low), top - low, MADV_POPULATE_WRITE) == 0;
            hold.lock();
            if (!populated)
                break; // an older system, no memory to be had, or the block is gone already
            m_populated += top - low;
            top = low;
        }
    }
}

FaultAheadScope::FaultAheadScope(FaultAhead* helper) noexcept
    : m_previous(current)
{
    current = helper;
}

FaultAheadScope::~FaultAheadScope() { current = m_previous; }

void FaultAheadScope::allocated(void* block, std::size_t bytes) noexcept
{
    if (current && bytes >= FaultAhead::leastBytes)
        current->add(block, bytes);
}

} // namespace kv
