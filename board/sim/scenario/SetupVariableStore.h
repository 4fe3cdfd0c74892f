// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board's setup variables as the setup browser stores them: name, vendor GUID
// and size of each, and the bytes of them this board's scenarios set. Written out
// from the setup packages' definitions, not from the memhooks module's table, so a
// name, GUID or size the module gets wrong reads a variable that is not there or
// one of another size.
#pragma once

#include <cstdint>

#include "Guid.h"

namespace setup_store {

struct Variable {
  const char16_t *Name;
  EFI_GUID VendorGuid;
  uint32_t Size;
};

inline constexpr uint32_t VARIABLE_COUNT = 12;
inline constexpr Variable VARIABLES[VARIABLE_COUNT] = {
    {u"SocketIioConfig", Guid("dd84017e-7f52-48f9-b16e-50ed9e0dbe27"), 0x56E6},
    {u"SocketCommonRcConfig", Guid("4402ca38-808f-4279-bcec-5baf8d59092f"), 0xB8},
    {u"SocketMpLinkConfig", Guid("2b9b22de-2ad4-4abc-957d-5f18c504a05c"), 0x173},
    {u"SocketMemoryConfig", Guid("98cf19ed-4109-4681-b79d-9196757c7824"), 0x57C},
    {u"SocketPowerManagementConfig", Guid("a1047342-bdba-4dae-a67a-40979b65c7f8"), 0x20C},
    {u"SocketProcessorCoreConfig", Guid("07013588-c789-4e12-a7c3-88fafae79f7c"), 0x166},
    {u"SocketSecurityConfig", Guid("514eb965-c629-4762-9abd-65f48e545110"), 0xE0},
    {u"OrvexSetup", Guid("ec87d643-eba4-4bb5-a1e5-3f3e36b20da9"), 0x723},
    {u"PchSetup", Guid("4570b7f1-ade8-4943-8dc3-406472842384"), 0xC26},
    {u"IoeSetup", Guid("8d36875c-1999-4cb6-a042-dd565bc5886b"), 0x1C05},
    {u"MemBootHealthConfig", Guid("acd56900-defc-4127-de12-32a0d269462f"), 0x14},
    {u"MeRcConfiguration", Guid("2b26358d-f899-41c4-9bc2-82a338b993d8"), 0x10B},
};

// Where the variables the scenarios touch stand in the list above.
inline constexpr uint32_t SOCKET_PROCESSOR_CORE_CONFIG = 5;
inline constexpr uint32_t ORVEX_SETUP = 7;
inline constexpr uint32_t MEM_BOOT_HEALTH_CONFIG = 10;
inline constexpr uint32_t ME_RC_CONFIGURATION = 11;

// Bytes of OrvexSetup: the boot-time memory error report switch (1 on) and the
// flash protection's three settings.
inline constexpr uint32_t ORVEX_MEMORY_ERROR_REPORT = 0xB6;
inline constexpr uint32_t ORVEX_FLASH_PROTECT = 0x107;
inline constexpr uint32_t ORVEX_FLASH_PROTECT_SUB_OPTION = 0x109;
inline constexpr uint32_t ORVEX_FLASH_PROTECT_S3 = 0x10A;

}  // namespace setup_store
