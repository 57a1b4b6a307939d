#pragma once

#include "program/HugePages.h"

namespace kv {

// Where a C++ allocation of `size` bytes goes under the program's allocation policy:
// `bytes` to allocate on a huge-page boundary, of which the first `advised` are asked for huge
// pages; bytes == 0 leaves the allocation to malloc as it is.
//
// A huge page is resident as a whole as soon as one byte of it is written, so rounding an
// allocation up to whole huge pages may cost up to a huge page of memory that nobody uses.
// The rule keeps that cost below an eighth of the allocation:
// - rounded up to whole huge pages when that adds at most an eighth of its size (from about
//   1.78 MiB up, and every allocation from 16 MiB up);
// - otherwise, from one huge page up, the whole huge pages inside it are advised and the rest
//   stays on small pages (2.1 MiB: one huge page and 0.1 MiB of small ones, not 4 MiB);
// - otherwise (below about 1.78 MiB) it stays with malloc: a 1.1 MiB block on a huge page
//   would make 2 MiB resident.
struct HugePageLayout {
    std::size_t bytes = 0;
    std::size_t advised = 0;
};

constexpr HugePageLayout hugePageLayout(std::size_t size) noexcept
{
    if (size > std::size_t(-1) - hugePageBytes)
        return {};
    const std::size_t whole = size & ~(hugePageBytes - 1);
    const std::size_t roundedUp = (size + hugePageBytes - 1) & ~(hugePageBytes - 1);
    if (size > 0 && roundedUp - size <= size / 8)
        return { roundedUp, roundedUp };
    if (whole > 0)
        return { size, whole };
    return {};
}

// Whether this process puts large C++ allocations on huge pages: not in builds with a
// sanitizer, not under Valgrind, not when the build leaves the policy out.
bool largeAllocationsOnHugePages();

} // namespace kv
