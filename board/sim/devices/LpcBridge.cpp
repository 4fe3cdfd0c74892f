// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "devices/LpcBridge.h"

namespace sim {

namespace {

// Keeps two copies of the decode registers, one in the configuration bytes and one in the sparse
// pcr_ map, and answers whether an I/O port passes both. Register changes, whether from the bus,
// the backdoor or a reset, drop the cached decode through ForgetDecode. The next query has
// LearnDecode rebuild both DecodeSets, and Decodes then applies the same rules to each.
// ForwardsToLpc also remembers the last port's answer, so a repeated access to one port costs a
// single compare.
constexpr uint8_t VENDOR_ID = 0x00, DEVICE_ID = 0x02, CLASS_CODE = 0x09, HEADER_TYPE = 0x0E;
// Class 06h subclass 01h: PCI-to-ISA (LPC) bridge; a multi-function device.
constexpr uint32_t ISA_BRIDGE_CLASS = 0x060100;
constexpr uint8_t MULTI_FUNCTION = 0x80;

// I/O enables bits.
constexpr uint16_t IOE_COMA = 1u << 0, IOE_COMB = 1u << 1, IOE_LPT = 1u << 2, IOE_FDD = 1u << 3;
constexpr uint16_t IOE_GAME_LOW = 1u << 8, IOE_GAME_HIGH = 1u << 9, IOE_KBC = 1u << 10;
constexpr uint16_t IOE_MC = 1u << 11, IOE_SUPERIO = 1u << 12, IOE_SUPERIO_ALT = 1u << 13;

// Range codes as the bridge decodes them: a 3-bit COM field, a 2-bit parallel
// field and a 1-bit floppy field. Reserved bits beside a field are stored but
// do not take effect.
constexpr std::array<uint16_t, 8> COM_BASES = {0x3F8, 0x2F8, 0x220, 0x228, 0x238, 0x2E8, 0x338, 0x3E8};
// Code 3 has base 0, which InRange rejects, so that setting decodes no parallel port.
constexpr std::array<uint16_t, 4> LPT_BASES = {0x378, 0x278, 0x3BC, 0};
constexpr std::array<uint16_t, 2> FDD_BASES = {0x3F0, 0x370};

// The sum is computed as int, so a range near 0xFFFF does not wrap around to low ports.
bool InRange(uint16_t port, uint16_t base, uint16_t length) {
  return base != 0 && port >= base && port < base + length;
}

// Replaces only the addressed byte lanes of a dword. Writing byte 0xAB at an address ending in 2
// gives shift 16 and mask 0x00FF0000, so 0x11223344 becomes 0x11AB3344. Width 4 is a separate case
// because shifting a 32-bit value by 32 is undefined; lanes past the dword are dropped.
uint32_t Merge(uint32_t old, uint32_t address, unsigned width, uint32_t value) {
  unsigned shift = 8 * (address & 3);
  uint32_t mask = (width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1) << shift;
  return (old & ~mask) | ((value << shift) & mask);
}

}  // namespace

LpcBridge::LpcBridge(Machine &machine, PciConfigHost &host, const Ids &ids) : machine_(machine), ids_(ids) {
  // The registers get their reset values before the bridge is attached, so the bus faces start
  // from a complete state.
  PowerOn();
  host.Attach(BUS, DEVICE, FUNCTION, this);
  machine.ClaimMmio(PCR_BASE, PCR_SIZE, this);
}

void LpcBridge::PowerOn() {
  bytes_.fill(0);
  writable_.fill(0);
  pcr_.clear();
  // Set ignores the writable mask, so the identity fields can be filled here while ConfigWrite
  // leaves them unchanged.
  Set(VENDOR_ID, 2, ids_.vendor);
  Set(DEVICE_ID, 2, ids_.device);
  Set(CLASS_CODE, 3, ISA_BRIDGE_CLASS);
  Set(HEADER_TYPE, 1, MULTI_FUNCTION);
  SetWritable(IOD, 2);
  SetWritable(IOE, 2);
  SetWritable(LGIR1, 16);
  SetWritable(INSTANCE1, 4);
  // The register writes above go straight to storage, so the cached decode has to be dropped here.
  ForgetDecode();
}

void LpcBridge::Reset(BootEnd /*kind*/) { PowerOn(); }

uint32_t LpcBridge::PrivateRegister(uint32_t address) const {
  uint32_t dword = address & ~3u;
  auto it = pcr_.find(dword);
  uint32_t v = it == pcr_.end() ? 0 : it->second;
  // The veto bit is taken from faults_ on each read, whatever the map holds, so it also survives
  // the pcr_.clear() of a reset.
  if (dword == DECODE_VETO) v = (v & ~DECODE_VETO_BIT) | (faults_.decodeVeto ? DECODE_VETO_BIT : 0);
  return v;
}

void LpcBridge::SetPrivateRegister(uint32_t address, uint32_t value) {
  pcr_[address & ~3u] = value;
  ForgetDecode();
}

void LpcBridge::ConfigWrite(uint8_t offset, unsigned width, uint32_t value) {
  PciConfigSpace::ConfigWrite(offset, width, value);
  ForgetDecode();
}

uint32_t LpcBridge::MmioRead(uint32_t address, unsigned /*width*/) {
  // The addressed byte moves to bits 7:0; higher bytes of the dword are left in place, not cut to
  // the access width.
  return PrivateRegister(address) >> (8 * (address & 3));
}

void LpcBridge::MmioWrite(uint32_t address, unsigned width, uint32_t value) {
  uint32_t dword = address & ~3u;
  bool mirror = (dword >= MIRROR_LGIR1 && dword < MIRROR_LGIR1 + 16) || dword == MIRROR_IOD || dword == MIRROR_IOE ||
                dword == MIRROR_INSTANCE1;
  // Only bus writes are dropped; SetPrivateRegister still changes a locked mirror.
  if (mirror && faults_.mirrorsLocked) return;
  uint32_t v = Merge(PrivateRegister(dword), address, width, value);
  // The veto bit is owned by the chipset; firmware writes do not change it.
  if (dword == DECODE_VETO) v &= ~DECODE_VETO_BIT;
  pcr_[dword] = v;
  ForgetDecode();
}

LpcBridge::DecodeSet LpcBridge::PciSide() const {
  return {Iod(), Ioe(), {GenericRange(0), GenericRange(1), GenericRange(2), GenericRange(3)}};
}

LpcBridge::DecodeSet LpcBridge::DmiSide() const {
  // The mirrors are stored as dwords, and only their low 16 bits take part in the decode.
  return {static_cast<uint16_t>(PrivateRegister(MIRROR_IOD)),
          static_cast<uint16_t>(PrivateRegister(MIRROR_IOE)),
          {PrivateRegister(MIRROR_LGIR1), PrivateRegister(MIRROR_LGIR1 + 4), PrivateRegister(MIRROR_LGIR1 + 8),
           PrivateRegister(MIRROR_LGIR1 + 12)}};
}

bool LpcBridge::Decodes(const DecodeSet &s, uint16_t port) {
  // The field selects a base and the enable bit makes it count: iod 0x0010 with IOE_COMB set gives
  // COM B code 1, ports 0x2F8 to 0x2FF.
  if ((s.ioe & IOE_COMA) && InRange(port, COM_BASES[s.iod & 0x7], 8)) return true;
  if ((s.ioe & IOE_COMB) && InRange(port, COM_BASES[(s.iod >> 4) & 0x7], 8)) return true;
  if ((s.ioe & IOE_LPT) && InRange(port, LPT_BASES[(s.iod >> 8) & 0x3], 8)) return true;
  if (s.ioe & IOE_FDD) {
    uint16_t base = FDD_BASES[(s.iod >> 12) & 0x1];
    // 0x3F6 (or 0x376) belongs to the IDE controller, not the floppy.
    if (InRange(port, base, 8) && port != base + 6) return true;
  }
  if ((s.ioe & IOE_GAME_LOW) && InRange(port, 0x200, 8)) return true;
  if ((s.ioe & IOE_GAME_HIGH) && InRange(port, 0x208, 8)) return true;
  if ((s.ioe & IOE_KBC) && (port == 0x60 || port == 0x64)) return true;
  if ((s.ioe & IOE_MC) && (port == 0x62 || port == 0x66)) return true;
  if ((s.ioe & IOE_SUPERIO) && (port == 0x2E || port == 0x2F)) return true;
  if ((s.ioe & IOE_SUPERIO_ALT) && (port == 0x4E || port == 0x4F)) return true;
  for (uint32_t r : s.lgir) {
    if ((r & 1) == 0) continue;
    // Bits 15:2 the base, bits 23:18 a mask over address bits 7:2.
    uint32_t ignore = ((r >> 18) & 0x3F) << 2;
    // XOR leaves the differing address bits, and a mask bit of 1 excuses its address bit. For r =
    // 0x000C0CA1 the base is 0xCA0 and ignore is 0xC, so ports 0xCA0 to 0xCAF match.
    if (((port ^ r) & 0xFFFC & ~ignore) == 0) return true;
  }
  return false;
}

void LpcBridge::LearnDecode() const {
  if (decodeKnown_) return;
  pciSide_ = PciSide();
  dmiSide_ = DmiSide();
  // No 16-bit port equals this value, so the first query after a change cannot reuse an old
  // answer.
  lastPort_ = ~0u;
  decodeKnown_ = true;
}

bool LpcBridge::ForwardsToLpc(uint16_t port) const {
  LearnDecode();
  if (port != lastPort_) {
    lastForwards_ = Decodes(dmiSide_, port) && Decodes(pciSide_, port);
    lastPort_ = port;
  }
  return lastForwards_;
}

bool LpcBridge::ComADecodedAt3F8() const {
  auto ok = [](const DecodeSet &s) { return (s.ioe & IOE_COMA) && (s.iod & 0x7) == 0; };
  LearnDecode();
  return ok(pciSide_) && ok(dmiSide_);
}

bool LpcBridge::SuperIoConfigDecoded() const {
  auto ok = [](const DecodeSet &s) { return (s.ioe & IOE_SUPERIO) != 0; };
  LearnDecode();
  return ok(pciSide_) && ok(dmiSide_);
}

}  // namespace sim
