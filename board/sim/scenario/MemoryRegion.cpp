// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "scenario/MemoryRegion.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>
#include <utility>
#include <vector>

#include "BoardMemory.h"

namespace sim {
namespace {

// Regions given back, for the next boot of the same size: a boot that reuses one
// takes no page faults. Before it is kept, the pages the boot touched (the resident
// ones) are cleared, so a region reads zero whenever it is handed out, as board
// memory does at power-on, and a stray write of one boot cannot reach the next.
constexpr size_t KEPT_REGIONS = 4;
thread_local std::vector<std::pair<size_t, uint8_t *>> g_kept;

void Clear(uint8_t *data, size_t length) { FillBoardMemory(data, length, 0); }

void ClearTouchedPages(uint8_t *data, size_t size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((size + page - 1) / page);
  if (mincore(data, size, resident.data()) != 0) {
    Clear(data, size);
    return;
  }
  for (size_t i = 0; i < resident.size(); ++i) {
    if ((resident[i] & 1) == 0) continue;
    const size_t at = i * page;
    Clear(data + at, at + page <= size ? page : size - at);
  }
}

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
  NoteBoardMemory(data_, size_);
}

void MemoryRegion::MarkUsed(const void *begin, size_t length) {
  const auto *p = static_cast<const uint8_t *>(begin);
  if (p < data_ || p >= data_ + size_ || length == 0) return;
  const size_t offset = static_cast<size_t>(p - data_);
  if (usedCount_ == used_.size()) {
    usedOverflow_ = true;
    return;
  }
  used_[usedCount_++] = {offset, length < size_ - offset ? length : size_ - offset};
}

MemoryRegion::~MemoryRegion() {
  if (g_kept.size() < KEPT_REGIONS) {
    if (noneUsed_ && usedCount_ == 0) {
      // Left as it was handed out: zero.
    } else if (usedCount_ == 0 || usedOverflow_) {
      ClearTouchedPages(data_, size_);
    } else {
      for (size_t i = 0; i < usedCount_; ++i) Clear(data_ + used_[i].first, used_[i].second);
    }
    g_kept.emplace_back(size_, data_);
    return;
  }
  ForgetBoardMemory(data_);
  munmap(data_, size_);
}

}  // namespace sim
