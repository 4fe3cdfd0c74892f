// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "devices/SpiFlashController.h"

#include <stdexcept>

namespace sim {

namespace {

// Models the flash controller as two register faces over one state: a configuration space that
// firmware can read but not change, and a memory window at BAR0. Reads of the flash descriptor go
// in two steps: a write to FDOC stores a section and dword index in fdoc_, then a read of FDOD
// looks that pair up in descriptor_. Both steps need the window to be decoding. A reset rebuilds
// the configuration space and clears fdoc_, while the descriptor, part list and faults stay.
constexpr uint8_t VENDOR_ID = 0x00, DEVICE_ID = 0x02, COMMAND = 0x04, CLASS_CODE = 0x09;
constexpr uint16_t COMMAND_MEMORY_SPACE = 1u << 1;
constexpr uint16_t SPI_DEVICE_ID = 0xA1A4;
constexpr uint32_t SERIAL_BUS_CLASS = 0x0C8000;  // serial bus controller, other
constexpr uint32_t ERASED = 0xFFFFFFFFu;

// FLMAP0: component base 7:0 (address >> 4), component count 9:8 (parts - 1),
// region base 23:16, region count 26:24.
constexpr uint32_t FLMAP0_COMPONENT_BASE = 0x03;
constexpr uint32_t FLMAP0_REGION_BASE = 0x04u << 16;
constexpr uint32_t FLMAP0_REGION_COUNT = 5u << 24;
constexpr uint32_t FLMAP0_NC_SHIFT = 8;
// FLCOMP: density of part 1 in 3:0, of part 2 in 7:4 (512 KiB << code); the clock
// fields above are those of a part read at its lowest frequencies.
constexpr uint32_t FLCOMP_CLOCK_FIELDS = 1u << 27 | 1u << 24 | 1u << 21 | 1u << 17;
constexpr uint32_t DENSITY_UNIT = 512u << 10;
constexpr uint32_t DENSITY_CODE_MAX = 15;

// Tries each code until 512 KiB << code equals the size, so 32 MiB gives 6. The shift is done in
// 64 bits because code 13 already reaches 2^32; in 32 bits it would wrap to 0 and accept a size of
// 0.
uint32_t DensityCode(uint32_t size) {
  for (uint32_t code = 0; code <= DENSITY_CODE_MAX; ++code)
    if (uint64_t{DENSITY_UNIT} << code == size) return code;
  throw std::invalid_argument("flash part size is not 512 KiB times a power of two");
}

// Replaces only the bytes an access covers: width 1 at offset 0xB5 gives shift 8 and mask 0xFF00.
// Width 4 has its own case because shifting a 32-bit value by 32 is undefined.
uint32_t Merge(uint32_t old, uint32_t address, unsigned width, uint32_t value) {
  const unsigned shift = 8 * (address & 3);
  const uint32_t mask = (width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1) << shift;
  return (old & ~mask) | ((value << shift) & mask);
}

}  // namespace

SpiFlashController::SpiFlashController(Machine &machine, PciConfigHost &host, const SpiFlashConfig &config)
    : bar_(config.bar & ~(MMIO_SIZE - 1)) {
  // Throws on a bad part list, so it runs before the host and machine are given a pointer to this
  // object.
  SetFlashParts(config.partSizes);
  PowerOn();
  host.Attach(BUS, DEVICE, FUNCTION, this);
  machine.ClaimMmio(bar_, MMIO_SIZE, this);
}

void SpiFlashController::PowerOn() {
  bytes_.fill(0);
  writable_.fill(0);
  Set(VENDOR_ID, 2, 0x8086);
  Set(DEVICE_ID, 2, SPI_DEVICE_ID);
  Set(CLASS_CODE, 3, SERIAL_BUS_CLASS);
  Set(BAR0, 4, bar_);
  Set(COMMAND, 2, COMMAND_MEMORY_SPACE);
  fdoc_ = 0;
}

void SpiFlashController::Reset(BootEnd /*kind*/) { PowerOn(); }

uint32_t SpiFlashController::ConfigRead(uint8_t offset, unsigned width) {
  uint32_t v = Get(offset, width);
  if (!faults_.barUnprogrammed) return v;
  // Early firmware that skipped the controller leaves BAR0 and the command register
  // at their reset value, 0.
  for (unsigned i = 0; i < width; ++i) {
    const unsigned at = offset + i;
    // Works byte by byte, so a dword read at 0x04 loses the two command bytes but keeps the two
    // above them.
    if ((at >= COMMAND && at < COMMAND + 2) || (at >= BAR0 && at < BAR0 + 4u)) v &= ~(0xFFu << (8 * i));
  }
  return v;
}

// BAR0 and the command register keep what early firmware put there.
void SpiFlashController::ConfigWrite(uint8_t, unsigned, uint32_t) {}

bool SpiFlashController::Decoding() const {
  return !faults_.barUnprogrammed && (Get(COMMAND, 2) & COMMAND_MEMORY_SPACE) != 0;
}

void SpiFlashController::SetFlashParts(const std::vector<uint32_t> &sizes) {
  if (sizes.empty() || sizes.size() > 2) throw std::invalid_argument("the board carries one or two flash parts");
  // Both density codes are worked out before any member changes, so a rejected size leaves the
  // previous parts and descriptor intact.
  uint32_t flcomp = FLCOMP_CLOCK_FIELDS | DensityCode(sizes[0]);
  if (sizes.size() == 2) flcomp |= DensityCode(sizes[1]) << 4;
  parts_ = sizes;
  descriptor_[{SECTION_MAP, 0}] = FLVALSIG;
  // The count field holds parts minus one: one part gives 0x05040003, two give 0x05040103.
  descriptor_[{SECTION_MAP, 1}] = FLMAP0_COMPONENT_BASE | static_cast<uint32_t>(sizes.size() - 1) << FLMAP0_NC_SHIFT |
                                  FLMAP0_REGION_BASE | FLMAP0_REGION_COUNT;
  descriptor_[{SECTION_COMPONENT, 0}] = flcomp;
}

uint32_t SpiFlashController::DescriptorDword(uint32_t section, uint32_t index) const {
  if (faults_.noDescriptor) return ERASED;
  auto it = descriptor_.find({section, index});
  return it == descriptor_.end() ? ERASED : it->second;
}

uint32_t SpiFlashController::MmioRead(uint32_t address, unsigned /*width*/) {
  if (!Decoding()) return ERASED;
  const uint32_t offset = address - bar_;
  uint32_t v = 0;
  switch (offset & ~3u) {
    case HSFSTS:
      v = faults_.noDescriptor ? 0 : HSFSTS_FDV;
      break;
    case FDOC:
      v = fdoc_;
      break;
    case FDOD:
      // FDOC 0x0004 selects section 0, dword 1 (FLMAP0); 0x1000 selects section 1, dword 0
      // (FLCOMP).
      v = DescriptorDword((fdoc_ >> 12) & 0x7, (fdoc_ >> 2) & 0x3FF);
      break;
    default:
      break;
  }
  return v >> (8 * (offset & 3));
}

void SpiFlashController::MmioWrite(uint32_t address, unsigned width, uint32_t value) {
  if (!Decoding()) return;
  const uint32_t offset = address - bar_;
  if ((offset & ~3u) == FDOC) fdoc_ = Merge(fdoc_, offset, width, value) & FDOC_WRITABLE;
}

}  // namespace sim
