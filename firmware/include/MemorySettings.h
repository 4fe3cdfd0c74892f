// SPDX-License-Identifier: BSD-2-Clause-Patent
// MemorySettings (registry slot 3): the memory-init core's settings. Packed.
#pragma once

#include <cstdint>

namespace MemorySettingsField {
inline constexpr uint32_t ChannelEnable = 0xB9;  // + socket * 78 + channel * 9, u8; 0 disables
inline constexpr uint32_t ChannelEnableSocketStride = 78;
inline constexpr uint32_t ChannelEnableChannelStride = 9;
inline constexpr uint32_t MeFlag = 0x868;          // u8, set to 1 when the ME reports its flag
inline constexpr uint32_t RecoverySwitch = 0x8AA;  // u8, fatal-error recovery on/off
inline constexpr uint32_t CheckpointPort = 0x8BB;  // u16, I/O port for the fatal major code
}  // namespace MemorySettingsField

constexpr uint32_t MemorySettingsChannelEnableOffset(uint32_t socket, uint32_t channel) {
  return MemorySettingsField::ChannelEnable + socket * MemorySettingsField::ChannelEnableSocketStride +
         channel * MemorySettingsField::ChannelEnableChannelStride;
}

inline constexpr uint32_t MEMORY_SETTINGS_SIZE = MemorySettingsField::CheckpointPort + 2;
