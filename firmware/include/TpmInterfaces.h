// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the board's TPM driver module publishes and what this module reads of it:
// the TPM-ready PPI, the TPM 2.0 device interface HOB with its submit function, and
// the pointer PCD that names the TPM family in use.
#pragma once

#include "Guid.h"

// Installed by the TPM driver once the TPM has been started on this boot; only its
// presence is meaningful.
inline constexpr EFI_GUID TPM_READY_PPI_GUID = Guid("e9db0d58-d48d-47f6-9c6e-6f40e86c7b41");

// Token space of the TPM driver's dynamic PCDs.
inline constexpr EFI_GUID TPM_PCD_TOKEN_SPACE_GUID = Guid("0d3fb176-9569-4d51-a3ef-7d61c64feaba");
// TpmInstancePcd: a pointer PCD whose 16 bytes are one of the family GUIDs below.
inline constexpr uint32_t PCD_TPM_INSTANCE_TOKEN = 0x1000F;
inline constexpr EFI_GUID TPM_INSTANCE_TPM12_GUID = Guid("8b01e5b6-4f19-46e8-ab93-1c53671b90cc");
inline constexpr EFI_GUID TPM_INSTANCE_TPM20_GUID = Guid("286bf25a-c2c3-408c-b3b4-25e6758b7317");

// Tpm2DeviceInterface: data of the GUID HOB below, filled by the TPM driver.
inline constexpr EFI_GUID TPM2_DEVICE_INTERFACE_HOB_GUID = Guid("349cf818-c0ba-4c43-929a-c8a1b1b3d255");

// Sends a TPM 2.0 command and returns the TPM's response. *OutputSize holds the
// buffer's size on entry and the response's size on return. EFI_SUCCESS means the
// buffer holds the TPM's complete answer (whatever its response code).
using TPM2_SUBMIT_COMMAND = EFI_STATUS(EFIAPI *)(uint32_t InputSize, const uint8_t *Input, uint32_t *OutputSize,
                                                 uint8_t *Output);

namespace Tpm2DeviceInterfaceField {
inline constexpr uint32_t ProviderGuid = 0x00;  // EFI_GUID of the TPM driver
inline constexpr uint32_t Tpm2Submit = 0x10;    // TPM2_SUBMIT_COMMAND
}  // namespace Tpm2DeviceInterfaceField
inline constexpr uint16_t TPM2_DEVICE_INTERFACE_SIZE = Tpm2DeviceInterfaceField::Tpm2Submit + 4;
