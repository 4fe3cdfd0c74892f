// SPDX-License-Identifier: BSD-2-Clause-Patent
// What every harness shares: a board and a firmware set-up small enough to boot once
// per input, and the properties that must hold after any input, whatever it was.
// A property that fails aborts with a message, which libFuzzer reports as a crash
// and keeps the input of.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "scenario/Board.h"
#include "scenario/BootRunner.h"

namespace fuzz {

// Reports a broken property and aborts. FUZZ_CHECK(holds, what) fails with `what`
// unless `holds`, and builds the message only then: most checks name what they
// compare, and building those strings for every input that passes was a few hundred
// allocations of it under AddressSanitizer.
[[noreturn]] void Fail(const std::string &what);
#define FUZZ_CHECK(holds, what)       \
  do {                                \
    if (!(holds)) ::fuzz::Fail(what); \
  } while (0)

// Range checks for the properties. A harness gives coverage feedback, so each
// comparison a byte loop of its own makes is a call into the engine's tracing: over
// a setup cache's 37 KB that was most of an input. These compare a range in one
// call and look byte by byte only once a difference is known. The calls are
// FuzzMemory.cpp's, unchecked: AddressSanitizer's memcmp and memcpy check both whole
// ranges against its shadow before they start, and fatal_handler copies and compares
// CoreHost's 210 KiB around every handler call.
//
// Whether the `length` bytes at `a` and `b` are the same (the ranges may overlap).
bool SameBytes(const uint8_t *a, const uint8_t *b, size_t length);
// Copies `length` bytes from `from` to `to` (the ranges apart).
void CopyRange(uint8_t *to, const uint8_t *from, size_t length);

// Whether `length` bytes from `bytes` all hold `value`: the first does, and the range
// equals itself moved by one byte.
inline bool AllBytesAre(const uint8_t *bytes, size_t length, uint8_t value) {
  return length == 0 || (bytes[0] == value && SameBytes(bytes, bytes + 1, length - 1));
}
// The offset of the first byte in which the two ranges differ, or `length`.
inline size_t FirstDifference(const uint8_t *a, const uint8_t *b, size_t length) {
  if (length == 0 || SameBytes(a, b, length)) return length;
  size_t at = 0;
  while (a[at] == b[at]) ++at;
  return at;
}

// Makes `to` hold the `length` bytes at `bytes`: a vector's own range copy goes
// through memmove, which AddressSanitizer (clang 14) runs byte by byte, and the
// harnesses copy whole records and setup variables of tens or hundreds of KiB.
inline void CopyBytes(std::vector<uint8_t> &to, const uint8_t *bytes, size_t length) {
  to.resize(length);
  if (length != 0) CopyRange(to.data(), bytes, length);
}

// Calls `check(first, end)` for each stretch of [from, end) that none of the `taken`
// ranges ([first, end) pairs, in any order, empty or overlapping) covers, in order:
// the bytes a property says nothing else may have touched.
template <typename Check>
void ForEachGap(std::vector<std::pair<size_t, size_t>> taken, size_t from, size_t end, Check check) {
  std::sort(taken.begin(), taken.end());
  taken.emplace_back(end, end);
  for (const auto &[first, last] : taken) {
    const size_t to = std::min(first, end);
    if (from < to) check(from, to);
    from = std::max(from, last);
  }
}

// The firmware set-up of a fuzzed boot: the board as it ships (display switches,
// setup variables, IPMI transport), with memory regions just large enough for the
// memory-init core's records, so clearing and moving them costs little.
sim::FirmwareSetup SmallFirmwareSetup();
// Gives a set-up of SmallFirmwareSetup back once its boot is over
// (FirmwareSession::TakeSetup), whatever the harness changed in it: the next
// SmallFirmwareSetup makes it the default one again in the storage it already has,
// where a new one allocates each setup variable's name and bytes anew.
void KeepFirmwareSetup(sim::FirmwareSetup setup);

// Every wait of the firmware is bounded by the simulated clock or by a count of
// device accesses; a boot beyond either limit is taken as hung.
inline constexpr uint64_t MAX_BOOT_NS = 30ull * 1000 * 1000 * 1000;  // 30 s of virtual time
inline constexpr size_t MAX_BOOT_ACCESSES = 8'000'000;

// Checked after every fuzzed boot, before the board is reset:
//  - the boot ended in bounded virtual time and with a bounded number of accesses;
//  - the machine saw nothing a board engineer must hear about (MM7 left without
//    EMMS, faults of the hardware model);
//  - the module's one writable byte, SerialUsable, holds 0 or 1.
// `allowed` lists the ways the boot may end; BootEnd::None (ran to its end) is
// always allowed.
void CheckBoot(sim::Board &board, const sim::BootOutcome &outcome, std::initializer_list<sim::BootEnd> allowed = {});

}  // namespace fuzz
