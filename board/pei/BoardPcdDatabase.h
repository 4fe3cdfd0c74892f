// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board's PCD database as the platform declares it: token spaces and token
// numbers of the dynamic PCDs the board carries, written out here from the packages
// that own them (the board package, the processor package, the flash protection
// and TPM packages). The foundation stand-in serves these entries to every module;
// none of them comes from the memhooks module's headers, so that a token the module
// reads under a wrong number finds nothing here.
#pragma once

#include <cstdint>

#include "Guid.h"

namespace board_pcd {

// Board package: gBoardPkgTokenSpaceGuid.
inline constexpr EFI_GUID BOARD_TOKEN_SPACE = Guid("a7852dc8-1688-1707-1688-978014978014");
inline constexpr uint32_t SCREEN_OUTPUT_SWITCH = 0x16800011;  // UINT8
inline constexpr uint32_t SERIAL_COPY_SWITCH = 0x16800036;    // UINT8

// Local token number of the bad-DIMM value (UINT32), no token space.
inline constexpr uint32_t BAD_DIMM_LOCAL_TOKEN = 0x6F;

// Processor package: the CMOS-backed processor setting (BOOLEAN).
inline constexpr EFI_GUID CPU_TOKEN_SPACE = Guid("9cfc2a92-14aa-45f0-81a6-0fec108d884b");
inline constexpr uint32_t CMOS_BACKED_SETTING = 0x3000000F;

// Flash protection package: the veto on programming the write protection (UINT32).
inline constexpr EFI_GUID FLASH_PROTECT_TOKEN_SPACE = Guid("9e37d253-abf8-4985-8e23-baca10395613");
inline constexpr uint32_t FLASH_PROTECT_VETO = 0x203;

// TPM package: the TPM instance GUID (VOID*, 16 bytes).
inline constexpr EFI_GUID TPM_TOKEN_SPACE = Guid("0d3fb176-9569-4d51-a3ef-7d61c64feaba");
inline constexpr uint32_t TPM_INSTANCE = 0x1000F;
// The values it takes: the TPM family the board carries.
inline constexpr EFI_GUID TPM_INSTANCE_TPM12 = Guid("8b01e5b6-4f19-46e8-ab93-1c53671b90cc");
inline constexpr EFI_GUID TPM_INSTANCE_TPM20 = Guid("286bf25a-c2c3-408c-b3b4-25e6758b7317");

}  // namespace board_pcd
