// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "serial/PciConfig.h"

#include "Arch.h"
#include "serial/PciConfigRegs.h"

namespace {

uint32_t ConfigAddressValue(uint32_t address) {
  const uint32_t bus = (address >> PCI_ADDRESS_BUS_SHIFT) & PCI_BUS_MASK;
  const uint32_t device = (address >> PCI_ADDRESS_DEVICE_SHIFT) & PCI_DEVICE_MASK;
  const uint32_t function = (address >> PCI_ADDRESS_FUNCTION_SHIFT) & PCI_FUNCTION_MASK;
  return PciConfigRegs::ENABLE | bus << PciConfigRegs::BUS_SHIFT | device << PciConfigRegs::DEVICE_SHIFT |
         function << PciConfigRegs::FUNCTION_SHIFT | (address & PciConfigRegs::REGISTER_DWORD_MASK);
}

uint16_t WordPort(uint32_t address) {
  return static_cast<uint16_t>(PciConfigRegs::CONFIG_DATA + (address & PciConfigRegs::WORD_LANE_MASK));
}

// One configuration cycle with CONFIG_ADDRESS and the interrupt flag saved around it.
class ConfigCycle {
 public:
  explicit ConfigCycle(uint32_t address)
      : interrupts_(Arch::SaveAndDisableInterrupts()), saved_(Arch::IoRead32(PciConfigRegs::CONFIG_ADDRESS)) {
    Arch::IoWrite32(PciConfigRegs::CONFIG_ADDRESS, ConfigAddressValue(address));
  }
  ~ConfigCycle() {
    Arch::IoWrite32(PciConfigRegs::CONFIG_ADDRESS, saved_);
    Arch::SetInterruptState(interrupts_);
  }
  ConfigCycle(const ConfigCycle &) = delete;
  ConfigCycle &operator=(const ConfigCycle &) = delete;

 private:
  bool interrupts_;
  uint32_t saved_;
};

}  // namespace

uint16_t PciConfigRead16(uint32_t address) {
  ConfigCycle cycle(address);
  return Arch::IoRead16(WordPort(address));
}

uint32_t PciConfigRead32(uint32_t address) {
  ConfigCycle cycle(address);
  return Arch::IoRead32(PciConfigRegs::CONFIG_DATA);
}

void PciConfigWrite16(uint32_t address, uint16_t value) {
  ConfigCycle cycle(address);
  Arch::IoWrite16(WordPort(address), value);
}

void PciConfigWrite32(uint32_t address, uint32_t value) {
  ConfigCycle cycle(address);
  Arch::IoWrite32(PciConfigRegs::CONFIG_DATA, value);
}
