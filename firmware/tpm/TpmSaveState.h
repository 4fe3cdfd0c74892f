// SPDX-License-Identifier: BSD-2-Clause-Patent
// Hook slot 4: the TPM's state is saved (TPM 1.2) or the TPM is shut down in order
// (TPM 2.0) before the platform resets, and on S3/S4 resume, so that the TPM does
// not count the reset as an unorderly shutdown and lock itself into dictionary-attack
// mode or lose its resume state.
#pragma once

#include "Efi.h"

// The register at 0xFED30800 through which the chipset tells how the TPM 2.0 is
// reached: bits 18:16 all set mean no TPM 2.0 is reachable there.
inline constexpr uint32_t TPM_ROUTING_REGISTER = 0xFED30800;
inline constexpr uint32_t TPM_ROUTING_SHIFT = 16;
inline constexpr uint32_t TPM_ROUTING_MASK = 0x7;
inline constexpr uint32_t TPM_ROUTING_NONE = 0x7;

// TPM2_Shutdown types.
inline constexpr uint16_t TPM_SU_CLEAR = 0x0000;
inline constexpr uint16_t TPM_SU_STATE = 0x0001;

// MemoryInitHooks slot 4. Reads no argument; always returns 0. With a reset pending
// (PlatformHost ResetRequest) it first clears the power-button status and turns off
// the PM1 events; then, with a reset pending or on S3/S4 resume and the TPM driver's
// ready PPI installed, sends TPM_SaveState or TPM2_Shutdown as TpmInstancePcd says.
// Every failure ends it silently.
uint32_t EFIAPI TpmSaveStateHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

// TPM_SaveState over the TIS FIFO of locality 0. EFI_SUCCESS when the TPM answered
// TPM_SUCCESS; EFI_DEVICE_ERROR for no TPM, a CRB interface or a nonzero response
// code; otherwise what TisExecute returned.
EFI_STATUS Tpm12SendSaveState();

// TPM2_Shutdown(shutdownType) through the TPM driver's Tpm2DeviceInterface.
// EFI_UNSUPPORTED without that HOB (or with no submit function in it), the submit
// function's error, EFI_DEVICE_ERROR for a nonzero response code or a response shorter
// than its header, else EFI_SUCCESS.
EFI_STATUS Tpm2SendShutdown(uint16_t shutdownType);
