// SPDX-License-Identifier: BSD-2-Clause-Patent
// Byte access to the RTC's battery-backed CMOS RAM, the one store that survives a
// failed boot before DRAM exists. Callers name their bytes from services/CmosMap.h.
#pragma once

#include <cstdint>

#include "Efi.h"

// How many reads of register A a caller waits for an RTC update cycle to end. One
// port read costs about 1 us, so this is some 10 ms, five times the longest update
// window; an RTC that still reports an update by then is broken, not busy.
inline constexpr uint32_t CMOS_UPDATE_WAIT_READS = 10000;

// Waits until RTC register A reports no update in progress, for at most
// CMOS_UPDATE_WAIT_READS reads. Leaves register A selected.
// Returns EFI_SUCCESS, or EFI_TIMEOUT when the bit never cleared. CmosRead and
// CmosWrite go on with their access either way.
EFI_STATUS CmosWaitReady();

// Reads CMOS byte `index` (below 0x80: bit 7 of the index port gates NMI) after
// CmosWaitReady. Always returns the byte the RTC gave; a stuck update flag costs
// the wait's bound, not the access.
uint8_t CmosRead(uint8_t index);

// Writes `value` to CMOS byte `index` (below 0x80) after CmosWaitReady.
void CmosWrite(uint8_t index, uint8_t value);
