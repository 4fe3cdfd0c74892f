// SPDX-License-Identifier: BSD-2-Clause-Patent
// Hook slot 26: the board configuration data HOB. The board data module's two
// tables of configuration records are packed into one fixed-size block whose layout
// the processor family selects, and the block is published as a GUID HOB for the
// consumers after memory init. This module never reads the HOB back.
#pragma once

#include "Guid.h"
#include "MemoryInitHooks.h"

inline constexpr EFI_GUID BOARD_CONFIG_HOB_GUID = Guid("aac08905-6700-48aa-b88c-ca1e53c55da0");

// Each table area of the block holds at most this many records.
inline constexpr uint32_t BOARD_CONFIG_AREA_RECORDS = 24;

// Where one table goes in a block: its record size, its count word and its area.
struct BoardConfigTablePlace {
  uint32_t RecordSize;
  uint32_t CountOffset;
  uint32_t AreaOffset;
};

// A block layout. Layout 1 puts table B first, layout 2 table A first.
struct BoardConfigLayout {
  uint8_t Number;
  uint16_t Size;
  BoardConfigTablePlace TableA;
  BoardConfigTablePlace TableB;
};

inline constexpr BoardConfigLayout BOARD_CONFIG_LAYOUT_1 = {1, 0xB18, {11, 0x004, 0xA10}, {107, 0x000, 0x008}};
inline constexpr BoardConfigLayout BOARD_CONFIG_LAYOUT_2 = {2, 0xD88, {22, 0x000, 0x008}, {122, 0x004, 0x218}};

static_assert(BOARD_CONFIG_LAYOUT_1.TableB.AreaOffset + BOARD_CONFIG_AREA_RECORDS * 107 ==
              BOARD_CONFIG_LAYOUT_1.TableA.AreaOffset);
static_assert(BOARD_CONFIG_LAYOUT_1.TableA.AreaOffset + BOARD_CONFIG_AREA_RECORDS * 11 == BOARD_CONFIG_LAYOUT_1.Size);
static_assert(BOARD_CONFIG_LAYOUT_2.TableA.AreaOffset + BOARD_CONFIG_AREA_RECORDS * 22 ==
              BOARD_CONFIG_LAYOUT_2.TableB.AreaOffset);
static_assert(BOARD_CONFIG_LAYOUT_2.TableB.AreaOffset + BOARD_CONFIG_AREA_RECORDS * 122 == BOARD_CONFIG_LAYOUT_2.Size);

// The layout for a CpuFamilyCode: layout 2 for codes 6 and 11, layout 1 for every
// other code, 0 included.
const BoardConfigLayout &BoardConfigLayoutFor(uint8_t cpuFamilyCode);

// Slot 26. Builds the HOB when PlatformSettings exists and its board configuration
// byte is 1; any other value skips it. Reads no argument; always returns 0.
uint32_t EFIAPI BoardConfigHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

// Builds and publishes the board configuration HOB. A missing board data PPI or a
// failing GetData builds nothing; a HOB that cannot be created is not reported.
// A table longer than its area is cut at the area's end with its count held at 24;
// without a CpuIdentity record the family counts as code 0 (layout 1).
void BoardConfigToHob();
