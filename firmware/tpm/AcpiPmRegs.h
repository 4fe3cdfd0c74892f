// SPDX-License-Identifier: BSD-2-Clause-Patent
// The chipset's ACPI power-management I/O block at 0x500 (PM1 event block first).
#pragma once

#include <cstdint>

namespace AcpiPmReg {
inline constexpr uint16_t BASE = 0x500;
inline constexpr uint16_t PM1_STS = BASE + 0x00;  // 16 bits, each bit cleared by writing 1
inline constexpr uint16_t PM1_EN = BASE + 0x02;   // 16 bits
inline constexpr uint16_t REG_7C = BASE + 0x7C;   // 32 bits
}  // namespace AcpiPmReg

inline constexpr uint16_t PM1_STS_PWRBTN = 1u << 8;
