// SPDX-License-Identifier: BSD-2-Clause-Patent
// The TCG PC Client TIS FIFO transport of locality 0, as this module drives it for
// one short TPM 1.2 exchange. The locality is the TPM driver's: nothing here
// requests or releases it, and TPM_ACCESS_0 is only ever read.
#pragma once

#include "Efi.h"

// Busy wait of 30 us on the time-stamp counter, which runs at MSR 0xCE bits 15:8
// times 100 MHz.
void DelayMicroseconds30();

// Which interface answers at 0xFED40000: TIS_INTERFACE_TIS (0), TIS_INTERFACE_FIFO
// (1, PTP FIFO), TIS_INTERFACE_CRB (2) or TIS_INTERFACE_NONE (3: no TPM, or an
// interface of another kind).
uint32_t TisDetectInterface();

// Polls the byte register `reg` every 30 us until every bit of `set` reads 1 and
// every bit of `clear` reads 0. EFI_SUCCESS, or EFI_TIMEOUT once `timeout` us have
// been counted (at once, without reading, for a time-out of 0).
EFI_STATUS TisWaitStatus(uint32_t reg, uint8_t set, uint8_t clear, uint32_t timeout);

// Reads TPM_STS_0's burst count into *count until it is nonzero. EFI_SUCCESS,
// EFI_INVALID_PARAMETER for a null count, EFI_TIMEOUT after 750 ms of zero (the last
// value read, 0, is stored).
EFI_STATUS TisReadBurstCount(uint16_t *count);

// One command/response exchange through TPM_DATA_FIFO_0. The command is the 10-byte
// TPM_SaveState; *responseSize is the response buffer's size on entry and the
// response's size on success. Returns EFI_SUCCESS, EFI_DEVICE_ERROR (not ready, no
// response, burst count stuck, a size field below the header's 10 bytes), EFI_BUFFER_TOO_SMALL (command not accepted,
// or a response larger than the buffer) or EFI_UNSUPPORTED (a tag that is no TPM 1.2 response tag). After the TPM
// became ready it is always left ready for the next command.
EFI_STATUS TisExecute(const uint8_t *command, uint8_t *response, uint32_t *responseSize);
