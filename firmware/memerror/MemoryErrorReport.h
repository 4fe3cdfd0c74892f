// SPDX-License-Identifier: BSD-2-Clause-Patent
// The boot-time memory error report: the second half of the recovery that the fatal
// memory error handler began. Before training, every channel an earlier boot
// recorded in CMOS is taken out of service, the user is shown which channels and
// DIMMs were dropped, the bad-DIMM PCD is set and the BMC is told.
#pragma once

#include <cstdint>

// Runs only when CMOS 0x50 holds the record marker and the setup switch (OrvexSetup
// byte 0xB6, in `setupCache`) is 1. Then for each channel i = socket * 8 + channel,
// 0..15, with bits in its CMOS record byte: the channel's enable byte in
// `memorySettings` becomes 0, it is shown (when the screen-output switch is not 0:
// socket 0's entries on rows 18 and 19, socket 1's on rows 20 and 21, after the two
// header lines) and its two bits go into the bad-DIMM value at bit (i / 8) * 16 +
// (i % 8) * 2. A socket's walk stops at the channel that would leave it with no
// channel in service (the map starts from CMOS 0x55/0x56), and the walk goes on with
// the next socket. The value is written to PCD 0x6F; when it is not 0, a
// channel-disable SEL entry is sent if the IPMI transport is there. The CMOS records
// stay as they are. Nothing happens without `memorySettings` or `setupCache`.
void ReportMemoryErrorsAtBoot(const uint8_t *setupCache, void *memorySettings);
