// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "devices/SuperIo.h"

namespace sim {

// Emulates the chip's index/data port pair as a small state machine: locked, it only counts key
// bytes; unlocked, an index write picks the register that the next data access reaches. Registers
// below 0x30 are shared, the others belong to the logical device chosen by register 0x07. The
// ports respond only while the chip is fitted and the LPC bridge forwards them.
SuperIo::SuperIo(Machine &machine, const LpcBridge &lpc, uint16_t chipId)
    : machine_(machine), lpc_(lpc), chipId_(chipId) {
  machine.ClaimPorts(INDEX_PORT, 2, this);
  Reset(BootEnd::ColdReset);
}

void SuperIo::Reset(BootEnd /*kind*/) {
  machine_.ForgetSteadyRead();
  configMode_ = false;
  keyBytes_ = 0;
  index_ = 0;
  global_.fill(0);
  for (unsigned ldn = 0; ldn < LOGICAL_DEVICES; ++ldn)
    if ((written_ >> ldn & 1) != 0) device_[ldn].fill(0);
  written_ = 0;
}

uint8_t SuperIo::Register(uint8_t ldn, uint8_t reg) const {
  if (reg < global_.size()) return global_[reg];
  return device_[ldn % LOGICAL_DEVICES][reg];
}

void SuperIo::SetRegister(uint8_t ldn, uint8_t reg, uint8_t value) {
  machine_.ForgetSteadyRead();
  if (reg < global_.size()) {
    global_[reg] = value;
  } else {
    device_[ldn % LOGICAL_DEVICES][reg] = value;
    // Marks the device for clearing; without its bit, Reset would leave the value in place.
    written_ |= 1u << (ldn % LOGICAL_DEVICES);
  }
}

uint8_t &SuperIo::Slot(uint8_t reg) {
  if (reg < global_.size()) return global_[reg];
  // The device number is taken modulo 16, so selecting 0x12 reaches logical device 2.
  return device_[global_[LDN] % LOGICAL_DEVICES][reg];
}

uint32_t SuperIo::PortRead(uint16_t port, unsigned /*width*/) {
  // Outside configuration mode the chip ignores its configuration ports.
  if (!Answers(port) || !configMode_) return 0xFF;
  if (port == INDEX_PORT) return index_;
  // The ID comes from chipId_, not the register array: 0xC562 reads as 0xC5 here and 0x62 below.
  if (index_ == CHIP_ID_HIGH) return chipId_ >> 8;
  if (index_ == CHIP_ID_LOW) return chipId_ & 0xFF;
  return Slot(index_);
}

void SuperIo::PortWrite(uint16_t port, unsigned /*width*/, uint32_t value) {
  if (!Answers(port)) return;
  uint8_t v = static_cast<uint8_t>(value);
  if (!configMode_) {
    // The key must arrive as consecutive index-port writes; anything else in
    // between starts it over.
    if (port == INDEX_PORT && v == ENTRY_KEY) {
      if (++keyBytes_ == 2) {
        configMode_ = true;
        keyBytes_ = 0;
      }
    } else {
      keyBytes_ = 0;
    }
    return;
  }
  if (port == INDEX_PORT) {
    if (v == EXIT_KEY) {
      configMode_ = false;
      return;
    }
    index_ = v;
    return;
  }
  if (index_ == CHIP_ID_HIGH || index_ == CHIP_ID_LOW) return;
  if (index_ >= global_.size()) written_ |= 1u << (global_[LDN] % LOGICAL_DEVICES);
  Slot(index_) = v;
}

}  // namespace sim
