// SPDX-License-Identifier: BSD-2-Clause-Patent
// The chipset's ACPI power-management I/O block at 0x500 (128 ports): the PM1 event
// block (PM1_STS at +0, its bits cleared by writing 1; PM1_EN at +2), PM1_CNT at +4,
// the 24-bit PM timer at +8 (3.579545 MHz from the virtual clock), and the further
// registers of the block, which are kept as written. Events are latched into
// PM1_STS by the backdoor, as the power button or the RTC would set them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Machine.h"

namespace sim {

struct AcpiPmIoFaults {
  // Status bits whose source stays asserted (a stuck power button): writing 1
  // does not clear them.
  uint16_t pm1StatusStuck = 0;
};

struct PortWriteRecord {
  uint16_t port;
  uint8_t width;  // bytes
  uint32_t value;
};

class AcpiPmIo : public PortDevice {
 public:
  static constexpr uint16_t BASE = 0x500;
  static constexpr uint32_t SIZE = 0x80;
  static constexpr uint16_t PM1_STS = 0x00;
  static constexpr uint16_t PM1_EN = 0x02;
  static constexpr uint16_t PM1_CNT = 0x04;
  static constexpr uint16_t PM1_TMR = 0x08;

  static constexpr uint16_t PM1_STS_TMROF = 1u << 0;
  static constexpr uint16_t PM1_STS_PWRBTN = 1u << 8;
  static constexpr uint16_t PM1_STS_RTC = 1u << 10;
  static constexpr uint16_t PM1_STS_WAK = 1u << 15;

  static constexpr uint64_t PM_TIMER_HZ = 3579545;

  explicit AcpiPmIo(Machine &machine);
  ~AcpiPmIo() override;
  AcpiPmIo(const AcpiPmIo &) = delete;
  AcpiPmIo &operator=(const AcpiPmIo &) = delete;

  // ---- bus face ---------------------------------------------------------------
  uint32_t PortRead(uint16_t port, unsigned width) override;
  void PortWrite(uint16_t port, unsigned width, uint32_t value) override;

  // ---- backdoor ---------------------------------------------------------------
  // Every write to the block, in order, as the firmware made it.
  const std::vector<PortWriteRecord> &Writes() const { return writes_; }
  void ClearWrites() {
    writes_.clear();
    firstWriteThisBoot_ = 0;
  }
  // Index in Writes() of the first write since the last reset.
  size_t FirstWriteThisBoot() const { return firstWriteThisBoot_; }
  uint16_t Pm1Status() const { return Read16(PM1_STS); }
  uint16_t Pm1Enable() const { return Read16(PM1_EN); }
  // A register of the block by offset from 0x500, as stored.
  uint32_t Register32(uint16_t offset) const;
  void SetRegister32(uint16_t offset, uint32_t value);
  // An event sets its status bit.
  void LatchStatus(uint16_t bits);

  AcpiPmIoFaults &faults() { return faults_; }

  // PLTRST# returns the block to its reset values; the PM1 status bits live in the
  // resume well and survive a platform reset (so does the record of writes, which
  // is the observer's).
  void Reset(BootEnd kind);

 private:
  uint16_t Read16(uint16_t offset) const { return static_cast<uint16_t>(regs_[offset] | (regs_[offset + 1] << 8)); }
  uint8_t ReadByte(uint16_t offset) const;
  void WriteByte(uint16_t offset, uint8_t value);

  Machine &machine_;
  std::array<uint8_t, SIZE> regs_{};
  std::vector<PortWriteRecord> writes_;
  AcpiPmIoFaults faults_;
  size_t firstWriteThisBoot_ = 0;
};

}  // namespace sim
