// SPDX-License-Identifier: BSD-2-Clause-Patent
// PlatformPolicy (registry slot 8) and the PlatformSettings block it points to. Packed.
#pragma once

#include <cstdint>

namespace PlatformPolicyField {
inline constexpr uint32_t PlatformSettings = 0x04;  // pointer
}
inline constexpr uint32_t PLATFORM_POLICY_SIZE = PlatformPolicyField::PlatformSettings + 4;

namespace PlatformSettingsField {
inline constexpr uint32_t BoardConfigHob = 0xE8D;      // u8: 1 enables the board configuration HOB
inline constexpr uint32_t FlashProtectOption = 0xF11;  // u8
inline constexpr uint32_t SocketPresentMask = 0x1093;  // u32: bit n set when socket n is present
}  // namespace PlatformSettingsField
inline constexpr uint32_t PLATFORM_SETTINGS_SIZE = PlatformSettingsField::SocketPresentMask + 4;
