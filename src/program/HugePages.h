#pragma once

#include <cstddef>

namespace kv {

constexpr std::size_t hugePageBytes = std::size_t(2) << 20;

// Asks the system to back a large, freshly allocated buffer with huge pages before it is
// written. Where page faults are dear (virtual machines), filling a buffer of tens of
// megabytes costs several times less. Only the whole huge pages inside the buffer are advised,
// so a buffer never makes resident more than it uses; small buffers and refusals are ignored.
void adviseHugePages(const void* p, std::size_t bytes);

} // namespace kv
