// SPDX-License-Identifier: BSD-2-Clause-Patent
// Memory the simulated board hands to its firmware (cache-as-RAM, the DRAM that
// training finds): mapped lazily, so a boot pays for the pages it touches, not for
// the megabytes of the region, and kept for the next boot once this one is done.
//
// What a boot wrote is handed to the next one of the thread in one of two ways. Most
// owners take the region cleared: it reads zero, as board memory does at power-on.
// An owner that runs whole boots may take it with the last boot's leftovers in place,
// as DRAM keeps them through a reset, and settles them itself (SettleLeftovers)
// before anyone looks at memory no one was given: most of what a boot leaves is
// written over by the next boot's foundation (its fills, its move), so clearing it
// first would be wasted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace sim {

class MemoryRegion {
 public:
  enum class HandOut : uint8_t {
    Cleared,        // every byte reads zero
    WithLeftovers,  // the last owner's leftovers stay until SettleLeftovers
  };
  explicit MemoryRegion(size_t size, HandOut handOut = HandOut::Cleared);
  ~MemoryRegion();
  MemoryRegion(const MemoryRegion &) = delete;
  MemoryRegion &operator=(const MemoryRegion &) = delete;

  uint8_t *data() const { return data_; }
  size_t size() const { return size_; }

  // What the boot may have written, as its owner knows it (the foundation's
  // handed-out ranges). Given any marks, only these ranges are dealt with when the
  // region is given back; given none, every page the boot touched is cleared.
  //  - MarkUsed: cleared when the region is given back.
  //  - MarkLeftover: left as it is for the next owner; `fill` when every byte of
  //    the range holds that value (the foundation's stale fill), -1 when the bytes
  //    are anything.
  void MarkUsed(const void *begin, size_t length) { Mark(begin, length, CLEAR_NOW); }
  void MarkLeftover(const void *begin, size_t length, int fill = -1) { Mark(begin, length, fill); }
  // The owner's word that the boot wrote nothing here (the DRAM of a boot that ended
  // before PEI moved into it): nothing is cleared, and what earlier boots left stays.
  void MarkNoneUsed() { noneUsed_ = true; }

  // For a region handed out with leftovers: every leftover byte outside `written`
  // (ranges this boot has written over wholly) reads zero afterwards. A leftover
  // range of a fill has only its fill bytes cleared: another value there was
  // written since, by this boot, where it was given nothing, and stays for the
  // boot's checks to find. In a range of any bytes such a write cannot be told from
  // what the last boot left, and is cleared with it (the fault sweep's boots take
  // the regions cleared). Nothing is left over afterwards.
  struct Span {
    const void *begin;
    size_t length;
  };
  void SettleLeftovers(const Span *written, size_t count);
  bool HasLeftovers() const { return leftoverCount_ != 0; }

  // A marked range, as an offset in the region; how the regions kept hold theirs.
  struct Range {
    size_t offset;
    size_t length;
    int fill;  // CLEAR_NOW, -1 (any bytes) or the value every byte holds
  };
  static constexpr size_t MAX_RANGES = 8;
  using Ranges = std::array<Range, MAX_RANGES>;

 private:
  static constexpr int CLEAR_NOW = -2;
  void Mark(const void *begin, size_t length, int fill);
  void ClearLeftovers();

  uint8_t *data_;
  size_t size_;
  // Held in the region, not on the heap: a region is made per boot.
  Ranges used_{};
  size_t usedCount_ = 0;
  bool usedOverflow_ = false;
  bool noneUsed_ = false;
  Ranges leftovers_{};  // what earlier boots left in the region, not cleared yet
  size_t leftoverCount_ = 0;
};

}  // namespace sim
