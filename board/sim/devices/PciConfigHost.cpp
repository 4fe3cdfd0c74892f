// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "devices/PciConfigHost.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <typeinfo>

#include "SpareVector.h"
#include "memcore/PciAccessTable.h"

namespace sim {

namespace {
uint32_t AllOnes(unsigned width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }
// Bits 30:24 are reserved and bits 1:0 select nothing: the register is dword-only.
constexpr uint32_t ADDRESS_WRITABLE = 0x80FFFFFCu;
constexpr uint32_t REGISTER_LOW_BITS = 0x3u;
std::string HexText(uint32_t v) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}
}  // namespace

uint32_t PciConfigSpace::Get(uint8_t offset, unsigned width) const {
  // Every I/O cycle asks the LPC bridge whether it decodes the port, so this is on
  // the simulator's hottest path: whole-width reads of a register that fits.
  if (width == 1) return bytes_[offset];
  if (width == 2 && offset < 255) return static_cast<uint32_t>(bytes_[offset] | bytes_[offset + 1] << 8);
  if (width == 4 && offset < 253) {
    uint32_t v;
    std::memcpy(&v, &bytes_[offset], sizeof v);
    return v;
  }
  uint32_t v = 0;
  for (unsigned i = 0; i < width && offset + i < 256; ++i) v |= uint32_t{bytes_[offset + i]} << (8 * i);
  return v;
}

