/*
 * Rounds a buffer inward to huge-page boundaries and advises the kernel on what remains.
 */
#include "program/HugePages.h"

#include <cstdint>

#include <sys/mman.h>

namespace kv {

void adviseHugePages(const void* p, std::size_t bytes)
{
    if (!p || bytes < hugePageBytes)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + hugePageBytes - 1) & ~(hugePageBytes - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(hugePageBytes - 1);
    // A 2 MiB buffer starting 1 MiB past a boundary rounds to begin == end: nothing to advise.
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace kv
