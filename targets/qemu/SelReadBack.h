// Reading the BMC's System Event Log back at the end of a boot, the way a person
// at the machine would look at it: Get SEL Entry from the first record to the
// last, through the board's KCS transport.
#pragma once

#include <cstdint>

namespace image {

// Records read at most: more than any run of this board stores, and a bound should
// a BMC's next-record chain never end.
inline constexpr uint32_t SEL_READ_LIMIT = 64;

// One report line per record: "sel BOOT <16 bytes in hexadecimal>", then
// "sel-end BOOT COUNT STATUS" (EFI_NOT_FOUND: no BMC answers).
void ReportSel(uint32_t boot);

}  // namespace image
