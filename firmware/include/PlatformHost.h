// SPDX-License-Identifier: BSD-2-Clause-Patent
// PlatformHost (registry slot 2): the platform's host record. Packed.
#pragma once

#include <cstdint>

namespace PlatformHostField {
inline constexpr uint32_t ResetRequest = 0x0C;     // u8: nonzero means a reset is pending
inline constexpr uint32_t PciAccessTable = 0x877;  // pointer to the PCI access function table
}  // namespace PlatformHostField

// ResetRequest value written when a CMOS-backed setting changed.
inline constexpr uint8_t RESET_REQUEST_SETTING_CHANGED = 4;

inline constexpr uint32_t PLATFORM_HOST_SIZE = PlatformHostField::PciAccessTable + 4;
