#include "service/FreeMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kv {

void returnFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace kv
