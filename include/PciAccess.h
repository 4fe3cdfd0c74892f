// PciAccessRecord: the request handed to an entry of the platform's PciAccessTable.
#pragma once

#include <cstddef>
#include <cstdint>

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

// PciAccessTable entries, by index (4-byte pointers).
namespace PciAccessEntry {
inline constexpr uint32_t ConfigRead = 0;   // (record *, uint32_t *buffer)
inline constexpr uint32_t MmioAddress = 3;  // (record *) -> memory-mapped register address
}  // namespace PciAccessEntry
using PciAccessConfigRead = uint32_t (*)(const PciAccessRecord *record, uint32_t *buffer);
using PciAccessMmioAddress = uint32_t (*)(const PciAccessRecord *record);
