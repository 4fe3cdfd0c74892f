// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "qemu/MmioStandIns.h"

#include "Arch.h"
#include "BaseMemory.h"
#include "qemu/ImageLayout.h"

namespace image {
namespace {

constexpr uint32_t PAGE_SIZE = 0x1000;
constexpr uint32_t LARGE_PAGE_SIZE = 0x400000;
constexpr uint32_t ENTRIES = 1024;
constexpr uint32_t PRESENT = 1u << 0;
constexpr uint32_t WRITABLE = 1u << 1;
constexpr uint32_t LARGE_PAGE = 1u << 7;
constexpr uint32_t PAGE_MASK = ~(PAGE_SIZE - 1);

uint32_t *Table(uint32_t address) { return static_cast<uint32_t *>(Arch::AddressToPointer(address)); }

uint32_t RamPageFor(uint32_t standIn) {
  for (uint32_t i = 0; i < STAND_IN_PAGE_COUNT; ++i)
    if (STAND_IN_PAGES[i] == standIn) return ImageLayout::STAND_IN_RAM + i * PAGE_SIZE;
  return 0;
}

}  // namespace

void MmioStandInsEnable() {
  uint32_t *directory = Table(ImageLayout::PAGE_DIRECTORY);
  for (uint32_t i = 0; i < ENTRIES; ++i) directory[i] = i * LARGE_PAGE_SIZE | LARGE_PAGE | WRITABLE | PRESENT;

  uint32_t nextTable = ImageLayout::PAGE_TABLES;
  for (uint32_t page : STAND_IN_PAGES) {
    const uint32_t slot = page / LARGE_PAGE_SIZE;
    if ((directory[slot] & LARGE_PAGE) != 0) {
      // The region's other pages (I/O APIC, HPET, TPM, local APIC) stay where they are.
      uint32_t *table = Table(nextTable);
      for (uint32_t i = 0; i < ENTRIES; ++i) table[i] = (slot * LARGE_PAGE_SIZE + i * PAGE_SIZE) | WRITABLE | PRESENT;
      directory[slot] = nextTable | WRITABLE | PRESENT;
      nextTable += PAGE_SIZE;
    }
    uint32_t *table = Table(directory[slot] & PAGE_MASK);
    table[(page % LARGE_PAGE_SIZE) / PAGE_SIZE] = RamPageFor(page) | WRITABLE | PRESENT;
    ZeroMem(Arch::AddressToPointer(RamPageFor(page)), PAGE_SIZE);
  }
  ImageEnablePaging(ImageLayout::PAGE_DIRECTORY);
}

}  // namespace image
