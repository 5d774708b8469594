/*
 * Tunes glibc's malloc through mallopt and malloc_trim; built against another C library, both
 * functions do nothing.
 */
#include "host/platform/allocator_memory.h"

#include <malloc.h>

namespace quorbel {

void limitAllocatorArenas() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_TOP_PAD, keptFreeBytes);
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace quorbel
