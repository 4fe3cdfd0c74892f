// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board's dynamic PCDs: the token space of the board package and the token
// numbers the module reads. Each number stands here once.
#pragma once

#include "Guid.h"

// Token space of the board package's dynamic PCDs, read through the PI PCD PPI.
inline constexpr EFI_GUID BOARD_PCD_TOKEN_SPACE_GUID = Guid("a7852dc8-1688-1707-1688-978014978014");

// 8-bit switch: 1 shows the memory-init progress byte in the screen corner; any
// nonzero value lets the memory error texts onto the screen.
inline constexpr uint32_t PCD_SCREEN_OUTPUT_SWITCH = 0x16800011;
// 8-bit switch: exactly 1 copies every screen text to the serial console.
inline constexpr uint32_t PCD_SERIAL_COPY_SWITCH = 0x16800036;

// Bad-DIMM value published after a boot that dropped channels; a local token number.
inline constexpr uint32_t PCD_BAD_DIMM_LOCAL_TOKEN = 0x6F;
// Processor setting kept in step with its CMOS copy: a boolean of the processor
// package's token space.
inline constexpr EFI_GUID CPU_PCD_TOKEN_SPACE_GUID = Guid("9cfc2a92-14aa-45f0-81a6-0fec108d884b");
inline constexpr uint32_t PCD_CMOS_BACKED_SETTING = 0x3000000F;
// Veto on programming the flash write protection.
inline constexpr uint32_t PCD_FLASH_PROTECT_VETO = 0x203;
