// The program's allocation policy: large C++ allocations (our documents and texts, the code
// editor's buffers, the tables' text chunks) start on a huge-page boundary and ask for huge
// pages before they are first written. On virtual machines a page fault is dear (14 to 16 µs
// here), and an answer of tens of megabytes is otherwise filled 4 KiB at a time; a 2 MiB huge
// page is filled in about the time of 60 small faults. hugePageLayout() says which allocations
// qualify: rounding up to whole huge pages never adds more than an eighth of an allocation.
// Measured with bench_allocations (blocks written end to end, resident memory per block):
//
//   block      standard malloc   every block from 1 MiB rounded up   this rule
//   1.1 MiB    1174 KiB          2108 KiB (1.87x)                     1172 KiB
//   1.5 MiB    1586 KiB          2108 KiB (1.37x)                     1584 KiB
//   1.9 MiB    1994 KiB          2108 KiB (1.08x)                     2103 KiB
//   2.1 MiB    2198 KiB          4156 KiB (1.93x)                     2207 KiB
//
// The price: a 50 MB listing (bench_pipeline --records 31250) takes about 1,800 more small
// page faults than with every block from 1 MiB rounded up (6,900 instead of 5,100), for
// 5 MiB less peak memory; its time did not move measurably.
//
// This file belongs to the program and to the benchmarks that measure it, never to a library:
// replacing operator new is a choice for the whole process. Memory comes from malloc's family
// and goes back with free(). A large block made where a FaultAheadScope is in force (the
// answer's buffer, the pane's) is also handed to that scope's helper, which faults it in from
// its far end while its writer fills it from the front (service/FaultAhead.h). The forms
// replaced here are the ordinary ones (single and array, throwing and nothrow) with every
// matching operator delete; the aligned forms stay the standard library's, which allocate and
// free on their own. Where a FreshBlocksScope is in force, the large blocks made are also
// remembered, and memset to zero over them skips the pages nobody has touched yet.
//
// Builds with a sanitizer and runs under Valgrind keep the checker's allocator: rounding a
// block up would hide an overrun into the rounded part from it.

#include "program/LargeAllocations.h"

#include "service/FaultAhead.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_HWADDRESS__)
#define KV_SANITIZED_BUILD 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) \
    || __has_feature(hwaddress_sanitizer) || __has_feature(leak_sanitizer) \
    || __has_feature(undefined_behavior_sanitizer)
#define KV_SANITIZED_BUILD 1
#endif
#endif
// GCC has no macro for UBSan or a stand-alone LSan: the build defines KV_HUGE_PAGE_ALLOCATOR=0
// whenever it passes -fsanitize.
#ifndef KV_HUGE_PAGE_ALLOCATOR
#define KV_HUGE_PAGE_ALLOCATOR 1
#endif

#if KV_HUGE_PAGE_ALLOCATOR && !defined(KV_SANITIZED_BUILD)

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define KV_RUNNING_ON_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define KV_RUNNING_ON_VALGRIND() false
#endif

namespace {

bool preloadedChecker()
{
    // Valgrind's tools and sanitizer runtimes loaded into a program built without them.
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload)
        return false;
    for (const char* name : { "vgpreload", "libasan", "liblsan", "libtsan", "libubsan", "libclang_rt" }) {
        if (std::strstr(preload, name))
            return true;
    }
    return false;
}

// Decided on the first large allocation, which may come before main().
std::atomic<int> hugePagesState { -1 };

bool hugePagesWanted()
{
    int state = hugePagesState.load(std::memory_order_relaxed);
    if (state < 0) {
        state = KV_RUNNING_ON_VALGRIND() || preloadedChecker() ? 0 : 1;
        hugePagesState.store(state, std::memory_order_relaxed);
    }
    return state == 1;
}

// One attempt; null when the memory is not there.
void* tryAllocate(std::size_t size) noexcept
{
    const kv::HugePageLayout layout = kv::hugePageLayout(size);
    if (layout.bytes == 0 || !hugePagesWanted())
        return std::malloc(size ? size : 1);
    void* p = nullptr;
    if (posix_memalign(&p, kv::hugePageBytes, layout.bytes) != 0)
        return nullptr;
    kv::adviseHugePages(p, layout.advised);
    kv::FaultAheadScope::allocated(p, layout.bytes);
    kv::FreshBlocksScope::allocated(p, layout.bytes);
    return p;
}

void* allocate(std::size_t size)
{
    for (;;) {
        if (void* p = tryAllocate(size))
            return p;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* allocateOrNull(std::size_t size) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

// Blocks that C code allocates and grows (Qt's containers) go through malloc and realloc, not
// operator new. Where a PopulateGrowthScope is in force, their fresh part is populated before
// it is written (service/FaultAhead.h); everywhere else these two only pass the call on.
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_realloc(void* p, std::size_t size) noexcept;

void* malloc(std::size_t size) noexcept
{
    if (size < kv::PopulateGrowthScope::leastBytes || !kv::PopulateGrowthScope::active() || !hugePagesWanted())
        return __libc_malloc(size);
    if (void* block = kv::PopulateGrowthScope::reserve(size))
        return block;
    void* p = __libc_malloc(size);
    kv::PopulateGrowthScope::grown(p, 0, size);
    return p;
}

void* realloc(void* p, std::size_t size) noexcept
{
    if (!kv::PopulateGrowthScope::active() || !hugePagesWanted())
        return __libc_realloc(p, size);
    const std::size_t had = p ? malloc_usable_size(p) : 0;
    // The scope's block grows within its room.
    if (p && size >= kv::PopulateGrowthScope::leastBytes && had >= size)
        return p;
    if (size >= kv::PopulateGrowthScope::leastBytes) {
        if (void* block = kv::PopulateGrowthScope::reserve(size)) {
            if (p) {
                std::memcpy(block, p, std::min(had, size));
                std::free(p);
            }
            return block;
        }
    }
    kv::PopulateGrowthScope::leaving(p);
    void* q = __libc_realloc(p, size);
    kv::PopulateGrowthScope::grown(q, had, size);
    return q;
}

// The C library's own, reached without coming back here.
void* __memset_chk(void* p, int c, std::size_t n, std::size_t room) noexcept;

// Where a FreshBlocksScope is in force, clearing a large part of a fresh block to zero leaves
// its untouched pages alone (service/FaultAhead.h).
void* memset(void* p, int c, std::size_t n) noexcept
{
    if (c == 0 && n >= 1024 && kv::FreshBlocksScope::active()
        && kv::FreshBlocksScope::clearToZero(p, n))
        return p;
    return __memset_chk(p, c, n, n);
}
}

bool kv::largeAllocationsOnHugePages() { return hugePagesWanted(); }

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }

namespace {

void release(void* p) noexcept
{
    if (kv::FreshBlocksScope::active())
        kv::FreshBlocksScope::freed(p);
    std::free(p);
}

} // namespace

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

#else

bool kv::largeAllocationsOnHugePages() { return false; }

#endif
