#include "board/MemoryRegion.h"

#include <sys/mman.h>

#include <new>
#include <utility>
#include <vector>

namespace sim {
namespace {

// Regions given back, for the next boot of the same size. A boot needs no zeroed
// memory: the foundation fills all it hands out (HOB_DATA_FILL, POOL_FILL) and the
// core clears its records, so nothing of an earlier boot can be read through a
// reused region, and a boot that reuses one takes no page faults at all.
constexpr size_t KEPT_REGIONS = 4;
thread_local std::vector<std::pair<size_t, uint8_t *>> g_kept;

}  // namespace

// The kernel's anonymous pages read zero until first written; untouched ones cost
// nothing but their address range.
MemoryRegion::MemoryRegion(size_t size) : size_(size) {
  for (auto it = g_kept.begin(); it != g_kept.end(); ++it) {
    if (it->first != size) continue;
    data_ = it->second;
    g_kept.erase(it);
    return;
  }
  void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<uint8_t *>(p);
}

MemoryRegion::~MemoryRegion() {
  if (g_kept.size() < KEPT_REGIONS) {
    g_kept.emplace_back(size_, data_);
    return;
  }
  munmap(data_, size_);
}

}  // namespace sim
