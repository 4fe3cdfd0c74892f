// SPDX-License-Identifier: BSD-2-Clause-Patent
// One processor setting of setup kept in two more places: bits 4 and 5 of CMOS 0x7D,
// which survive resets, and a boolean PCD for the rest of this boot.
#pragma once

#include <cstdint>

// Makes both follow the setup option (SocketProcessorCoreConfig byte 4 in `cache`:
// nonzero is on). The PCD is set on every call; CMOS 0x7D is rewritten only when its
// two bits change (the other six are kept), and then PlatformHost's ResetRequest
// becomes 4, as the processor takes the setting only from a reset. CMOS is reached
// through the CPU I/O PPI, without the RTC update wait.
void CmosSettingSync(const uint8_t *cache);
