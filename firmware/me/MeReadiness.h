// SPDX-License-Identifier: BSD-2-Clause-Patent
// Waiting for the management engine before memory training, and the one flag it
// (or, on resume, setup) gives for this boot. The wait runs only for an ME of kind 1;
// the kind is found once per boot, by asking the ME or from its status registers,
// and kept in the MeBootInfo HOB.
#pragma once

#include "Efi.h"

inline constexpr uint32_t ME_KIND_1 = 0x01;
inline constexpr uint32_t ME_KIND_3 = 0x03;
inline constexpr uint32_t ME_KIND_7 = 0x07;
inline constexpr uint32_t ME_KIND_F = 0x0F;
inline constexpr uint32_t ME_KIND_ABSENT = 0xFF;
inline constexpr uint32_t ME_KIND_UNDETERMINED = 0xEE;  // never recorded

// The ME-disable indication: bit 15 of the PCH power-management register at
// 0xFE00192C.
inline constexpr uint32_t ME_DISABLE_REGISTER = 0xFE00192Cu;
inline constexpr uint32_t ME_DISABLE_BIT = 1u << 15;

// Polls before the wait gives up (2 in environment type 2), and the stall after
// each: 500 polls of 1 ms, about half a second for an ME that never gets ready.
inline constexpr uint32_t ME_WAIT_POLLS = 500;
inline constexpr uint32_t ME_WAIT_POLLS_ENVIRONMENT_2 = 2;
inline constexpr uint32_t ME_WAIT_STALL_US = 1000;

// ME_KIND_ABSENT whenever the ME is disabled. Otherwise the recorded kind (a record
// of a kind other than 3 and 7 becomes ME_KIND_ABSENT for good once status register
// 1 shows state 4), or on the first call of a boot the kind found now and recorded:
// 7 from status register 3, ME_KIND_ABSENT for state 4, else the kind query's answer.
// ME_KIND_UNDETERMINED, recording nothing, when no kind could be found or the record
// could not be created.
uint32_t MeGetKind();
BOOLEAN MeIsKind1();

// Asks the ME for its kind (no message when status register 3's field is 0: kind 7)
// and returns 1, 3, 0x0F or ME_KIND_UNDETERMINED (no MeMessagePpi, an operating mode
// other than 0, 4 and 0x0F, a failed exchange or a malformed answer). *code and
// *detail receive the answer's bits 2:0 and 10:3 when there is one.
uint32_t MeQueryKind(uint8_t *code, uint8_t *detail);

// Waits for an ME of kind 1 to report ready, and sets *flagClear to 1 when the ME's
// flag for this boot is 0, else to 0. On S3 and S4 resume the flag is MeRcConfiguration
// byte 0x73 and there is no wait; in other boots byte 0x7F nonzero takes the flag
// from byte 0x73 too, once the ME is ready.
// Returns EFI_SUCCESS (or, on resume, the variable read's status); with *flagClear
// unwritten: EFI_INVALID_PARAMETER (null flagClear), EFI_ABORTED (ME disabled),
// EFI_UNSUPPORTED (not kind 1, an error reported, state 2 whatever the ready bit
// says, or a state above 2 without ready), GetBootMode's error, EFI_NOT_FOUND (S4 resume without the variable), the
// variable read's error (S3 resume), EFI_TIMEOUT (never ready).
EFI_STATUS MeReadinessWait(uint32_t *flagClear);
