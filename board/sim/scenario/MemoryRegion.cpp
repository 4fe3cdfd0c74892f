// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "scenario/MemoryRegion.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "BoardMemory.h"

namespace sim {
namespace {

// Regions given back, for the next boot of the same size: a boot that reuses one
// takes no page faults. Each comes with what its last boots left in it.
constexpr size_t KEPT_REGIONS = 4;
struct KeptRegion {
  size_t size;
  uint8_t *data;
  MemoryRegion::Ranges leftovers;
  size_t leftoverCount;
};
thread_local std::vector<KeptRegion> g_kept;

void Clear(uint8_t *data, size_t length) { FillBoardMemory(data, length, 0); }

// Zero where the bytes still hold `fill`. Written as a store of every byte, so that
// the compiler makes whole vectors of it.
void Unfill(uint8_t *data, size_t length, uint8_t fill) {
  for (size_t i = 0; i < length; ++i) data[i] = data[i] == fill ? 0 : data[i];
}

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
MemoryRegion::MemoryRegion(size_t size, HandOut handOut) : size_(size) {
  for (auto it = g_kept.rbegin(); it != g_kept.rend(); ++it) {
    if (it->size != size) continue;
    data_ = it->data;
    leftovers_ = it->leftovers;
    leftoverCount_ = it->leftoverCount;
    g_kept.erase(std::next(it).base());
    if (handOut == HandOut::Cleared) ClearLeftovers();
    return;
  }
  void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<uint8_t *>(p);
  NoteBoardMemory(data_, size_);
}

void MemoryRegion::Mark(const void *begin, size_t length, int fill) {
  const auto *p = static_cast<const uint8_t *>(begin);
  if (p < data_ || p >= data_ + size_ || length == 0) return;
  const size_t offset = static_cast<size_t>(p - data_);
  if (usedCount_ == used_.size()) {
    usedOverflow_ = true;
    return;
  }
  used_[usedCount_++] = {offset, length < size_ - offset ? length : size_ - offset, fill};
}

void MemoryRegion::ClearLeftovers() {
  for (size_t i = 0; i < leftoverCount_; ++i) Clear(data_ + leftovers_[i].offset, leftovers_[i].length);
  leftoverCount_ = 0;
}

void MemoryRegion::SettleLeftovers(const Span *written, size_t count) {
  // The written ranges as offsets, in order; those outside the region count for
  // nothing.
  std::array<std::pair<size_t, size_t>, MAX_RANGES> over{};
  size_t n = 0;
  for (size_t i = 0; i < count && n < over.size(); ++i) {
    const auto *p = static_cast<const uint8_t *>(written[i].begin);
    if (p < data_ || p >= data_ + size_ || written[i].length == 0) continue;
    const size_t offset = static_cast<size_t>(p - data_);
    over[n++] = {offset, offset + std::min(written[i].length, size_ - offset)};
  }
  std::sort(over.begin(), over.begin() + n);
  for (size_t i = 0; i < leftoverCount_; ++i) {
    const Range &r = leftovers_[i];
    const auto settle = [&](size_t from, size_t to) {
      if (r.fill < 0)
        Clear(data_ + from, to - from);
      else
        Unfill(data_ + from, to - from, static_cast<uint8_t>(r.fill));
    };
    size_t at = r.offset;
    const size_t end = r.offset + r.length;
    for (size_t w = 0; w < n && at < end; ++w) {
      if (over[w].second <= at) continue;
      if (over[w].first >= end) break;
      if (over[w].first > at) settle(at, over[w].first);
      at = std::max(at, over[w].second);
    }
    if (at < end) settle(at, end);
  }
  leftoverCount_ = 0;
}

MemoryRegion::~MemoryRegion() {
  // The region given back is the likeliest to be asked for next (its owner's next
  // boot): with the list full, the one given back longest ago goes. Unmapping this
  // one instead let the next mapping of its size land at its address, fresh: the
  // same place, but none of the leftovers its owner was to find.
  if (g_kept.size() >= KEPT_REGIONS) {
    ForgetBoardMemory(g_kept.front().data);
    munmap(g_kept.front().data, g_kept.front().size);
    g_kept.erase(g_kept.begin());
  }
  if (noneUsed_ && usedCount_ == 0) {
    // Left as it was handed out.
  } else if (usedCount_ == 0 || usedOverflow_) {
    ClearTouchedPages(data_, size_);
    leftoverCount_ = 0;
  } else {
    size_t left = 0;
    for (size_t i = 0; i < usedCount_; ++i) {
      if (used_[i].fill == CLEAR_NOW)
        Clear(data_ + used_[i].offset, used_[i].length);
      else
        ++left;
    }
    // Leftovers no one settled stay listed beside this boot's; past what a kept
    // region holds, they are all cleared now.
    const bool listed = leftoverCount_ + left <= MAX_RANGES;
    if (!listed) ClearLeftovers();
    for (size_t i = 0; i < usedCount_; ++i) {
      if (used_[i].fill == CLEAR_NOW) continue;
      if (listed)
        leftovers_[leftoverCount_++] = used_[i];
      else
        Clear(data_ + used_[i].offset, used_[i].length);
    }
  }
  g_kept.push_back(KeptRegion{size_, data_, leftovers_, leftoverCount_});
}

}  // namespace sim
