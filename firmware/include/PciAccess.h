// SPDX-License-Identifier: BSD-2-Clause-Patent
// PciAccessRecord: the request handed to an entry of the platform's PciAccessTable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Efi.h"

struct PciAccessRecord {
  uint32_t Address;  // bits 27:0 bus << 20 | device << 15 | function << 12 | register
  uint32_t Segment;  // bits 15:0
  uint32_t Access;   // width code
  uint32_t Reserved;
};
static_assert(sizeof(PciAccessRecord) == 16);
static_assert(offsetof(PciAccessRecord, Access) == 0x08);

inline constexpr uint32_t PCI_ACCESS_WIDTH_16 = 0x100;
inline constexpr uint32_t PCI_ACCESS_WIDTH_32 = 0x200;

using PciAccessConfigRead = uint32_t(EFIAPI *)(const PciAccessRecord *record, uint32_t *buffer);
using PciAccessConfigWrite = uint32_t(EFIAPI *)(const PciAccessRecord *record, const uint32_t *buffer);
using PciAccessMmioAddress = uint32_t(EFIAPI *)(const PciAccessRecord *record);

// The platform's PciAccessTable (PlatformHost 0x877 points to it): 4-byte function
// pointers by index. Entries 0 and 3 are what this board's modules call.
struct PciAccessTable {
  PciAccessConfigRead ConfigRead;    // 0: reads 2 or 4 bytes into *buffer; all ones when nothing answers
  PciAccessConfigWrite ConfigWrite;  // 1
  void *Reserved2;                   // 2
  PciAccessMmioAddress MmioAddress;  // 3: the register's address in the memory-mapped configuration window
};
static_assert(offsetof(PciAccessTable, ConfigRead) == 0 * 4);
static_assert(offsetof(PciAccessTable, MmioAddress) == 3 * 4);

// Address fields of a record: bus 27:20, device 19:15, function 14:12, register 11:0.
constexpr uint32_t PciAccessAddress(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg) {
  return (bus & 0xFF) << 20 | (device & 0x1F) << 15 | (function & 0x7) << 12 | (reg & 0xFFF);
}
