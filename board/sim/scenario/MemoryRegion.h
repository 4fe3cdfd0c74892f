// SPDX-License-Identifier: BSD-2-Clause-Patent
// Memory the simulated board hands to its firmware (cache-as-RAM, the DRAM that
// training finds): mapped lazily, so a boot pays for the pages it touches, not for
// the megabytes of the region, and kept for the next boot once this one is done,
// cleared where that boot touched it: a region always reads zero when handed out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace sim {

class MemoryRegion {
 public:
  explicit MemoryRegion(size_t size);
  ~MemoryRegion();
  MemoryRegion(const MemoryRegion &) = delete;
  MemoryRegion &operator=(const MemoryRegion &) = delete;

  uint8_t *data() const { return data_; }
  size_t size() const { return size_; }

  // What the boot may have written, as its owner knows it (the foundation's
  // handed-out ranges): given any, only these are cleared when the region is given
  // back; given none, every page the boot touched is.
  void MarkUsed(const void *begin, size_t length);
  // The owner's word that the boot wrote nothing here (the DRAM of a boot that ended
  // before PEI moved into it): nothing is cleared.
  void MarkNoneUsed() { noneUsed_ = true; }

 private:
  uint8_t *data_;
  size_t size_;
  // Offset and length; held in the region, not on the heap: a region is made per boot.
  std::array<std::pair<size_t, size_t>, 8> used_{};
  size_t usedCount_ = 0;
  bool usedOverflow_ = false;
  bool noneUsed_ = false;
};

}  // namespace sim
