// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PCH's SPI flash controller (bus 0, device 31, function 5) and the flash parts
// behind it. Its memory-mapped registers sit at BAR0; the flash descriptor, which
// the parts carry at the start of the first part, is read through the descriptor
// observability window: FDOC (BAR + 0xB4) selects a section and a dword in it,
// FDOD (BAR + 0xB8) returns that dword.
//
// The board's early firmware programs BAR0 and memory decoding before this module
// runs, on every boot; the model starts each boot in that state. The BAR is decoded
// at the address the board configuration gives; firmware writes to it are ignored.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "Machine.h"
#include "devices/PciConfigHost.h"

namespace sim {

// How the controller departs from a sound one. A new board starts clean.
struct SpiFlashFaults {
  // Early firmware left BAR0 at 0 with memory decoding off: the registers answer
  // nowhere and every read of them floats high.
  bool barUnprogrammed = false;
  // The first part carries no descriptor (an erased or foreign image): the
  // controller reports it invalid and every descriptor dword reads as erased flash.
  bool noDescriptor = false;
};

struct SpiFlashConfig {
  // Sizes in bytes of the one or two parts on the board; each is 512 KiB times a
  // power of two up to 2^15, as the descriptor's density codes can express.
  std::vector<uint32_t> partSizes = {32u << 20};
  uint32_t bar = 0xFE010000;
};

class SpiFlashController : public PciConfigSpace, public MmioDevice {
 public:
  static constexpr uint8_t BUS = 0, DEVICE = 31, FUNCTION = 5;
  static constexpr uint8_t BAR0 = 0x10;
  static constexpr uint32_t MMIO_SIZE = 0x1000;

  // Memory-mapped registers, offsets from BAR0.
  static constexpr uint32_t HSFSTS = 0x04;  // hardware sequencing status; bit 14 FDV
  static constexpr uint32_t HSFSTS_FDV = 1u << 14;
  static constexpr uint32_t FDOC = 0xB4;  // bits 14:12 FDSS section, 11:2 FDSI dword index
  static constexpr uint32_t FDOC_WRITABLE = 0x7FFC;
  static constexpr uint32_t FDOD = 0xB8;

  // Descriptor sections as FDSS selects them.
  static constexpr uint32_t SECTION_MAP = 0;        // dword 0 FLVALSIG, 1 FLMAP0, 2 FLMAP1, 3 FLMAP2
  static constexpr uint32_t SECTION_COMPONENT = 1;  // dword 0 FLCOMP
  static constexpr uint32_t SECTION_REGION = 2;
  static constexpr uint32_t FLVALSIG = 0x0FF0A55A;

  SpiFlashController(Machine &machine, PciConfigHost &host, const SpiFlashConfig &config);

  // ---- bus faces --------------------------------------------------------------
  uint32_t ConfigRead(uint8_t offset, unsigned width) override;
  void ConfigWrite(uint8_t offset, unsigned width, uint32_t value) override;
  uint32_t MmioRead(uint32_t address, unsigned width) override;
  void MmioWrite(uint32_t address, unsigned width, uint32_t value) override;

  // ---- backdoor ---------------------------------------------------------------
  // Rewrites the descriptor for one or two parts of these sizes (the component
  // count in FLMAP0 and the densities in FLCOMP). Throws std::invalid_argument for
  // a count other than 1 or 2 or a size no density code expresses.
  void SetFlashParts(const std::vector<uint32_t> &sizes);
  const std::vector<uint32_t> &PartSizes() const { return parts_; }
  // One dword of the descriptor, for a test that needs a descriptor no sound part
  // list gives (a count field of 2 or 3, say).
  void SetDescriptorDword(uint32_t section, uint32_t index, uint32_t value) { descriptor_[{section, index}] = value; }
  uint32_t DescriptorDword(uint32_t section, uint32_t index) const;
  uint32_t Bar() const { return faults_.barUnprogrammed ? 0 : bar_; }
  uint32_t Fdoc() const { return fdoc_; }

  SpiFlashFaults &faults() { return faults_; }

  // Early firmware runs again after every reset and leaves the controller as at
  // power-on: BAR0 programmed, FDOC cleared. The flash keeps its descriptor.
  void Reset(BootEnd kind);

 private:
  void PowerOn();
  bool Decoding() const;

  uint32_t bar_;
  std::vector<uint32_t> parts_;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> descriptor_;  // (section, dword) -> value; absent reads erased
  uint32_t fdoc_ = 0;
  SpiFlashFaults faults_;
};

}  // namespace sim
