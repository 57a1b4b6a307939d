#include "service/FaultAhead.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace kv {

namespace detail {
    constinit thread_local PopulateGrowthScope* growthScope = nullptr;
    constinit thread_local FreshBlocksScope* freshBlocks = nullptr;
} // namespace detail

using detail::freshBlocks;
using detail::growthScope;

namespace {

constexpr std::uintptr_t step = std::uintptr_t(2) << 20; // a huge page
constexpr std::uintptr_t page = 4096;

thread_local FaultAhead* current = nullptr;

// /proc/self/pagemap, opened on first use and kept: -1 not yet tried, -2 not to be had.
std::atomic<int> pagemapFile { -1 };

int pagemap() noexcept
{
    int fd = pagemapFile.load(std::memory_order_acquire);
    if (fd != -1)
        return fd;
    int opened = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (opened < 0)
        opened = -2;
    int expected = -1;
    if (!pagemapFile.compare_exchange_strong(expected, opened, std::memory_order_acq_rel)) {
        if (opened >= 0)
            ::close(opened);
        return expected;
    }
    return opened;
}

} // namespace

void FaultAhead::stop() noexcept
{
    bool started = false;
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true; // no thread is started from now on
        started = std::exchange(m_started, false);
    }
    m_changed.notify_all();
    if (started)
        pthread_join(m_thread, nullptr);
}

