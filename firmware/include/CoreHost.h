// SPDX-License-Identifier: BSD-2-Clause-Patent
// CoreHost (registry slot 0): the memory-init core's host record. Packed; only
// the fields below are interface facts, the rest belongs to the core.
#pragma once

#include <cstdint>

namespace CoreHostField {
inline constexpr uint32_t PeiServices = 0x23E58;  // EFI_PEI_SERVICES ** copy
inline constexpr uint32_t WarningLog = 0x23E64;   // 32-byte header, then entries
inline constexpr uint32_t WarningLogHeaderSize = 32;
inline constexpr uint32_t WarningEntries = 0x23E84;  // entry area
inline constexpr uint32_t WarningEntriesSize = 4096;
inline constexpr uint32_t ChannelEnabled = 0x2580C;  // + socket * stride + channel * stride, u8
inline constexpr uint32_t ChannelEnabledSocketStride = 0x4778;
inline constexpr uint32_t ChannelEnabledChannelStride = 0x7AC;
inline constexpr uint32_t MsrServiceTable = 0x58F54;    // pointer; entry 0x10 writes a socket's MSR
inline constexpr uint32_t MsrServiceContext = 0x58F58;  // pointer; must be non-null as well
}  // namespace CoreHostField

inline constexpr uint32_t CORE_HOST_SOCKETS = 2;
inline constexpr uint32_t CORE_HOST_CHANNELS_PER_SOCKET = 8;

constexpr uint32_t CoreHostChannelEnabledOffset(uint32_t socket, uint32_t channel) {
  return CoreHostField::ChannelEnabled + socket * CoreHostField::ChannelEnabledSocketStride +
         channel * CoreHostField::ChannelEnabledChannelStride;
}

// Smallest record that holds every field above.
inline constexpr uint32_t CORE_HOST_SIZE = CoreHostField::MsrServiceContext + 4;
static_assert(CoreHostChannelEnabledOffset(CORE_HOST_SOCKETS - 1, CORE_HOST_CHANNELS_PER_SOCKET - 1) < CORE_HOST_SIZE);
