/*
 * Rounds the buffer inward to system pages: madvise rejects an unaligned start, and neighbouring
 * memory stays unadvised.
 */
#include "service/HugePages.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace kv {

void adviseHugePages(const void* p, std::size_t bytes)
{
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    // Any 4 MiB span holds at least one whole aligned huge page, wherever it starts.
    if (!p || bytes < 2 * hugePage)
        return;
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace kv
