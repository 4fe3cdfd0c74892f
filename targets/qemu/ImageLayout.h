// SPDX-License-Identifier: BSD-2-Clause-Patent
// Where the QEMU image keeps things in RAM. The image itself is loaded at 1 MiB;
// everything else sits at fixed addresses above it, below the top of the 64 MiB the
// machine is given (SeaBIOS keeps its own data at the very top and below 1 MiB).
// A warm reset through port 0xCF9 keeps RAM, so the run record at RUN_RECORD
// carries the boot count from one boot to the next.
#pragma once

// The start-up code (Start.S) loads the stack pointer before any C++ runs.
#define IMAGE_STACK_TOP 0x00540000

#ifndef __ASSEMBLER__
#include <cstdint>

// What Start.S calls, or what calls into it, takes its arguments on the stack (the
// image's C++ passes its own in registers).
#define START_S_LINKAGE __attribute__((regparm(0)))

namespace ImageLayout {
inline constexpr uint32_t RUN_RECORD = 0x00400000;
inline constexpr uint32_t RUN_RECORD_SIZE = 0x1000;
// Paging (MmioStandIns.h): the page directory, up to four page tables, and the
// RAM pages that stand in for device registers QEMU does not have.
inline constexpr uint32_t PAGE_DIRECTORY = 0x00401000;
inline constexpr uint32_t PAGE_TABLES = 0x00402000;
inline constexpr uint32_t STAND_IN_RAM = 0x00406000;
// The board data module's instance.
inline constexpr uint32_t BOARD_DATA_MODULE = 0x0040E000;
// The tables built from the scenario, and the fw_cfg blob itself, copied 4-aligned.
inline constexpr uint32_t SCENARIO_TABLES = 0x00410000;
inline constexpr uint32_t SCENARIO_TABLES_SIZE = 0x8000;
inline constexpr uint32_t SCENARIO_BUFFER = 0x00420000;
inline constexpr uint32_t SCENARIO_BUFFER_SIZE = 0x40000;
// The stack (Start.S) grows down from STACK_TOP; on the board it lies in
// cache-as-RAM beside the temporary memory.
inline constexpr uint32_t STACK_TOP = IMAGE_STACK_TOP;
// Temporary memory, the cache-as-RAM stand-in the foundation keeps HOBs and pool
// in before memory is installed, and the permanent memory training hands to PEI.
inline constexpr uint32_t TEMPORARY_MEMORY = 0x00800000;
inline constexpr uint32_t TEMPORARY_MEMORY_MAX = 0x00800000;  // up to 16 MiB
inline constexpr uint32_t PERMANENT_MEMORY = 0x01000000;
inline constexpr uint32_t PERMANENT_MEMORY_MAX = 0x02000000;  // up to 32 MiB
}  // namespace ImageLayout
#endif
