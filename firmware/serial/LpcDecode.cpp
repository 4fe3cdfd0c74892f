// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "serial/LpcDecode.h"

#include "Arch.h"
#include "serial/LpcRegs.h"
#include "serial/PciConfig.h"

namespace {

// Range codes: the index of a base in its table is the code the bridge takes. The
// COM list has ten entries, but the field is three bits wide: 0x2F0 and 0x2E0 (codes
// 8 and 9) cannot be decoded, and writing them would set the reserved bit above the
// field while the port went on decoding 0x3F8 or 0x2F8.
constexpr uint16_t COM_RANGE_BASES[] = {0x3F8, 0x2F8, 0x220, 0x228, 0x238, 0x2E8, 0x338, 0x3E8, 0x2F0, 0x2E0};
constexpr uint16_t COM_RANGE_CODE_LIMIT = (LpcRegs::IOD_COMA_MASK >> LpcRegs::IOD_COMA_SHIFT) + 1;
static_assert(COM_RANGE_CODE_LIMIT == (LpcRegs::IOD_COMB_MASK >> LpcRegs::IOD_COMB_SHIFT) + 1);
constexpr uint16_t PARALLEL_RANGE_BASES[] = {0x378, 0x278, 0x3BC};
constexpr uint16_t FLOPPY_RANGE_BASES[] = {0x3F0, 0x370};

template <typename T, uint16_t N>
constexpr uint16_t CountOf(const T (&)[N]) {
  return N;
}

// The fixed pairs a type-0xFF request can name, and the game ports.
constexpr uint16_t SUPERIO_ALT_BASE = 0x4E;
constexpr uint16_t MICROCONTROLLER_BASE = 0x62;
constexpr uint16_t GAME_LOW_BASE = 0x200;
constexpr uint16_t GAME_HIGH_BASE = 0x208;

// A read-modify-write of one 16-bit decode register: (value AND AndMask) OR OrValue.
struct RegisterChange {
  uint16_t AndMask = 0xFFFF;
  uint16_t OrValue = 0;
  void Set(uint16_t bits) { OrValue = static_cast<uint16_t>(OrValue | bits); }
  void Clear(uint16_t bits) { AndMask = static_cast<uint16_t>(AndMask & ~bits); }
  void SetField(uint16_t field, uint16_t value) {
    Clear(field);
    Set(value);
  }
  uint16_t Apply(uint16_t value) const { return static_cast<uint16_t>((value & AndMask) | OrValue); }
};

bool LookUpRangeCode(const uint16_t *bases, uint16_t count, uint16_t base, uint16_t *code) {
  for (uint16_t i = 0; i < count; ++i) {
    if (bases[i] == base) {
      *code = i;
      return true;
    }
  }
  return false;
}

void ApplyToRegister(uint32_t pciOffset, uint32_t mirror, const RegisterChange &change) {
  const uint16_t value = change.Apply(PciConfigRead16(LpcRegs::PciRegister(pciOffset)));
  PciConfigWrite16(LpcRegs::PciRegister(pciOffset), value);
  Arch::MmioWrite16(mirror, value);
}

}  // namespace

