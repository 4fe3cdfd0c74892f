// SPDX-License-Identifier: BSD-2-Clause-Patent
// The image's run report: one line per fact on the debug console, for
// scripts/qemu-boot to read back. Lines start with "memhooks-image ".
#pragma once

#include <cstdint>

namespace image {

// Starts a report line: "memhooks-image " then `text`.
void ReportBegin(const char *text);
void ReportText(const char *text);
// Lower-case hexadecimal, `digits` wide (leading zeros).
void ReportHex(uint32_t value, uint32_t digits);
void ReportDecimal(uint32_t value);
void ReportEnd();

// One line: `label` and the 128 CMOS bytes as 256 hexadecimal digits.
void ReportCmos(const char *label, uint32_t boot);

}  // namespace image
