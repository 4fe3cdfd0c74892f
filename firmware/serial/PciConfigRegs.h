// SPDX-License-Identifier: BSD-2-Clause-Patent
// PCI configuration mechanism 1 (PCI Local Bus, revision 3.0, section 3.2.2.3.2): a
// 32-bit address register and a 4-byte data window in I/O space.
#pragma once

#include <cstdint>

namespace PciConfigRegs {

inline constexpr uint16_t CONFIG_ADDRESS = 0xCF8;  // dword access only
inline constexpr uint16_t CONFIG_DATA = 0xCFC;     // bytes 0xCFC..0xCFF: the dword's lanes

// CONFIG_ADDRESS fields.
inline constexpr uint32_t ENABLE = 1u << 31;
inline constexpr uint32_t BUS_SHIFT = 16;
inline constexpr uint32_t DEVICE_SHIFT = 11;
inline constexpr uint32_t FUNCTION_SHIFT = 8;
inline constexpr uint32_t REGISTER_DWORD_MASK = 0xFC;
// Lane of a 16-bit register within the data window.
inline constexpr uint32_t WORD_LANE_MASK = 0x2;

}  // namespace PciConfigRegs
