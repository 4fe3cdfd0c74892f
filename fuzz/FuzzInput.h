// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reads a fuzzer's bytes as the fields of a harness's input, front to back. Past the
// end every field reads 0 and every byte string is empty, so each input, however
// short, is a complete one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return at_ >= size_; }
  size_t Remaining() const { return size_ - at_; }

  uint8_t U8() { return Empty() ? 0 : data_[at_++]; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }

  // Up to `count` bytes: fewer when the input ends first.
  std::vector<uint8_t> Bytes(size_t count) {
    const size_t n = count < Remaining() ? count : Remaining();
    std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }
  std::vector<uint8_t> Rest() { return Bytes(Remaining()); }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzz
