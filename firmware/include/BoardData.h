// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board data PPI of the board's data module: it hands out tables of board
// configuration records by data GUID. Only the function at offset 0x14 is called on
// this board; the words before it belong to the data module.
#pragma once

#include "Efi.h"
#include "Guid.h"

inline constexpr EFI_GUID BOARD_DATA_PPI_GUID = Guid("c1176733-159f-42d5-bcb9-320660b17310");
// The data asked for: the board configuration record tables.
inline constexpr EFI_GUID BOARD_CONFIG_TABLES_GUID = Guid("7bc065cf-afe8-4396-ae9f-ba27dfbecf3d");

// What GetData returns for the board configuration tables: where each table lies
// and how many bytes it has. The first two words carry nothing this board reads.
struct BOARD_DATA_DESCRIPTOR {
  uint32_t Reserved0;
  uint32_t Reserved4;
  const void *TableA;
  uint32_t LengthA;  // bytes
  const void *TableB;
  uint32_t LengthB;  // bytes
};
static_assert(sizeof(BOARD_DATA_DESCRIPTOR) == 24);
static_assert(offsetof(BOARD_DATA_DESCRIPTOR, TableA) == 0x08);
static_assert(offsetof(BOARD_DATA_DESCRIPTOR, LengthA) == 0x0C);
static_assert(offsetof(BOARD_DATA_DESCRIPTOR, TableB) == 0x10);
static_assert(offsetof(BOARD_DATA_DESCRIPTOR, LengthB) == 0x14);

struct BOARD_DATA_PPI;
// Copies the data named `DataGuid` into `Buffer`. *Size: the buffer's size in, the
// data's size out. EFI_BUFFER_TOO_SMALL (with *Size set) when the buffer is short,
// EFI_NOT_FOUND for data the module does not carry.
using BOARD_DATA_GET = EFI_STATUS(EFIAPI *)(const BOARD_DATA_PPI *This, const EFI_GUID *DataGuid, void *Buffer,
                                            uint32_t *Size);

struct BOARD_DATA_PPI {
  uint32_t ModuleWords[5];  // 0x00..0x13: the data module's own
  BOARD_DATA_GET GetData;   // 0x14
};
static_assert(offsetof(BOARD_DATA_PPI, GetData) == 0x14);
