// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reading the BMC's System Event Log back at the end of a boot, the way a person
// at the machine would look at it: Get SEL Entry from the first record to the
// last, through the board's KCS transport (ppis::ReadSelBack).
#pragma once

#include <cstdint>

namespace image {

// One report line per record: "sel BOOT <16 bytes in hexadecimal>", then
// "sel-end BOOT COUNT STATUS" (EFI_NOT_FOUND: no BMC answers).
void ReportSel(uint32_t boot);

}  // namespace image
