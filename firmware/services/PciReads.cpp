// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "services/PciReads.h"

#include "FieldAccess.h"
#include "PciAccess.h"
#include "PlatformHost.h"
#include "PointerRegistry.h"
#include "services/Registry.h"

namespace {

constexpr uint64_t RECORD_ADDRESS_MASK = 0x0FFFFFFF;
constexpr uint32_t SEGMENT_SHIFT = 32;
constexpr uint64_t SEGMENT_MASK = 0xFFFF;

uint32_t Read(uint64_t address, uint32_t access, uint32_t allOnes) {
  const void *platformHost = RegistryReadSlot(RegistrySlot::PlatformHost);
  if (platformHost == nullptr) return allOnes;
  const auto *table =
      static_cast<const PciAccessTable *>(ReadPointerField(platformHost, PlatformHostField::PciAccessTable));
  if (table == nullptr) return allOnes;
  const PciAccessRecord record = {static_cast<uint32_t>(address & RECORD_ADDRESS_MASK),
                                  static_cast<uint32_t>((address >> SEGMENT_SHIFT) & SEGMENT_MASK), access, 0};
  // A read that writes nothing must not pass for a register value.
  uint32_t buffer = allOnes;
  (void)table->ConfigRead(&record, &buffer);
  return buffer;
}

}  // namespace

uint16_t PciRead16(uint64_t address) { return static_cast<uint16_t>(Read(address, PCI_ACCESS_WIDTH_16, 0xFFFF)); }
uint32_t PciRead32(uint64_t address) { return Read(address, PCI_ACCESS_WIDTH_32, 0xFFFFFFFFu); }
