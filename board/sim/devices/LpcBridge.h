// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PCH's LPC bridge (bus 0, device 31, function 0) and the region of the PCH
// private register window that mirrors its decode registers.
//
// A legacy I/O cycle from the processor reaches the LPC bus only when both sides
// claim it: the DMI decode registers in the private window route it down to the
// PCH, and the LPC bridge's own decode registers in its configuration space put it
// on the LPC bus. Firmware programs both with the same values; a board whose
// firmware skips either loses every device behind the bridge (super I/O, UART).
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "Machine.h"
#include "devices/PciConfigHost.h"

namespace sim {

// How the bridge departs from a freshly reset chipset. A new board starts clean.
struct LpcBridgeFaults {
  // Bit 23 of the private register 0xFD8820D8: decode programming is vetoed (the
  // register is set by the chipset's own initialisation; firmware cannot clear it).
  bool decodeVeto = false;
  // The DMI mirror registers ignore writes (the window is locked): the bridge's
  // PCI registers take their values but cycles are never routed to LPC.
  bool mirrorsLocked = false;
};

// The identity the bridge reports in its configuration header.
struct LpcBridgeIds {
  uint16_t vendor = 0x8086;
  uint16_t device = 0xA1C1;
};

class LpcBridge : public PciConfigSpace, public MmioDevice {
 public:
  static constexpr uint8_t BUS = 0, DEVICE = 31, FUNCTION = 0;

  // Configuration registers.
  static constexpr uint8_t IOD = 0x80;        // I/O decode ranges, 16 bits
  static constexpr uint8_t IOE = 0x82;        // I/O enables, instance 0, 16 bits
  static constexpr uint8_t LGIR1 = 0x84;      // generic ranges 1..4, 32 bits each
  static constexpr uint8_t INSTANCE1 = 0xA4;  // second instance's enables / generic range, 32 bits

  // The private register window and the DMI port's registers in it.
  static constexpr uint32_t PCR_BASE = 0xFD000000;
  static constexpr uint32_t PCR_SIZE = 16u << 20;
  static constexpr uint32_t PCR_DMI = PCR_BASE + (0x88u << 16);
  static constexpr uint32_t MIRROR_IOD = PCR_DMI + 0x2770;
  static constexpr uint32_t MIRROR_IOE = PCR_DMI + 0x2774;
  static constexpr uint32_t MIRROR_LGIR1 = PCR_DMI + 0x2730;
  static constexpr uint32_t MIRROR_INSTANCE1 = PCR_DMI + 0x27BC;
  static constexpr uint32_t DECODE_VETO = PCR_DMI + 0x20D8;
  static constexpr uint32_t DECODE_VETO_BIT = 1u << 23;

  using Ids = LpcBridgeIds;

  LpcBridge(Machine &machine, PciConfigHost &host, const Ids &ids = Ids{});

  // ---- bus faces --------------------------------------------------------------
  uint32_t MmioRead(uint32_t address, unsigned width) override;
  void MmioWrite(uint32_t address, unsigned width, uint32_t value) override;
  void ConfigWrite(uint8_t offset, unsigned width, uint32_t value) override;

  // ---- backdoor ---------------------------------------------------------------
  uint16_t Iod() const { return static_cast<uint16_t>(Get(IOD, 2)); }
  uint16_t Ioe() const { return static_cast<uint16_t>(Get(IOE, 2)); }
  uint32_t GenericRange(unsigned i) const { return Get(static_cast<uint8_t>(LGIR1 + 4 * i), 4); }
  uint32_t Instance1() const { return Get(INSTANCE1, 4); }
  uint32_t PciRegister(uint8_t offset, unsigned width) const { return Get(offset, width); }
  void SetPciRegister(uint8_t offset, unsigned width, uint32_t value) {
    Set(offset, width, value);
    ForgetDecode();
  }
  uint32_t PrivateRegister(uint32_t address) const;
  void SetPrivateRegister(uint32_t address, uint32_t value);
  void SetDecodeVeto(bool on) {
    faults_.decodeVeto = on;
    ForgetDecode();
  }

  // Whether a processor I/O cycle to this port reaches the LPC bus.
  bool ForwardsToLpc(uint16_t port) const;
  // COM A enabled with range code 0 (0x3F8), on both sides.
  bool ComADecodedAt3F8() const;
  // The super I/O configuration ports 0x2E/0x2F enabled, on both sides.
  bool SuperIoConfigDecoded() const;

  LpcBridgeFaults &faults() {
    ForgetDecode();
    return faults_;
  }

  // PLTRST# returns the bridge and the DMI registers to their power-on values
  // (nothing decoded) on every reset, warm or cold.
  void Reset(BootEnd kind);

 private:
  // Decode registers change only through the writes that forget the decode.
  using PciConfigSpace::Set;
  struct DecodeSet {
    uint16_t iod;
    uint16_t ioe;
    std::array<uint32_t, 4> lgir;
  };
  DecodeSet PciSide() const;
  DecodeSet DmiSide() const;
  static bool Decodes(const DecodeSet &set, uint16_t port);
  void PowerOn();
  void LearnDecode() const;
  // After a change of the decode registers: devices behind the bridge may answer
  // differently.
  void ForgetDecode() {
    decodeKnown_ = false;
    machine_.ForgetSteadyRead();
  }

  Machine &machine_;
  Ids ids_;
  std::map<uint32_t, uint32_t> pcr_;  // dword address -> value; absent reads 0
  // Every I/O cycle to a device behind the bridge asks whether it decodes the port:
  // both sides' decode registers, read once after each write that can change them,
  // and the last port's answer.
  mutable bool decodeKnown_ = false;
  mutable DecodeSet pciSide_{}, dmiSide_{};
  mutable uint32_t lastPort_ = ~0u;
  mutable bool lastForwards_ = false;
  LpcBridgeFaults faults_;
};

}  // namespace sim
