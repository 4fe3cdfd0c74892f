// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory-init core's warning log in CoreHost: a 32-byte header and a 4096-byte
// area of packed entries of different sizes, each naming the location of what went
// wrong. The core appends; the board's fatal-error handler reads it.
#pragma once

#include "Efi.h"

namespace memcore {

// Entry fields at their byte offsets, as the board reads them.
namespace WarningEntryField {
inline constexpr uint32_t Type = 0;  // u32
inline constexpr uint32_t Size = 4;  // u16, the whole entry
inline constexpr uint32_t Socket = 14;
inline constexpr uint32_t Channel = 15;
inline constexpr uint32_t Dimm = 17;
}  // namespace WarningEntryField
// No entry is shorter than the fields above.
inline constexpr uint16_t WARNING_ENTRY_MIN_SIZE = WarningEntryField::Dimm + 1;

// The size the core gives entries of `type`; 0 for a type it does not write.
uint16_t WarningEntrySize(uint32_t type);

// Empties the log (header and entry area).
void WarningLogClear(uint8_t *coreHost);

// Appends an entry of `type` with its own size and the location. EFI_UNSUPPORTED
// for a type the core does not write, EFI_OUT_OF_RESOURCES when the area is full.
EFI_STATUS WarningLogAppend(uint8_t *coreHost, uint32_t type, uint8_t socket, uint8_t channel, uint8_t dimm);

// Writes an entry of any type and size at `offset` of the entry area, as a damaged or
// foreign log might hold it. EFI_INVALID_PARAMETER when it would not fit.
EFI_STATUS WarningLogPlace(uint8_t *coreHost, uint32_t offset, uint32_t type, uint16_t size, uint8_t socket,
                           uint8_t channel, uint8_t dimm);

}  // namespace memcore
