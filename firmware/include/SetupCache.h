// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform's twelve setup variables and SetupCache, the GUID HOB that holds them
// back to back in table order: byte N of variable V lies at V's offset plus N. The
// sizes are part of the format: they add up to the HOB's 37708 data bytes.
#pragma once

#include "Guid.h"

inline constexpr EFI_GUID SETUP_CACHE_HOB_GUID = Guid("3bb57b12-ce3b-4253-b2cb-4cfa1a2a06cb");

struct SetupVariable {
  const EFI_GUID *Guid;
  // ASCII, half the flash of UTF-16: the name is widened to the CHAR16 string
  // GetVariable takes when the variable is read.
  const char *Name;
  uint32_t Size;
};

inline constexpr EFI_GUID SOCKET_IIO_CONFIG_GUID = Guid("dd84017e-7f52-48f9-b16e-50ed9e0dbe27");
inline constexpr EFI_GUID SOCKET_COMMON_RC_CONFIG_GUID = Guid("4402ca38-808f-4279-bcec-5baf8d59092f");
inline constexpr EFI_GUID SOCKET_MP_LINK_CONFIG_GUID = Guid("2b9b22de-2ad4-4abc-957d-5f18c504a05c");
inline constexpr EFI_GUID SOCKET_MEMORY_CONFIG_GUID = Guid("98cf19ed-4109-4681-b79d-9196757c7824");
inline constexpr EFI_GUID SOCKET_POWER_MANAGEMENT_CONFIG_GUID = Guid("a1047342-bdba-4dae-a67a-40979b65c7f8");
inline constexpr EFI_GUID SOCKET_PROCESSOR_CORE_CONFIG_GUID = Guid("07013588-c789-4e12-a7c3-88fafae79f7c");
inline constexpr EFI_GUID SOCKET_SECURITY_CONFIG_GUID = Guid("514eb965-c629-4762-9abd-65f48e545110");
inline constexpr EFI_GUID ORVEX_SETUP_GUID = Guid("ec87d643-eba4-4bb5-a1e5-3f3e36b20da9");
inline constexpr EFI_GUID PCH_SETUP_GUID = Guid("4570b7f1-ade8-4943-8dc3-406472842384");
inline constexpr EFI_GUID IOE_SETUP_GUID = Guid("8d36875c-1999-4cb6-a042-dd565bc5886b");
inline constexpr EFI_GUID MEM_BOOT_HEALTH_CONFIG_GUID = Guid("acd56900-defc-4127-de12-32a0d269462f");
inline constexpr EFI_GUID ME_RC_CONFIGURATION_GUID = Guid("2b26358d-f899-41c4-9bc2-82a338b993d8");

inline constexpr uint32_t SETUP_VARIABLE_COUNT = 12;

// In table order, ended by the all-null entry.
inline constexpr SetupVariable SETUP_VARIABLES[SETUP_VARIABLE_COUNT + 1] = {
    {&SOCKET_IIO_CONFIG_GUID, "SocketIioConfig", 0x56E6},
    {&SOCKET_COMMON_RC_CONFIG_GUID, "SocketCommonRcConfig", 0xB8},
    {&SOCKET_MP_LINK_CONFIG_GUID, "SocketMpLinkConfig", 0x173},
    {&SOCKET_MEMORY_CONFIG_GUID, "SocketMemoryConfig", 0x57C},
    {&SOCKET_POWER_MANAGEMENT_CONFIG_GUID, "SocketPowerManagementConfig", 0x20C},
    {&SOCKET_PROCESSOR_CORE_CONFIG_GUID, "SocketProcessorCoreConfig", 0x166},
    {&SOCKET_SECURITY_CONFIG_GUID, "SocketSecurityConfig", 0xE0},
    {&ORVEX_SETUP_GUID, "OrvexSetup", 0x723},
    {&PCH_SETUP_GUID, "PchSetup", 0xC26},
    {&IOE_SETUP_GUID, "IoeSetup", 0x1C05},
    {&MEM_BOOT_HEALTH_CONFIG_GUID, "MemBootHealthConfig", 0x14},
    {&ME_RC_CONFIGURATION_GUID, "MeRcConfiguration", 0x10B},
    {nullptr, nullptr, 0},
};

// Characters of the longest name with its terminator: the UTF-16 buffer a read
// widens the name into.
constexpr uint32_t SetupVariableNameCapacity() {
  uint32_t longest = 0;
  for (const SetupVariable &v : SETUP_VARIABLES) {
    uint32_t length = 0;
    while (v.Name != nullptr && v.Name[length] != 0) ++length;
    if (length + 1 > longest) longest = length + 1;
  }
  return longest;
}
inline constexpr uint32_t SETUP_VARIABLE_NAME_CAPACITY = SetupVariableNameCapacity();
static_assert(SETUP_VARIABLE_NAME_CAPACITY == sizeof "SocketPowerManagementConfig");

namespace SetupIndex {
inline constexpr uint32_t SocketProcessorCoreConfig = 5;
inline constexpr uint32_t OrvexSetup = 7;
inline constexpr uint32_t MemBootHealthConfig = 10;
inline constexpr uint32_t MeRcConfiguration = 11;
}  // namespace SetupIndex

// Where variable `index` starts in the cache.
constexpr uint32_t SetupCacheOffset(uint32_t index) {
  uint32_t offset = 0;
  for (uint32_t i = 0; i < index; ++i) offset += SETUP_VARIABLES[i].Size;
  return offset;
}
inline constexpr uint32_t SETUP_CACHE_SIZE = SetupCacheOffset(SETUP_VARIABLE_COUNT);
static_assert(SETUP_CACHE_SIZE == 0x934C);

// The setup bytes the module reads through the cache.
namespace SetupByte {
// SocketProcessorCoreConfig byte 4: the setting mirrored in CMOS 0x7D (0 off).
inline constexpr uint32_t CmosBackedSetting = SetupCacheOffset(SetupIndex::SocketProcessorCoreConfig) + 4;
// OrvexSetup byte 0xB6: 1 lets the boot-time memory error report run.
inline constexpr uint32_t MemoryErrorReportSwitch = SetupCacheOffset(SetupIndex::OrvexSetup) + 0xB6;
}  // namespace SetupByte
static_assert(SetupByte::CmosBackedSetting == 0x609D);
static_assert(SetupByte::MemoryErrorReportSwitch == 0x6395);
static_assert(SetupCacheOffset(SetupIndex::MemBootHealthConfig) == 0x922D);
static_assert(SetupCacheOffset(SetupIndex::MeRcConfiguration) == 0x9241);
