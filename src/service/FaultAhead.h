#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include <pthread.h>

namespace kv {

class FreshBlocksScope;
class PopulateGrowthScope;

namespace detail {
    // The scopes' state on each thread, read inline where the allocator asks whether a scope is
    // in force (every large malloc, every delete).
    extern constinit thread_local PopulateGrowthScope* growthScope;
    extern constinit thread_local FreshBlocksScope* freshBlocks;
} // namespace detail

// Faults large fresh blocks in from their far end, on a thread of its own, while their writer
// fills them from the front.
//
// On these machines the first write to a fresh page is the dearest part of a large listing:
// each page is cleared (and, in a virtual machine, often backed by the host) as it is first
// touched, at half a gigabyte a second or less, and the answer's buffer and the pane's two
// buffers are each as large as the answer. A writer that fills such a block from the front
// meets the helper half-way, and the rest of its pages are ready when it gets there. The work
// is the same; it is shared with the other core, where that core has any to spare.
//
// Only blocks allocated through the program's allocator, on a thread where a FaultAheadScope
// is in force, are handed over; elsewhere no helper thread is ever started. Pages are
// populated for writing without being written, so a block's own writer may be there first.
class FaultAhead {
public:
    // Blocks from this size on are worth a helper.
    static constexpr std::size_t leastBytes = std::size_t(16) << 20;

    // At most `allowance` bytes are populated in all: no more than the writers will write.
    explicit FaultAhead(std::size_t allowance = std::size_t(-1)) noexcept
        : m_allowance(allowance)
    {
    }
    ~FaultAhead() { stop(); }
    // Stops the helper and waits for it: called once the writers are done with their blocks,
    // and before a block may go.
    void stop() noexcept;

    // Hands a fresh block over to the helper, started on first use. Never throws: without a
    // thread the writer faults its pages in, as always.
    void add(void* block, std::size_t bytes) noexcept;

    // How many bytes the helper has populated so far (for tests and benchmarks).
    std::size_t populatedBytes() const noexcept;

    FaultAhead(const FaultAhead&) = delete;
    FaultAhead& operator=(const FaultAhead&) = delete;

private:
    struct Block {
        char* begin;
        std::size_t bytes;
    };
    void run() noexcept;
    static void* start(void* helper) noexcept;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Block> m_blocks;
    std::size_t m_populated = 0;
    std::size_t m_allowance;
    bool m_stop = false;
    // The helper's thread, on a small stack of its own: it only asks the system for pages, and
    // a thread's usual 8 MiB of address space would count against a process whose address
    // space is limited.
    pthread_t m_thread {};
    bool m_started = false;
    bool m_noThread = false; // none could be had: the writers fault their pages in themselves
};

// While it lives, large blocks that the program's allocator makes on this thread are handed to
// `helper` (none when null).
class FaultAheadScope {
public:
    explicit FaultAheadScope(FaultAhead* helper) noexcept;
    ~FaultAheadScope();
    FaultAheadScope(const FaultAheadScope&) = delete;
    FaultAheadScope& operator=(const FaultAheadScope&) = delete;

    // What the allocator calls for each fresh block of leastBytes and more.
    static void allocated(void* block, std::size_t bytes) noexcept;

private:
    FaultAhead* m_previous;
};

// While it lives, the first block of leastBytes or more that C code on this thread allocates
// or grows through malloc and realloc (Qt's containers: a tree view's row array), where the
// program's allocator is linked in, is made at once with room to grow to the power of two above
// `bytes`, which is as far as a container that doubles asks to grow for `bytes`. Its first
// `bytes` go on huge pages and are populated by a helper thread from their far end while the
// block's writer fills it from the front (see FaultAhead), and its later growth within that room
// stays where it is. Meant for a burst of growth to a known size: a tree's first expand-all
// writes a row array of hundreds of megabytes, which the view then keeps. Room never written
// costs nothing; the huge pages cost a twentieth of the small pages' faults, the helper takes
// them off the writer's thread, and growing in place copies nothing.
// A block that grows past its room after all, or any other, has its fresh part populated up to
// what is left of `bytes`, wherever it lies.
class PopulateGrowthScope {
public:
    explicit PopulateGrowthScope(std::size_t bytes) noexcept;
    ~PopulateGrowthScope();
    PopulateGrowthScope(const PopulateGrowthScope&) = delete;
    PopulateGrowthScope& operator=(const PopulateGrowthScope&) = delete;

    // Blocks from this size on are made with room and populated.
    static constexpr std::size_t leastBytes = std::size_t(4) << 20;
    static bool active() noexcept { return detail::growthScope != nullptr; }
    // What the allocator calls first for a block of `bytes`, leastBytes or more: the scope's
    // block with room, when it has not made one yet and `bytes` are within its size, else null.
    static void* reserve(std::size_t bytes) noexcept;
    // What the allocator calls before the scope's block grows past its room or goes: the
    // helper lets go of it.
    static void leaving(void* block) noexcept;
    // What the allocator calls for a block that now has `bytes` from `from` on fresh: populates
    // as much of it as the scope still allows.
    static void grown(void* block, std::size_t from, std::size_t bytes) noexcept;

    // How many bytes the helper has populated so far (for tests and benchmarks).
    std::size_t populatedBytes() const noexcept { return m_helper.populatedBytes(); }

private:
    std::size_t m_bytes; // `bytes` in whole huge pages: what the block made at once populates
    std::size_t m_allowance; // what is left to populate elsewhere (none once the block is made)
    void* m_block = nullptr;
    PopulateGrowthScope* m_previous;
    FaultAhead m_helper; // last: stopped before the rest goes
};

// While it lives, large blocks that the program's allocator makes on this thread are known to
// be fresh, and clearing one of them to zero (memset, where the program's allocator is linked
// in) leaves alone the pages that were never touched: the system gives them as zeros already.
// What the calloc of C libraries does for its own blocks, here for a container that clears what
// it has just allocated. The code editor's style buffer is the case in point: one byte per byte
// of text, cleared twice as the document is made, and written afterwards only where lines are
// coloured, which is where they are shown. Its untouched pages then cost neither a fault nor
// memory.
//
// A page counts as never touched when the system reports it neither present nor swapped out
// (/proc/self/pagemap): in a private anonymous block, which is what the allocator hands out,
// such a page reads as zero. Where that report cannot be read, every page is written.
class FreshBlocksScope {
public:
    FreshBlocksScope() noexcept;
    ~FreshBlocksScope();
    FreshBlocksScope(const FreshBlocksScope&) = delete;
    FreshBlocksScope& operator=(const FreshBlocksScope&) = delete;

    // Blocks from this size on are remembered, up to `most` of them at a time.
    static constexpr std::size_t leastBytes = std::size_t(16) << 20;
    static constexpr int most = 8;

    static bool active() noexcept { return detail::freshBlocks != nullptr; }
    // What the allocator calls for each block it makes and for each block it frees.
    static void allocated(void* block, std::size_t bytes) noexcept;
    static void freed(void* block) noexcept;
    // Sets `bytes` bytes from `at` to zero, when they lie in a remembered block, and says so;
    // false (nothing written) otherwise, and the caller clears them itself.
    static bool clearToZero(void* at, std::size_t bytes) noexcept;

    // How many bytes clearing left alone under this scope (for tests and benchmarks).
    std::size_t skippedBytes() const noexcept { return m_skipped; }

private:
    struct Block {
        char* begin;
        std::size_t bytes;
    };
    FreshBlocksScope* m_previous;
    Block m_blocks[most] {};
    int m_count = 0;
    std::size_t m_skipped = 0;
};

} // namespace kv
