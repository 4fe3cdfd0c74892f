// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulator's own ports that the image's start-up talks to, beside the board's
// devices: the debug console the run report goes to (kept off the board's serial
// line, which carries only what the module sends), the exit device that ends the
// run, and the keyboard controller through which the runner is told that the
// screen has been captured.
#pragma once

#include <cstdint>

namespace QemuPorts {
// isa-debugcon: every byte written appears on its character device.
inline constexpr uint16_t DEBUG_CONSOLE = 0xE9;
// isa-debug-exit,iobase=0xf4: QEMU exits with status (value << 1) | 1.
inline constexpr uint16_t DEBUG_EXIT = 0xF4;

// Values written to DEBUG_EXIT, as scripts/qemu-boot decodes them.
inline constexpr uint8_t EXIT_RUN_ENDED = 0x10;         // status 33
inline constexpr uint8_t EXIT_SCENARIO_REFUSED = 0x11;  // status 35
inline constexpr uint8_t EXIT_FAULT = 0x12;             // status 37

// 8042 keyboard controller.
inline constexpr uint16_t KBC_DATA = 0x60;
inline constexpr uint16_t KBC_STATUS = 0x64;
inline constexpr uint8_t KBC_STATUS_OUTPUT_FULL = 1u << 0;
}  // namespace QemuPorts
