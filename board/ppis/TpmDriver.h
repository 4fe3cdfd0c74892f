// SPDX-License-Identifier: BSD-2-Clause-Patent
// Stand-in for the board's TPM driver module: it starts the TPM on every boot, then
// publishes what later modules use: the TPM 2.0 device interface HOB, whose
// Tpm2Submit sends a command through the TPM's FIFO interface of locality 0, and the
// TPM-ready PPI. It reads the TPM family from TpmInstancePcd as the rest of the
// firmware does.
#pragma once

#include "PeiServices.h"
#include "TpmInterfaces.h"

namespace ppis {

// Tpm2Submit of Tpm2DeviceInterface: one exchange through TPM_DATA_FIFO_0, with
// locality 0 requested first if it is not active. EFI_SUCCESS with the whole
// response in Output and its size in *OutputSize; EFI_INVALID_PARAMETER for null
// buffers or a command shorter than a header; EFI_UNSUPPORTED when the TPM uses
// its CRB interface; EFI_TIMEOUT when the TPM does not answer in time;
// EFI_BUFFER_TOO_SMALL when the response does not fit (the TPM is then left ready).
EFI_STATUS EFIAPI Tpm2Submit(uint32_t InputSize, const uint8_t *Input, uint32_t *OutputSize, uint8_t *Output);

// PEIM entry. For a TPM 1.2 or 2.0 named by TpmInstancePcd: sends TPM_Startup /
// TPM2_Startup (state on S3 resume, clear otherwise), builds the Tpm2DeviceInterface
// HOB for a TPM 2.0, and installs the TPM-ready PPI once the TPM is started (a TPM
// that says it was started already counts). EFI_NOT_FOUND when no TPM family is
// configured, EFI_DEVICE_ERROR when the TPM refused to start, otherwise the status
// of the failing exchange or service.
EFI_STATUS EFIAPI TpmDriverEntryPoint(void *FileHandle, const EFI_PEI_SERVICES **PeiServices);

// What an operating system's TPM driver sends before the platform suspends to RAM,
// so that the resume's start-up finds the state: TPM2_Shutdown(TPM_SU_STATE) to a
// TPM 2.0, TPM_SaveState to a TPM 1.2, as TpmInstancePcd names the family, through
// the FIFO of locality 0. EFI_NOT_FOUND when no family is configured,
// EFI_DEVICE_ERROR when the TPM refused, otherwise the exchange's status.
EFI_STATUS EFIAPI TpmOsSuspend();

// What the TPM-ready PPI carries: only its presence matters to this board.
struct TPM_READY_PPI {
  uint32_t Revision;
};

}  // namespace ppis