void PciConfigSpace::Set(uint8_t offset, unsigned width, uint32_t value) {
  for (unsigned i = 0; i < width && offset + i < 256; ++i) bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void PciConfigSpace::SetWritable(uint8_t offset, unsigned width) {
  for (unsigned i = 0; i < width && offset + i < 256; ++i) writable_[offset + i] = 0xFF;
}

uint32_t PciConfigSpace::ConfigRead(uint8_t offset, unsigned width) { return Get(offset, width); }

void PciConfigSpace::ConfigWrite(uint8_t offset, unsigned width, uint32_t value) {
  for (unsigned i = 0; i < width && offset + i < 256; ++i) {
    uint8_t m = writable_[offset + i];
    uint8_t b = static_cast<uint8_t>(value >> (8 * i));
    bytes_[offset + i] = static_cast<uint8_t>((bytes_[offset + i] & ~m) | (b & m));
  }
}

PciConfigHost::PciConfigHost(Machine &machine) : machine_(machine) {
  TakeSpare<&PciConfigHost::functions_>(functions_);
  // 0xCF9 between them is the reset control register, a different device: only a
  // dword access at 0xCF8 reaches the address register.
  machine.ClaimPorts(ADDRESS_PORT, 1, this);
  machine.ClaimPorts(DATA_PORT, 4, this);
  machine.ClaimMmio(memcore::PCI_EXPRESS_BASE, memcore::PCI_EXPRESS_SIZE, this);
}

namespace {
constexpr auto BDF_BELOW = [](const auto &f, uint32_t bdf) { return f.first < bdf; };
}  // namespace

PciConfigHost::~PciConfigHost() { KeepAsSpare<&PciConfigHost::functions_>(functions_); }

void PciConfigHost::Attach(uint8_t bus, uint8_t device, uint8_t function, PciFunction *model, std::string name) {
  const Route route{model, machine_.FiguresEntry(name.empty() ? ClassName(typeid(*model)) : name)};
  const uint32_t bdf = uint32_t{bus} << 8 | (device & 0x1Fu) << 3 | (function & 0x7u);
  auto it = std::lower_bound(functions_.begin(), functions_.end(), bdf, BDF_BELOW);
  if (it != functions_.end() && it->first == bdf)
    it->second = route;
  else
    functions_.insert(it, {bdf, route});
  lastBdf_ = ~0u;
}

void PciConfigHost::Attribute(const Route &route, uint32_t bdf, uint32_t reg) {
  machine_.AttributeAccess(route.entry, (uint64_t{bdf} << 12) | reg);
}

const PciConfigHost::Route &PciConfigHost::Find(uint32_t bdf) {
  if (bdf != lastBdf_) {
    auto it = std::lower_bound(functions_.begin(), functions_.end(), bdf, BDF_BELOW);
    lastRoute_ = it == functions_.end() || it->first != bdf ? Route{} : it->second;
    lastBdf_ = bdf;
  }
  return lastRoute_;
}

const PciConfigHost::Route &PciConfigHost::Target() {
  static const Route none;
  if ((address_ & ENABLE) == 0) return none;
  return Find((address_ >> 8) & 0xFFFF);
}

// ECAM: bus 27:20, device 19:15, function 14:12, register 11:0 of the window offset.
// The models have no extended space: a present function reads 0 above 0xFF.
uint32_t PciConfigHost::MmioRead(uint32_t address, unsigned width) {
  ++cycles_;
  const uint32_t offset = address - memcore::PCI_EXPRESS_BASE;
  const Route &r = Find((offset >> 12) & 0xFFFF);
  if (r.function == nullptr) return AllOnes(width);
  const uint32_t reg = offset & 0xFFF;
  Attribute(r, offset >> 12, reg);
  return reg < 0x100 ? r.function->ConfigRead(static_cast<uint8_t>(reg), width) & AllOnes(width) : 0;
}

void PciConfigHost::MmioWrite(uint32_t address, unsigned width, uint32_t value) {
  ++cycles_;
  const uint32_t offset = address - memcore::PCI_EXPRESS_BASE;
  const Route &r = Find((offset >> 12) & 0xFFFF);
  const uint32_t reg = offset & 0xFFF;
  if (r.function != nullptr) Attribute(r, offset >> 12, reg);
  if (r.function != nullptr && reg < 0x100) r.function->ConfigWrite(static_cast<uint8_t>(reg), width, value);
}

uint32_t PciConfigHost::PortRead(uint16_t port, unsigned width) {
  if (port == ADDRESS_PORT) return width == 4 ? address_ : AllOnes(width);
  ++cycles_;
  // Without the enable bit the data window is plain I/O that nothing claims; a
  // function that is not there leaves the bus to float. Both read as all ones.
  const Route &r = Target();
  PciFunction *f = r.function;
  if (f == nullptr) return AllOnes(width);
  unsigned lane = port - DATA_PORT;
  uint8_t offset = static_cast<uint8_t>((address_ & 0xFC) + lane);
  Attribute(r, (address_ >> 8) & 0xFFFF, offset);
  if (lane + width <= 4) return f->ConfigRead(offset, width) & AllOnes(width);
  uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) {
    uint32_t b = lane + i < 4 ? f->ConfigRead(static_cast<uint8_t>(offset + i), 1) & 0xFF : 0xFF;
    v |= b << (8 * i);
  }
  return v;
}

void PciConfigHost::PortWrite(uint16_t port, unsigned width, uint32_t value) {
  if (port == ADDRESS_PORT) {
    if (width != 4) return;
    // Bits 1:0 read back 0 whatever is written, so software that sets them has
    // computed a wrong address; the board cannot tell, the simulator says so.
    if ((value & REGISTER_LOW_BITS) != 0)
      machine_.AddViolation("CONFIG_ADDRESS written with bits 1:0 set: " + HexText(value));
    address_ = value & ADDRESS_WRITABLE;
    return;
  }
  ++cycles_;
  const Route &r = Target();
  PciFunction *f = r.function;
  if (f == nullptr) return;
  unsigned lane = port - DATA_PORT;
  uint8_t offset = static_cast<uint8_t>((address_ & 0xFC) + lane);
  Attribute(r, (address_ >> 8) & 0xFFFF, offset);
  if (lane + width <= 4) {
    f->ConfigWrite(offset, width, value);
    return;
  }
  for (unsigned i = 0; i + lane < 4; ++i)
    f->ConfigWrite(static_cast<uint8_t>(offset + i), 1, (value >> (8 * i)) & 0xFF);
}

void PciConfigHost::Reset(BootEnd /*kind*/) { address_ = 0; }

}  // namespace sim
