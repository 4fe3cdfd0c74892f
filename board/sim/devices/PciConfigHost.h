// SPDX-License-Identifier: BSD-2-Clause-Patent
// PCI configuration mechanism 1: the 32-bit address register at 0xCF8 and the data
// window at 0xCFC..0xCFF, routed to the function models by bus, device and function.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Machine.h"

namespace sim {

// The configuration face of one PCI function. Offsets are within the function's
// 256-byte space; the host never hands over an access that crosses a dword.
class PciFunction {
 public:
  virtual ~PciFunction() = default;
  virtual uint32_t ConfigRead(uint8_t offset, unsigned width) = 0;
  virtual void ConfigWrite(uint8_t offset, unsigned width, uint32_t value) = 0;
};

// A configuration space as a byte array with a per-byte write mask: most models
// need no more than that. Registers are little-endian, as on the bus.
class PciConfigSpace : public PciFunction {
 public:
  uint32_t ConfigRead(uint8_t offset, unsigned width) override;
  void ConfigWrite(uint8_t offset, unsigned width, uint32_t value) override;

  // Device-side access, ignoring the write mask.
  uint32_t Get(uint8_t offset, unsigned width) const;
  void Set(uint8_t offset, unsigned width, uint32_t value);
  void SetWritable(uint8_t offset, unsigned width);

 protected:
  std::array<uint8_t, 256> bytes_{};
  std::array<uint8_t, 256> writable_{};
};

// Mechanism 1 at 0xCF8/0xCFC and the PCH's memory-mapped configuration window
// (ECAM at PCIEXBAR) lead to the same function models.
class PciConfigHost : public PortDevice, public MmioDevice {
 public:
  static constexpr uint16_t ADDRESS_PORT = 0xCF8;
  static constexpr uint16_t DATA_PORT = 0xCFC;
  static constexpr uint32_t ENABLE = 1u << 31;

  explicit PciConfigHost(Machine &machine);
  ~PciConfigHost() override;
  PciConfigHost(const PciConfigHost &) = delete;
  PciConfigHost &operator=(const PciConfigHost &) = delete;

  // ---- set-up -----------------------------------------------------------------
  // `name`: how the boot figures name the function (its class name when not given).
  void Attach(uint8_t bus, uint8_t device, uint8_t function, PciFunction *model, std::string name = {});

  // ---- bus face ---------------------------------------------------------------
  uint32_t PortRead(uint16_t port, unsigned width) override;
  void PortWrite(uint16_t port, unsigned width, uint32_t value) override;
  uint32_t MmioRead(uint32_t address, unsigned width) override;
  void MmioWrite(uint32_t address, unsigned width, uint32_t value) override;

  // ---- backdoor ---------------------------------------------------------------
  uint32_t AddressRegister() const { return address_; }
  uint32_t ConfigCycles() const { return cycles_; }  // mechanism 1 and ECAM accesses

  // The address register is in the PCH's core well and clears on every reset.
  void Reset(BootEnd kind);

 private:
  // A function and its entry in the machine's figures.
  struct Route {
    PciFunction *function = nullptr;
    uint32_t entry = 0;
  };
  const Route &Target();
  // bdf: bus 15:8, device 7:3, function 2:0.
  const Route &Find(uint32_t bdf);
  // Tells the machine which function's register an access reached.
  void Attribute(const Route &route, uint32_t bdf, uint32_t reg);

  Machine &machine_;
  std::vector<std::pair<uint32_t, Route>> functions_;  // sorted by bdf
  // The firmware asks one function many times in a row: the last one looked up.
  uint32_t lastBdf_ = ~0u;
  Route lastRoute_;
  uint32_t address_ = 0;
  uint32_t cycles_ = 0;
};

}  // namespace sim
