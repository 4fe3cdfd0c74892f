// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "serial/SuperIoInit.h"

#include "Arch.h"

void SuperIoApplyTable(const SuperIoInitEntry *table, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const SuperIoInitEntry &entry = table[i];
    // A plain write for a zero mask: the key and index writes must not be preceded
    // by a read, which the chip could take into the sequence.
    uint8_t value = entry.OrValue;
    if (entry.AndMask != 0) value = static_cast<uint8_t>((Arch::IoRead8(entry.Port) & entry.AndMask) | entry.OrValue);
    Arch::IoWrite8(entry.Port, value);
  }
}
