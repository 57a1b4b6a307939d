#pragma once

namespace kv {

// Hands the memory that the allocator holds free back to the system, where the C library can
// (glibc's malloc_trim). Called when a large answer's parts have been let go: freed memory
// otherwise stays resident until something happens to reuse it.
void returnFreeMemory();

} // namespace kv
