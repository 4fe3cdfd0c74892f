// SPDX-License-Identifier: BSD-2-Clause-Patent
// QEMU's firmware configuration device as the x86 machines decode it: a 16-bit
// selector port and an 8-bit data port that streams the selected item from its
// start, byte by byte. Multi-byte fields of the file directory are big-endian.
#pragma once

#include <cstdint>

namespace FwCfgRegs {
inline constexpr uint16_t SELECTOR_PORT = 0x510;
inline constexpr uint16_t DATA_PORT = 0x511;

inline constexpr uint16_t SIGNATURE = 0x0000;  // reads "QEMU"
inline constexpr uint16_t FILE_DIR = 0x0019;   // u32 count, then FILE_ENTRY_SIZE-byte entries

inline constexpr uint8_t SIGNATURE_BYTES[4] = {'Q', 'E', 'M', 'U'};

// u32 size, u16 select, u16 reserved, name[56] NUL-terminated.
inline constexpr uint32_t FILE_ENTRY_SIZE = 64;
inline constexpr uint32_t FILE_NAME_OFFSET = 8;
inline constexpr uint32_t FILE_NAME_SIZE = 56;
}  // namespace FwCfgRegs
