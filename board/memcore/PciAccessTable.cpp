// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "memcore/PciAccessTable.h"

#include "Arch.h"
#include "Efi.h"

namespace memcore {
namespace {

// Serves PCI configuration requests through a function table: reads and writes select a register
// at one I/O port and move the data through another, while MmioAddress only computes an address
// and touches no hardware. The selection is shared state, so it must directly precede its data
// access.
constexpr uint16_t CONFIG_ADDRESS_PORT = 0xCF8;
constexpr uint16_t CONFIG_DATA_PORT = 0xCFC;
constexpr uint32_t CONFIG_ENABLE = 1u << 31;
constexpr uint32_t ADDRESS_MASK = 0x0FFFFFFF;

// Address packs its fields as ECAM does: 0x2FB0A6 is bus 2, device 31, function 3, register 0xA6.
uint32_t Bus(const PciAccessRecord &r) { return (r.Address >> 20) & 0xFF; }
uint32_t Device(const PciAccessRecord &r) { return (r.Address >> 15) & 0x1F; }
uint32_t Function(const PciAccessRecord &r) { return (r.Address >> 12) & 0x7; }
uint32_t Register(const PciAccessRecord &r) { return r.Address & 0xFFF; }

// Mechanism 1 reaches the first 256 bytes of a function only.
bool ReachableByMechanism1(const PciAccessRecord &r) { return r.Segment == 0 && Register(r) < 0x100; }

void SelectRegister(const PciAccessRecord &r) {
  // The address port takes a dword-aligned register, so 0x2FB0A6 becomes 0x8002FBA4, and DataPort
  // adds the dropped low bits back: 0xCFE.
  Arch::IoWrite32(CONFIG_ADDRESS_PORT,
                  CONFIG_ENABLE | Bus(r) << 16 | Device(r) << 11 | Function(r) << 8 | (Register(r) & 0xFC));
}

uint16_t DataPort(const PciAccessRecord &r) { return static_cast<uint16_t>(CONFIG_DATA_PORT + (Register(r) & 0x3)); }

uint32_t EFIAPI ConfigRead(const PciAccessRecord *record, uint32_t *buffer) {
  if (record == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
  const bool wide = record->Access == CORE_PCI_WIDTH_32;
  // The buffer is filled even on failure, so a caller that ignores the status sees all ones.
  if (!ReachableByMechanism1(*record)) {
    *buffer = wide ? 0xFFFFFFFFu : 0xFFFFu;
    return EFI_UNSUPPORTED;
  }
  SelectRegister(*record);
  *buffer = wide ? Arch::IoRead32(DataPort(*record)) : Arch::IoRead16(DataPort(*record));
  return EFI_SUCCESS;
}

uint32_t EFIAPI ConfigWrite(const PciAccessRecord *record, const uint32_t *buffer) {
  if (record == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
  if (!ReachableByMechanism1(*record)) return EFI_UNSUPPORTED;
  SelectRegister(*record);
  // Any other width code is written as 16 bits, dropping the upper half of the value.
  if (record->Access == CORE_PCI_WIDTH_32) {
    Arch::IoWrite32(DataPort(*record), *buffer);
  } else {
    Arch::IoWrite16(DataPort(*record), static_cast<uint16_t>(*buffer));
  }
  return EFI_SUCCESS;
}

uint32_t EFIAPI MmioAddress(const PciAccessRecord *record) {
  if (record == nullptr || record->Segment != 0) return 0;
  // The mask keeps 28 bits, so the sum stays inside the 256 MiB window.
  return PCI_EXPRESS_BASE + (record->Address & ADDRESS_MASK);
}

}  // namespace

const PciAccessTable CORE_PCI_ACCESS_TABLE = {ConfigRead, ConfigWrite, nullptr, MmioAddress};

}  // namespace memcore
