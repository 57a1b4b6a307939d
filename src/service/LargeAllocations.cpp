// Every large C++ allocation of the process (our documents and texts, the code editor's
// buffers, the tables' text chunks) starts on a huge-page boundary, spans whole huge pages and
// asks for huge pages before it is first written. On virtual machines a page fault is dear (tens
// of microseconds here), and an answer of tens of megabytes is otherwise filled 4 KiB at a time:
// this replacement of the global allocation function takes several times less. From half a huge
// page up, one huge page costs less than the small pages it replaces; at most one huge page of
// an allocation is partly used. Memory still comes from malloc's family and goes back with
// free(), so the matching deallocation functions stay the standard ones.
//
// Sanitizer builds keep their own allocator.

#include "service/HugePages.h"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KV_OWN_ALLOCATOR 1
#endif

#ifdef KV_OWN_ALLOCATOR

bool kv::largeAllocationsOnHugePages() { return false; }

#else

bool kv::largeAllocationsOnHugePages() { return true; }

void* operator new(std::size_t size)
{
    const bool large = size >= kv::hugePageBytes / 2 && size <= std::size_t(-1) - kv::hugePageBytes;
    const std::size_t whole = large ? (size + kv::hugePageBytes - 1) & ~(kv::hugePageBytes - 1) : size;
    for (;;) {
        if (void* p = large ? std::aligned_alloc(kv::hugePageBytes, whole) : std::malloc(size ? size : 1)) {
            if (large)
                kv::adviseHugePages(p, whole);
            return p;
        }
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

#endif
