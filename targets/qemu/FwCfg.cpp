// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "qemu/FwCfg.h"

#include "Arch.h"
#include "qemu/FwCfgRegs.h"

namespace {

// Finds and reads items through one shared stream position: selecting an item rewinds it, and each
// data-port read advances it one byte. Each public function therefore selects first, and their
// reads must not be interleaved.
void Select(uint16_t item) { Arch::IoWrite16(FwCfgRegs::SELECTOR_PORT, item); }
uint8_t NextByte() { return Arch::IoRead8(FwCfgRegs::DATA_PORT); }

// Holds at most four bytes; 00 00 01 02 gives 0x102.
uint32_t NextBigEndian(uint32_t bytes) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < bytes; ++i) value = value << 8 | NextByte();
  return value;
}

}  // namespace

EFI_STATUS FwCfgPresent() {
  Select(FwCfgRegs::SIGNATURE);
  for (uint8_t expected : FwCfgRegs::SIGNATURE_BYTES)
    if (NextByte() != expected) return EFI_NOT_FOUND;
  return EFI_SUCCESS;
}

EFI_STATUS FwCfgFindFile(const char *name, uint16_t *select, uint32_t *size) {
  // Without this check, an absent device reading all ones would give a count of 0xFFFFFFFF
  // entries.
  if (FwCfgPresent() != EFI_SUCCESS) return EFI_NOT_FOUND;
  Select(FwCfgRegs::FILE_DIR);
  const uint32_t count = NextBigEndian(4);
  for (uint32_t entry = 0; entry < count; ++entry) {
    const uint32_t entrySize = NextBigEndian(4);
    const uint16_t entrySelect = static_cast<uint16_t>(NextBigEndian(2));
    (void)NextBigEndian(2);
    // The whole name field is read, match or not, so the stream stays at the
    // start of the next entry.
    bool same = true;
    bool ended = false;
    for (uint32_t i = 0; i < FwCfgRegs::FILE_NAME_SIZE; ++i) {
      const char c = static_cast<char>(NextByte());
      if (ended) continue;
      if (c != name[i]) same = false;
      // Stopping at either NUL keeps name from being read past its end; "ab" against "abc" already
      // differs at index 2.
      if (c == '\0' || name[i] == '\0') ended = true;
    }
    if (same && ended) {
      *select = entrySelect;
      *size = entrySize;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// A second call starts again at byte 0, so it cannot continue a partial read.
void FwCfgRead(uint16_t select, uint8_t *buffer, uint32_t size) {
  Select(select);
  for (uint32_t i = 0; i < size; ++i) buffer[i] = NextByte();
}
