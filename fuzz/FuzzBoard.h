// What every harness shares: a board and a firmware set-up small enough to boot once
// per input, and the properties that must hold after any input, whatever it was.
// A property that fails aborts with a message, which libFuzzer reports as a crash
// and keeps the input of.
#pragma once

#include <cstdint>
#include <string>

#include "board/Board.h"
#include "board/BootRunner.h"

namespace fuzz {

// Reports a broken property and aborts.
[[noreturn]] void Fail(const std::string &what);
inline void Check(bool holds, const std::string &what) {
  if (!holds) Fail(what);
}

// The firmware set-up of a fuzzed boot: the board as it ships (display switches,
// setup variables, IPMI transport), with memory regions just large enough for the
// memory-init core's records, so clearing and moving them costs little.
sim::FirmwareSetup SmallFirmwareSetup();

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
