#pragma once

#include <cstddef>

namespace kv {

constexpr std::size_t hugePageBytes = std::size_t(2) << 20;

// Asks the system to back a large, freshly allocated buffer with huge pages before it is
// written. Where page faults are dear (virtual machines), filling a buffer of tens of
// megabytes costs several times less. Only the whole huge pages inside the buffer are advised,
// so a buffer never makes resident more than it uses; small buffers and refusals are ignored.
// Large C++ allocations (operator new) are advised already.
void adviseHugePages(const void* p, std::size_t bytes);

// Hands the memory that the allocator holds free back to the system, where the C library can
// (glibc's malloc_trim). Called when a large answer has been let go: freed memory otherwise
// stays resident until the next answer happens to reuse it.
void returnFreeMemory();

// Whether this build puts large C++ allocations on huge pages (sanitizer builds keep the
// sanitizer's allocator).
bool largeAllocationsOnHugePages();

} // namespace kv
