// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reading the BMC's System Event Log back, the way a person at the machine would
// look at it: Get SEL Entry from the first record to the last, through the board's
// KCS transport. For the emulated runs, which report what the BMC kept.
#pragma once

#include <cstdint>

#include "Efi.h"
#include "Ipmi.h"

namespace ppis {

// Records read at most: more than any run of this board stores, and a bound should
// a BMC's next-record chain never end.
inline constexpr uint32_t SEL_READ_LIMIT = 64;

using SelRecordSink = void(EFIAPI *)(void *context, const uint8_t (&record)[IPMI_SEL_RECORD_SIZE]);

// Hands each stored record to `sink`, first to last, and counts them in *count.
// Returns EFI_SUCCESS when the log was read to its end (an empty one included), the
// transport's error when a request failed (EFI_NOT_FOUND: no BMC answers), or
// EFI_DEVICE_ERROR for an answer that is not a record.
EFI_STATUS ReadSelBack(SelRecordSink sink, void *context, uint32_t *count);

}  // namespace ppis
