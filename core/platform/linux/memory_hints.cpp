/*
 * Asks the kernel to back the whole 2 MiB-aligned pages inside a buffer with huge pages; partial
 * pages at either end are left out.
 */
#include "core/platform/memory_hints.h"

#include <sys/mman.h>

#include <cstdint>

namespace tw {

void PreferLargePages(void* data, size_t bytes) {
  constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace tw