void* FaultAhead::start(void* helper) noexcept
{
    static_cast<FaultAhead*>(helper)->run();
    return nullptr;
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
        if (!m_started && !m_noThread) {
            pthread_attr_t attributes;
            if (pthread_attr_init(&attributes) != 0) {
                m_noThread = true;
                return;
            }
            pthread_attr_setstacksize(&attributes, std::size_t(256) << 10);
            m_started = pthread_create(&m_thread, &attributes, &FaultAhead::start, this) == 0;
            m_noThread = !m_started;
            pthread_attr_destroy(&attributes);
        }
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
            // A huge page, or what is left of the block or of the allowance.
            const std::uintptr_t room = (m_allowance - m_populated) & ~(page - 1);
            if (room == 0)
                break;
            const std::uintptr_t low = std::max({ begin, (top - 1) & ~(step - 1), top - std::min(top - begin, room) });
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
    : m_bytes((bytes + step - 1) & ~(step - 1))
    , m_allowance(bytes)
    , m_previous(growthScope)
    , m_helper(m_bytes)
{
    if (m_bytes < bytes) // no room to round up to
        m_bytes = bytes & ~(step - 1);
    growthScope = bytes != 0 ? this : nullptr;
}

PopulateGrowthScope::~PopulateGrowthScope()
{
    m_helper.stop();
    growthScope = m_previous;
}

void* PopulateGrowthScope::reserve(std::size_t bytes) noexcept
{
    PopulateGrowthScope* scope = growthScope;
    if (!scope || scope->m_block || bytes < leastBytes || bytes > scope->m_bytes)
        return nullptr;
    // Containers grow by doubling to a power of two in bytes (with a header of a few words):
    // the last growth asks for the power of two above the size, never for more.
    constexpr std::size_t header = 4096;
    if (scope->m_bytes > (std::numeric_limits<std::size_t>::max() >> 2))
        return nullptr;
    const std::size_t room = std::bit_ceil(scope->m_bytes + header);
    void* block = nullptr;
    if (::posix_memalign(&block, step, room) != 0)
        return nullptr;
    scope->m_block = block;
    scope->m_allowance = 0; // the helper populates this block, and nothing else is
    // On refusal (no huge pages here) the helper populates small pages.
    ::madvise(block, scope->m_bytes, MADV_HUGEPAGE);
    scope->m_helper.add(block, scope->m_bytes);
    return block;
}

void PopulateGrowthScope::leaving(void* block) noexcept
{
    PopulateGrowthScope* scope = growthScope;
    if (scope && block && block == scope->m_block) {
        scope->m_helper.stop();
        scope->m_block = nullptr;
    }
}

void PopulateGrowthScope::grown(void* block, std::size_t from, std::size_t bytes) noexcept
{
    PopulateGrowthScope* scope = growthScope;
    if (!scope || !block || bytes < leastBytes || from >= bytes || scope->m_allowance == 0)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t begin = (start + from + page - 1) & ~(page - 1);
    std::uintptr_t end = (start + bytes) & ~(page - 1);
    if (end <= begin)
        return;
    end = std::min(end, begin + (scope->m_allowance & ~(page - 1)));
    if (end <= begin)
        return;
    scope->m_allowance -= end - begin;
    // On refusal (an older system, no memory to be had) the writer faults its pages in itself.
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

FreshBlocksScope::FreshBlocksScope() noexcept
    : m_previous(freshBlocks)
{
    freshBlocks = this;
}

FreshBlocksScope::~FreshBlocksScope() { freshBlocks = m_previous; }

void FreshBlocksScope::allocated(void* block, std::size_t bytes) noexcept
{
    FreshBlocksScope* scope = freshBlocks;
    if (!scope || !block || bytes < leastBytes || scope->m_count == most)
        return;
    scope->m_blocks[scope->m_count++] = Block { static_cast<char*>(block), bytes };
}

void FreshBlocksScope::freed(void* block) noexcept
{
    FreshBlocksScope* scope = freshBlocks;
    if (!scope || !block)
        return;
    for (int i = 0; i < scope->m_count; ++i) {
        if (scope->m_blocks[i].begin == block) {
            scope->m_blocks[i] = scope->m_blocks[--scope->m_count];
            return;
        }
    }
}

bool FreshBlocksScope::clearToZero(void* at, std::size_t bytes) noexcept
{
    FreshBlocksScope* scope = freshBlocks;
    if (!scope || bytes == 0)
        return false;
    const auto start = reinterpret_cast<std::uintptr_t>(at);
    bool inBlock = false;
    for (int i = 0; i < scope->m_count && !inBlock; ++i) {
        const auto begin = reinterpret_cast<std::uintptr_t>(scope->m_blocks[i].begin);
        const std::size_t size = scope->m_blocks[i].bytes;
        inBlock = start >= begin && bytes <= size && start - begin <= size - bytes;
    }
    if (!inBlock)
        return false;
    const int fd = pagemap();
    if (fd < 0)
        return false;
    const std::uintptr_t end = start + bytes;
    const std::uintptr_t first = start & ~(page - 1);
    const std::uintptr_t last = (end + page - 1) & ~(page - 1);
    // The memset below must reach the C library, not come back here.
    freshBlocks = nullptr;
    // A page's entry: bit 63 present, bit 62 swapped out. A page that is neither reads as zero
    // whole, so a clear that only partly covers it leaves it alone too.
    constexpr std::uint64_t inUse = (std::uint64_t(1) << 63) | (std::uint64_t(1) << 62);
    const auto clear = [&](std::uintptr_t low, std::uintptr_t high) {
        low = std::max(low, start);
        high = std::min(high, end);
        if (high > low)
            std::memset(reinterpret_cast<void*>(low), 0, high - low);
    };
    std::uint64_t entries[512];
    std::uintptr_t here = first;
    while (here < last) {
        const std::size_t pages = std::min<std::size_t>(512, (last - here) / page);
        const ssize_t got = ::pread(fd, entries, pages * sizeof entries[0], off_t(here / page * sizeof entries[0]));
        if (got != ssize_t(pages * sizeof entries[0])) {
            // No report: clear the rest as anyone would.
            clear(here, last);
            break;
        }
        std::size_t i = 0;
        while (i < pages) {
            const bool touched = (entries[i] & inUse) != 0;
            std::size_t j = i + 1;
            while (j < pages && ((entries[j] & inUse) != 0) == touched)
                ++j;
            if (touched)
                clear(here + i * page, here + j * page);
            else
                scope->m_skipped += std::min(end, here + j * page) - std::max(start, here + i * page);
            i = j;
        }
        here += pages * page;
    }
    freshBlocks = scope;
    return true;
}

} // namespace kv
