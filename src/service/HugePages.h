#pragma once

#include <cstddef>

namespace kv {

// Asks the system to back a large, freshly allocated buffer with huge pages before it is
// written. Where page faults are dear (virtual machines), filling a buffer of tens of
// megabytes costs several times less; small buffers and refusals are simply ignored.
void adviseHugePages(const void* p, std::size_t bytes);

} // namespace kv
