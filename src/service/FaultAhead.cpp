#include "service/FaultAhead.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace kv {

namespace {

constexpr std::uintptr_t step = std::uintptr_t(2) << 20; // a huge page
constexpr std::uintptr_t page = 4096;

thread_local FaultAhead* current = nullptr;
thread_local std::size_t growthAllowance = 0;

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

PopulateGrowthScope::PopulateGrowthScope(std::size_t bytes) noexcept
    : m_previous(growthAllowance)
{
    growthAllowance = bytes;
}

PopulateGrowthScope::~PopulateGrowthScope() { growthAllowance = m_previous; }

bool PopulateGrowthScope::active() noexcept { return growthAllowance != 0; }

void PopulateGrowthScope::grown(void* block, std::size_t from, std::size_t bytes) noexcept
{
    if (!block || bytes < leastBytes || from >= bytes || growthAllowance == 0)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t begin = (start + from + page - 1) & ~(page - 1);
    std::uintptr_t end = (start + bytes) & ~(page - 1);
    if (end <= begin)
        return;
    end = std::min(end, begin + (growthAllowance & ~(page - 1)));
    if (end <= begin)
        return;
    growthAllowance -= end - begin;
    // On refusal (an older system, no memory to be had) the writer faults its pages in itself.
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

} // namespace kv
