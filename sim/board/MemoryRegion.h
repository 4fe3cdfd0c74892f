// Memory the simulated board hands to its firmware (cache-as-RAM, the DRAM that
// training finds): mapped lazily, so a boot pays for the pages it touches, not for
// the megabytes of the region, and kept for the next boot once this one is done. A
// fresh region reads zero; a kept one holds what the last boot left, which no
// firmware can see without first being handed the memory, filled.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

class MemoryRegion {
 public:
  explicit MemoryRegion(size_t size);
  ~MemoryRegion();
  MemoryRegion(const MemoryRegion &) = delete;
  MemoryRegion &operator=(const MemoryRegion &) = delete;

  uint8_t *data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t *data_;
  size_t size_;
};

}  // namespace sim
