// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "core/BoardConfigData.h"

#include "BaseMemory.h"
#include "BoardData.h"
#include "FieldAccess.h"
#include "PlatformPolicy.h"
#include "services/PeiServicesAccess.h"
#include "services/Registry.h"

namespace {

constexpr uint8_t BOARD_CONFIG_HOB_ENABLED = 1;

// The count word and the copy of one table. A table whose whole records would not
// fit is cut at its area's end: the area belongs to the block, and the bytes after
// it to the other table or to the next HOB. A null table has nothing to copy.
void PlaceTable(uint8_t *block, const BoardConfigTablePlace &place, const void *table, uint32_t length) {
  if (table == nullptr) length = 0;
  uint32_t count = length / place.RecordSize;
  uint32_t bytes = length;
  if (count > BOARD_CONFIG_AREA_RECORDS) count = BOARD_CONFIG_AREA_RECORDS;
  if (bytes > BOARD_CONFIG_AREA_RECORDS * place.RecordSize) bytes = BOARD_CONFIG_AREA_RECORDS * place.RecordSize;
  WriteField32(block, place.CountOffset, count);
  // The consumers expect a trailing partial record too, so the bytes go over as
  // given, not count x record size; a table without one whole record goes nowhere.
  if (count != 0) CopyMem(block + place.AreaOffset, table, bytes);
}

}  // namespace

const BoardConfigLayout &BoardConfigLayoutFor(uint8_t cpuFamilyCode) {
  return cpuFamilyCode == 6 || cpuFamilyCode == 11 ? BOARD_CONFIG_LAYOUT_2 : BOARD_CONFIG_LAYOUT_1;
}

void BoardConfigToHob() {
  auto *ppi = static_cast<const BOARD_DATA_PPI *>(LocatePpiOrNull(BOARD_DATA_PPI_GUID));
  if (ppi == nullptr) return;
  BOARD_DATA_DESCRIPTOR descriptor{};
  uint32_t size = sizeof descriptor;
  if (EFI_ERROR(ppi->GetData(ppi, &BOARD_CONFIG_TABLES_GUID, &descriptor, &size))) return;

  // A processor whose record could not be allocated is treated like an unknown one.
  const CpuIdentity *identity = GetCpuIdentity();
  const BoardConfigLayout &layout = BoardConfigLayoutFor(identity == nullptr ? 0 : identity->CpuFamilyCode);

  // The block is put together in the HOB itself: a second copy of up to 3464 bytes
  // would not fit the stack budget before memory, nor be worth its cache-as-RAM.
  auto *block = static_cast<uint8_t *>(BuildGuidHob(BOARD_CONFIG_HOB_GUID, layout.Size));
  if (block == nullptr) return;
  ZeroMem(block, layout.Size);
  PlaceTable(block, layout.TableA, descriptor.TableA, descriptor.LengthA);
  PlaceTable(block, layout.TableB, descriptor.TableB, descriptor.LengthB);
}

uint32_t EFIAPI BoardConfigHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  const void *settings = GetPlatformSettings();
  if (settings != nullptr && ReadField8(settings, PlatformSettingsField::BoardConfigHob) == BOARD_CONFIG_HOB_ENABLED)
    BoardConfigToHob();
  return 0;
}