EFI_STATUS LpcIoDecodeSet(uint16_t base, uint8_t unit, uint32_t device) {
  if ((Arch::MmioRead32(LpcRegs::PCR_DMI_DECODE_VETO) & LpcRegs::DECODE_VETO) != 0) return EFI_UNSUPPORTED;

  RegisterChange decode;
  RegisterChange enables;
  uint16_t code = 0;
  const uint8_t type = static_cast<uint8_t>(device & LPC_DEVICE_TYPE_MASK);

  if (type == LPC_DEVICE_FLOPPY) {
    if (base == 0) {
      enables.Clear(LpcRegs::IOE_FDE);
    } else {
      if (!LookUpRangeCode(FLOPPY_RANGE_BASES, CountOf(FLOPPY_RANGE_BASES), base, &code)) return EFI_UNSUPPORTED;
      decode.SetField(LpcRegs::IOD_FDD_MASK, static_cast<uint16_t>(code << LpcRegs::IOD_FDD_SHIFT));
      enables.Set(LpcRegs::IOE_FDE);
    }
  } else if (type >= LPC_DEVICE_KEYBOARD_FIRST && type <= LPC_DEVICE_KEYBOARD_LAST) {
    if (base == 0) {
      enables.Clear(LpcRegs::IOE_KE);
    } else {
      enables.Set(LpcRegs::IOE_KE);
    }
  } else if (type == LPC_DEVICE_SERIAL) {
    const bool comB = unit != 0;
    const uint16_t enable = comB ? LpcRegs::IOE_CBE : LpcRegs::IOE_CAE;
    if (base == 0) {
      enables.Clear(enable);
    } else {
      if (!LookUpRangeCode(COM_RANGE_BASES, CountOf(COM_RANGE_BASES), base, &code)) return EFI_UNSUPPORTED;
      if (code >= COM_RANGE_CODE_LIMIT) return EFI_UNSUPPORTED;
      if (comB) {
        decode.SetField(LpcRegs::IOD_COMB_MASK, static_cast<uint16_t>(code << LpcRegs::IOD_COMB_SHIFT));
      } else {
        decode.SetField(LpcRegs::IOD_COMA_MASK, static_cast<uint16_t>(code << LpcRegs::IOD_COMA_SHIFT));
      }
      enables.Set(enable);
    }
  } else if (type == LPC_DEVICE_PARALLEL) {
    if (base == 0) {
      enables.Clear(LpcRegs::IOE_PPE);
    } else {
      if (!LookUpRangeCode(PARALLEL_RANGE_BASES, CountOf(PARALLEL_RANGE_BASES), base, &code)) return EFI_UNSUPPORTED;
      decode.SetField(LpcRegs::IOD_LPT_MASK, static_cast<uint16_t>(code << LpcRegs::IOD_LPT_SHIFT));
      enables.Set(LpcRegs::IOE_PPE);
    }
  } else if (type == LPC_DEVICE_GAME) {
    if (base == 0) {
      enables.Clear(LpcRegs::IOE_LGE | LpcRegs::IOE_HGE);
    } else if (base == GAME_LOW_BASE) {
      enables.Set(LpcRegs::IOE_LGE);
    } else if (base == GAME_HIGH_BASE) {
      enables.Set(LpcRegs::IOE_HGE);
    } else {
      return EFI_UNSUPPORTED;
    }
  } else if (type == LPC_DEVICE_OTHER) {
    if (base == 0) return EFI_UNSUPPORTED;
    if (base == SuperIoRegs::INDEX_PORT) {
      enables.Set(LpcRegs::IOE_SE);
    } else if (base == SUPERIO_ALT_BASE) {
      enables.Set(LpcRegs::IOE_ME2);
    } else if (base == MICROCONTROLLER_BASE) {
      enables.Set(LpcRegs::IOE_MC1);
    } else {
      // A range outside the fixed decodes; the registers below are then only
      // rewritten with their own values.
      (void)LpcGenericRangeSet(base, static_cast<uint16_t>(unit | (device & LPC_INSTANCE_MASK)));
    }
  } else {
    return EFI_UNSUPPORTED;
  }

  ApplyToRegister(LpcRegs::IOD, LpcRegs::PCR_DMI_LPCIOD, decode);

  const uint32_t instance = (device & LPC_INSTANCE_MASK) >> LPC_INSTANCE_SHIFT;
  if (instance == 0) {
    ApplyToRegister(LpcRegs::IOE, LpcRegs::PCR_DMI_LPCIOE, enables);
  } else if (instance == 1) {
    ApplyToRegister(LpcRegs::INSTANCE1, LpcRegs::PCR_DMI_INSTANCE1, enables);
  } else {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS LpcGenericRangeSet(uint16_t base, uint16_t lengthAndInstance) {
  uint32_t length = lengthAndInstance & LPC_GENERIC_LENGTH_MASK;
  if (length == 0) return EFI_INVALID_PARAMETER;
  if (length < LpcRegs::LGIR_MIN_BLOCK) length = LpcRegs::LGIR_MIN_BLOCK;

  uint32_t firstRegister;
  uint32_t firstMirror;
  uint32_t ranges;
  const uint32_t instance = (lengthAndInstance & LPC_INSTANCE_MASK) >> LPC_INSTANCE_SHIFT;
  if (instance == 0) {
    firstRegister = LpcRegs::LGIR1;
    firstMirror = LpcRegs::PCR_DMI_LPCLGIR1;
    ranges = LpcRegs::LGIR_COUNT;
  } else if (instance == 1) {
    firstRegister = LpcRegs::INSTANCE1;
    firstMirror = LpcRegs::PCR_DMI_INSTANCE1;
    ranges = 1;
  } else {
    return EFI_UNSUPPORTED;
  }

  uint32_t chosen = ranges;
  for (uint32_t i = 0; i < ranges; ++i) {
    const uint32_t current = PciConfigRead32(LpcRegs::PciRegister(firstRegister + i * LpcRegs::LGIR_STRIDE));
    const bool free = (current & LpcRegs::LGIR_LDE) == 0;
    const bool sameBase = (current & LpcRegs::LGIR_ADDRESS_MASK) == (base & LpcRegs::LGIR_ADDRESS_MASK);
    if (free || sameBase) {
      chosen = i;
      break;
    }
  }
  if (chosen == ranges) return EFI_OUT_OF_RESOURCES;

  uint32_t block = LpcRegs::LGIR_MIN_BLOCK;
  while (block < length) block <<= 1;
  const uint32_t mask = block - 1;
  const uint32_t value =
      (base & ~mask) | ((mask & LpcRegs::LGIR_MASK_FIELD) << LpcRegs::LGIR_MASK_SHIFT) | LpcRegs::LGIR_LDE;

  PciConfigWrite32(LpcRegs::PciRegister(firstRegister + chosen * LpcRegs::LGIR_STRIDE), value);
  Arch::MmioWrite32(firstMirror + chosen * LpcRegs::LGIR_STRIDE, value);
  return EFI_SUCCESS;
}
