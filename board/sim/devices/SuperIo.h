// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board's super I/O chip on the LPC bus, configured through the index/data pair
// at 0x2E/0x2F with the Plug and Play ISA register layout: 0x07 selects a logical
// device, 0x30 activates it, 0x60/0x61 hold its I/O base. Configuration mode is
// locked behind an entry key (0xA5 twice to the index port) and left with 0xAA.
#pragma once

#include <array>
#include <cstdint>

#include "Machine.h"
#include "devices/LpcBridge.h"

namespace sim {

struct SuperIoFaults {
  // No super I/O fitted: the ports float.
  bool absent = false;
};

class SuperIo : public PortDevice {
 public:
  static constexpr uint16_t INDEX_PORT = 0x2E;
  static constexpr uint16_t DATA_PORT = 0x2F;
  static constexpr uint8_t ENTRY_KEY = 0xA5;
  static constexpr uint8_t EXIT_KEY = 0xAA;
  static constexpr uint8_t LDN = 0x07;
  static constexpr uint8_t CHIP_ID_HIGH = 0x20;
  static constexpr uint8_t CHIP_ID_LOW = 0x21;
  static constexpr uint8_t ACTIVATE = 0x30;
  static constexpr uint8_t BASE_HIGH = 0x60;
  static constexpr uint8_t BASE_LOW = 0x61;
  static constexpr uint8_t SERIAL_A = 2;  // logical device of the first UART
  static constexpr unsigned LOGICAL_DEVICES = 16;

  SuperIo(Machine &machine, const LpcBridge &lpc, uint16_t chipId = 0xC562);

  // ---- bus face ---------------------------------------------------------------
  uint32_t PortRead(uint16_t port, unsigned width) override;
  void PortWrite(uint16_t port, unsigned width, uint32_t value) override;

  // ---- backdoor ---------------------------------------------------------------
  bool InConfigMode() const { return configMode_; }
  uint8_t Register(uint8_t ldn, uint8_t reg) const;
  // As a strap or an earlier firmware stage would have left it.
  void SetRegister(uint8_t ldn, uint8_t reg, uint8_t value);
  bool LogicalDeviceActive(uint8_t ldn) const { return (Register(ldn, ACTIVATE) & 1) != 0; }
  uint16_t LogicalDeviceBase(uint8_t ldn) const {
    return static_cast<uint16_t>(Register(ldn, BASE_HIGH) << 8 | Register(ldn, BASE_LOW));
  }
  bool SerialActive() const { return LogicalDeviceActive(SERIAL_A); }
  uint16_t SerialBase() const { return LogicalDeviceBase(SERIAL_A); }
  // Whether the first UART answers at this base.
  bool SerialDecodes(uint16_t base) const { return !faults_.absent && SerialActive() && SerialBase() == base; }

  SuperIoFaults &faults() {
    machine_.ForgetSteadyRead();
    return faults_;
  }

  // LRESET# follows PLTRST#: every reset returns the chip to its power-on state
  // (out of configuration mode, every logical device inactive at base 0).
  void Reset(BootEnd kind);

 private:
  bool Answers(uint16_t port) const { return !faults_.absent && lpc_.ForwardsToLpc(port); }
  uint8_t &Slot(uint8_t reg);

  Machine &machine_;
  const LpcBridge &lpc_;
  uint16_t chipId_;
  bool configMode_ = false;
  unsigned keyBytes_ = 0;
  uint8_t index_ = 0;
  std::array<uint8_t, 0x30> global_{};
  std::array<std::array<uint8_t, 0x100>, LOGICAL_DEVICES> device_{};
  // The logical devices written since the last reset, a bit each: a reset (each
  // boot's) clears those only.
  uint32_t written_ = 0;
  SuperIoFaults faults_;
};

}  // namespace sim
