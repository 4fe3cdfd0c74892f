// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board's dynamic PCDs (include/PlatformPcds.h), read through the PI PCD PPI.
#pragma once

#include "Efi.h"

// Reads an 8-bit PCD of the board's token space. Returns false, leaving value
// untouched, when the PI PCD PPI is not installed.
bool ReadBoardPcd8(uint32_t token, uint8_t &value);
