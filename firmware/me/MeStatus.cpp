// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "me/MeStatus.h"

#include "FieldAccess.h"
#include "MePpis.h"
#include "services/PciReads.h"
#include "services/PeiServicesAccess.h"

namespace {

constexpr uint32_t DEFAULT_SEGMENT = 0;
constexpr uint32_t DEFAULT_BUS = 0;
constexpr uint32_t DEFAULT_DEVICE = 22;
constexpr uint32_t FIRST_INTERFACE = 0;
constexpr uint32_t SECOND_INTERFACE = 1;
constexpr uint32_t REG_VENDOR_ID = 0x00;
constexpr uint32_t REG_STATUS1 = 0x40;
constexpr uint32_t REG_STATUS3 = 0x60;
constexpr uint32_t STATUS3_FIELD_SHIFT = 4;
constexpr uint32_t STATUS3_FIELD_MASK = 0x7;

enum class LocationPart : uint8_t { Segment, Bus, Device };

// One value per call: the PPI writes through the one pointer that is not null. A
// call that writes nothing leaves the default in place.
uint32_t Location(LocationPart part, uint32_t fallback) {
  const auto *ppi = static_cast<const ME_LOCATION_PPI *>(LocatePpiOrNull(ME_LOCATION_PPI_GUID));
  if (ppi == nullptr) return fallback;
  uint32_t value = fallback;
  (void)ppi->GetMeLocation(ppi, part == LocationPart::Segment ? &value : nullptr,
                           part == LocationPart::Bus ? &value : nullptr,
                           part == LocationPart::Device ? &value : nullptr, nullptr);
  return value;
}

// Status register 1's mode field, by value 0..15.
constexpr uint8_t OPERATING_MODE_BY_FIELD[16] = {0, 6, 2, 3, 4, 4, 6, 7, 6, 6, 6, 6, 6, 6, 6, 0};

}  // namespace

uint32_t MeGetSegment() { return Location(LocationPart::Segment, DEFAULT_SEGMENT); }
uint32_t MeGetBus() { return Location(LocationPart::Bus, DEFAULT_BUS); }
uint32_t MeGetDevice() { return Location(LocationPart::Device, DEFAULT_DEVICE); }

uint64_t MeRegisterAddress(uint32_t function, uint32_t reg) {
  const uint32_t segment = MeGetSegment();
  const uint32_t low = (MeGetBus() & 0xFF) << 20 | (MeGetDevice() & 0x1F) << 15 | function << 12 | reg;
  if (segment == 0) return low;
  return uint64_t{MeGetSegment() & 0xFFFF} << 32 | low;
}

uint16_t MeReadVendorId() { return PciRead16(MeRegisterAddress(FIRST_INTERFACE, REG_VENDOR_ID)); }
uint32_t MeReadStatus1() { return PciRead32(MeRegisterAddress(FIRST_INTERFACE, REG_STATUS1)); }
uint32_t MeReadSecondStatus1() { return PciRead32(MeRegisterAddress(SECOND_INTERFACE, REG_STATUS1)); }
uint32_t MeReadStatus3() { return PciRead32(MeRegisterAddress(FIRST_INTERFACE, REG_STATUS3)); }

uint32_t MeStatusFromHob(uint32_t reg) {
  EFI_HOB_GUID_TYPE *hob = FindGuidHob(ME_STATUS_HOB_GUID);
  if (hob == nullptr) return 0;
  for (uint32_t i = 0; i < sizeof ME_STATUS_REGISTERS / sizeof ME_STATUS_REGISTERS[0]; ++i) {
    if (ME_STATUS_REGISTERS[i] != reg) continue;
    const uint32_t offset = ME_STATUS_HOB_FIRST_REGISTER + 4 * i;
    // A HOB too short to hold the register has no copy of it.
    if (GuidHobDataSize(hob) < offset + 4) return 0;
    return ReadField32(GuidHobData(hob), offset);
  }
  return 0;
}

EFI_STATUS MeGetStatus3Field(uint8_t *field) {
  if (field == nullptr) return EFI_INVALID_PARAMETER;
  uint32_t v = MeReadStatus3();
  if (v == ME_REGISTER_UNREADABLE) {
    const uint32_t saved = MeStatusFromHob(REG_STATUS3);
    if (saved != 0) v = saved;
  }
  if (v == ME_REGISTER_UNREADABLE) return EFI_DEVICE_ERROR;
  *field = static_cast<uint8_t>((v >> STATUS3_FIELD_SHIFT) & STATUS3_FIELD_MASK);
  return EFI_SUCCESS;
}

BOOLEAN MeStatus3FieldIsZero() {
  uint8_t field = 0xFF;
  return !EFI_ERROR(MeGetStatus3Field(&field)) && field == 0 ? TRUE : FALSE;
}

EFI_STATUS MeGetOperatingMode(uint32_t *mode) {
  if (mode == nullptr) return EFI_INVALID_PARAMETER;
  if (MeReadVendorId() != ME_VENDOR_ID_INTEL) return EFI_DEVICE_ERROR;
  const uint32_t v = MeReadStatus1();
  if (v == ME_REGISTER_UNREADABLE) return EFI_DEVICE_ERROR;
  if (MeStatus1::State(v) == MeStatus1::STATE_FORCES_MODE_F) {
    *mode = 0x0F;
  } else {
    *mode = OPERATING_MODE_BY_FIELD[(v >> MeStatus1::MODE_SHIFT) & MeStatus1::MODE_MASK];
  }
  return EFI_SUCCESS;
}

BOOLEAN MeStatus1StateIsTwo() {
  const uint32_t v = MeReadStatus1();
  return v == ME_REGISTER_UNREADABLE || MeStatus1::State(v) == MeStatus1::STATE_TWO ? TRUE : FALSE;
}
