// SPDX-License-Identifier: BSD-2-Clause-Patent
// LPC decode requests against the bridge model: which fields each request sets,
// that the DMI mirrors receive the same values, and the refusals.
#include "SerialFixture.h"
#include "serial/LpcDecode.h"

namespace {

using sim::AccessKind;
using sim::LpcBridge;

// Checks decode requests through three views of one simulated bridge: its PCI registers, their
// memory-mapped mirrors and the trace of bus accesses. The cases of a test share one board, so
// each loop puts back known registers, clears the trace, or both, before the next call. The first
// tests send fixed-device requests through LpcIoDecodeSet, which also sets up a generic range for
// a base outside the fixed decodes; the later ones call LpcGenericRangeSet directly. In both
// functions the last argument carries the device type or length in its low byte and the bridge
// instance above it.
class LpcDecodeTest : public SerialBoardTest {
 protected:
  LpcBridge &lpc() { return board().lpc(); }
  void Preset(uint16_t iod, uint16_t ioe) {
    lpc().SetPciRegister(LpcBridge::IOD, 2, iod);
    lpc().SetPciRegister(LpcBridge::IOE, 2, ioe);
  }
  void ExpectMirrorsFollow(const char *name) {
    EXPECT_EQ(lpc().PrivateRegister(LpcBridge::MIRROR_IOD), lpc().Iod()) << name;
    EXPECT_EQ(lpc().PrivateRegister(LpcBridge::MIRROR_IOE), lpc().Ioe()) << name;
  }
  // Counts writes to the PCI data ports and all MMIO writes. Writes to the address port 0xCF8 are
  // left out because a configuration read needs them too, so a refused request may read registers
  // and still count as zero.
  size_t DecodeWrites() {
    size_t n = 0;
    for (const auto &a : machine().Trace()) {
      if ((a.kind == AccessKind::PortWrite && a.address >= 0xCFC && a.address <= 0xCFF) ||
          a.kind == AccessKind::MmioWrite)
        ++n;
    }
    return n;
  }
};

TEST_F(LpcDecodeTest, EachDeviceTypeSetsItsRangeCodeAndEnable) {
  struct Case {
    const char *name;
    uint16_t base;
    uint8_t unit;
    uint32_t device;
    uint16_t iodBefore, ioeBefore;
    uint16_t iod, ioe;
  };
  // Base 0 turns a device off by clearing its enable bits while its range code stays. Each request
  // must also keep its neighbours' fields: moving COM A to 0x3E8 turns 0x0012 into 0x0017, where
  // the low three bits go from 2 to 7 and COM B's code 1 in bits 6:4 survives.
  const Case cases[] = {
      {"COM A at 0x3F8", 0x3F8, 0, 6, 0, 0, 0x0000, 0x0001},
      {"COM B at 0x2F8", 0x2F8, 1, 6, 0, 0, 0x0010, 0x0002},
      {"COM A moved over an old code", 0x3E8, 0, 6, 0x0012, 0x0002, 0x0017, 0x0003},
      {"COM A off", 0, 0, 6, 0x0001, 0x1003, 0x0001, 0x1002},
      {"floppy at 0x370", 0x370, 0, 1, 0, 0, 0x1000, 0x0008},
      {"floppy off", 0, 0, 1, 0x1000, 0x0009, 0x1000, 0x0001},
      {"parallel at 0x3BC", 0x3BC, 0, 7, 0, 0, 0x0200, 0x0004},
      {"parallel off", 0, 0, 7, 0x0200, 0x0005, 0x0200, 0x0001},
      {"type 3", 0x60, 0, 3, 0, 0, 0, 0x0400},
      {"type 5 off", 0, 0, 5, 0, 0x0401, 0, 0x0001},
      {"game port 0x200", 0x200, 0, 8, 0, 0, 0, 0x0100},
      {"game port 0x208", 0x208, 0, 8, 0, 0, 0, 0x0200},
      {"game ports off", 0, 0, 8, 0, 0x0301, 0, 0x0001},
      {"super I/O at 0x2E", 0x2E, 2, 0xFF, 0, 0, 0, 0x1000},
      {"super I/O at 0x4E", 0x4E, 2, 0xFF, 0, 0, 0, 0x2000},
      {"0x62", 0x62, 2, 0xFF, 0, 0, 0, 0x0800},
  };
  for (const auto &c : cases) {
    Preset(c.iodBefore, c.ioeBefore);
    // Cleared for each case, so the counts of exactly one mirror write below belong to this
    // request alone.
    machine().ClearTrace();
    EXPECT_EQ(LpcIoDecodeSet(c.base, c.unit, c.device), EFI_SUCCESS) << c.name;
    EXPECT_EQ(lpc().Iod(), c.iod) << c.name;
    EXPECT_EQ(lpc().Ioe(), c.ioe) << c.name;
    ExpectMirrorsFollow(c.name);
    // Both registers are rewritten even where the request leaves one unchanged.
    EXPECT_EQ(Count(AccessKind::MmioWrite, LpcBridge::MIRROR_IOD), 1u) << c.name;
    EXPECT_EQ(Count(AccessKind::MmioWrite, LpcBridge::MIRROR_IOE), 1u) << c.name;
  }
}

TEST_F(LpcDecodeTest, RefusedRequestsWriteNothing) {
  struct Case {
    const char *name;
    uint16_t base;
    uint8_t unit;
    uint32_t device;
  };
  const Case cases[] = {
      {"COM base without a range code", 0x3F9, 0, 6},
      // Codes 8 and 9 do not fit the three-bit COM fields.
      {"COM A at 0x2F0 (code 8)", 0x2F0, 0, 6},
      {"COM B at 0x2E0 (code 9)", 0x2E0, 1, 6},
      {"COM A at 0x2E0 (code 9)", 0x2E0, 0, 6},
      {"floppy base without a range code", 0x3F8, 0, 1},
      {"parallel base without a range code", 0x3F8, 0, 7},
      {"game port elsewhere", 0x201, 0, 8},
      {"type 0", 0x3F8, 0, 0},
      {"type 9", 0x3F8, 0, 9},
      {"type 0xFE", 0x3F8, 0, 0xFE},
      {"type 0xFF with base 0", 0, 2, 0xFF},
  };
  for (const auto &c : cases) {
    // Nonzero starting values make a wrongly cleared field show up as well as a wrongly set one.
    Preset(0x0010, 0x1001);
    machine().ClearTrace();
    EXPECT_EQ(LpcIoDecodeSet(c.base, c.unit, c.device), EFI_UNSUPPORTED) << c.name;
    EXPECT_EQ(DecodeWrites(), 0u) << c.name;
    EXPECT_EQ(lpc().Iod(), 0x0010) << c.name;
    EXPECT_EQ(lpc().Ioe(), 0x1001) << c.name;
  }
}

TEST_F(LpcDecodeTest, TheChipsetVetoRefusesEveryRequest) {
  lpc().SetDecodeVeto(true);
  for (const auto &request : LpcDecodeRequests) {
    machine().ClearTrace();
    EXPECT_EQ(LpcIoDecodeSet(request.Base, request.Unit, request.Device), EFI_UNSUPPORTED);
    EXPECT_EQ(DecodeWrites(), 0u);
  }
  // This base would otherwise get a generic range, so the veto has to stop that path as well as
  // the fixed devices.
  EXPECT_EQ(LpcIoDecodeSet(0x0A00, 0x10, 0xFF), EFI_UNSUPPORTED);
  EXPECT_EQ(lpc().GenericRange(0), 0u);
}

TEST_F(LpcDecodeTest, TheSecondBridgeInstanceHasItsOwnEnables) {
  Preset(0, 0x0001);
  // 0x1FF is type 0xFF on instance 1. The enable for 0x2E is the same 0x1000 as on the first
  // instance, but it lands in the low half of the instance's own register, and the first
  // instance's enables stay at 0x0001.
  EXPECT_EQ(LpcIoDecodeSet(0x2E, 2, 0x1FF), EFI_SUCCESS);
  EXPECT_EQ(lpc().Ioe(), 0x0001);
  EXPECT_EQ(lpc().Instance1() & 0xFFFF, 0x1000u);
  EXPECT_EQ(lpc().PrivateRegister(LpcBridge::MIRROR_INSTANCE1) & 0xFFFF, 0x1000u);

  // Any other instance is refused only after the decode register was rewritten.
  machine().ClearTrace();
  // 0x206 is type 6 on instance 2. The single IOD mirror write with no IOE mirror write pins the
  // order: range codes first, then the instance check, then the enables.
  EXPECT_EQ(LpcIoDecodeSet(0x3F8, 0, 0x206), EFI_UNSUPPORTED);
  EXPECT_EQ(Count(AccessKind::MmioWrite, LpcBridge::MIRROR_IOD), 1u);
  EXPECT_EQ(Count(AccessKind::MmioWrite, LpcBridge::MIRROR_IOE), 0u);
  EXPECT_EQ(lpc().Ioe(), 0x0001);
}

TEST_F(LpcDecodeTest, AnyOtherBaseGetsAGenericRange) {
  Preset(0x0010, 0x1001);
  // For a generic range the unit argument is the length, here 16 bytes. The value 0x000C0A01 is
  // the base 0x0A00, the enable in bit 0, and the block size less 4 (0x0C) from bit 16 up.
  EXPECT_EQ(LpcIoDecodeSet(0x0A00, 0x10, 0xFF), EFI_SUCCESS);
  EXPECT_EQ(lpc().GenericRange(0), 0x000C0A01u);
  EXPECT_EQ(lpc().PrivateRegister(LpcBridge::MIRROR_LGIR1), 0x000C0A01u);
  // The fixed registers keep their values, mirrors included.
  EXPECT_EQ(lpc().Iod(), 0x0010);
  EXPECT_EQ(lpc().Ioe(), 0x1001);
  ExpectMirrorsFollow("generic");

  // Its failure is not the request's.
  for (unsigned i = 0; i < 4; ++i) lpc().SetPciRegister(LpcBridge::LGIR1 + 4 * i, 4, 0x1001 + 0x100 * i);
  // All four ranges are now enabled at other bases, 0x1000 to 0x1300, so none is left for 0x0B00,
  // yet the request still reports success.
  EXPECT_EQ(LpcIoDecodeSet(0x0B00, 0x10, 0xFF), EFI_SUCCESS);

  // On the second instance the range is its one register, 0xA4.
  lpc().SetPciRegister(LpcBridge::INSTANCE1, 4, 0);
  EXPECT_EQ(LpcIoDecodeSet(0x0A00, 0x10, 0x1FF), EFI_SUCCESS);
  EXPECT_EQ(lpc().Instance1(), 0x000C0A01u);
  EXPECT_EQ(lpc().PrivateRegister(LpcBridge::MIRROR_INSTANCE1), 0x000C0A01u);
  // The first instance's range still holds its preset value, which shows that the request went to
  // the second instance only.
  EXPECT_EQ(lpc().GenericRange(0), 0x1001u);
}

TEST_F(LpcDecodeTest, GenericRangesRoundTheLengthUpToAnAlignedBlock) {
  struct Case {
    const char *name;
    uint16_t base;
    uint16_t lengthAndInstance;
    uint32_t value;
  };
  // The length is rounded up to a power of two of at least 4, and that size less 4 goes in from
  // bit 16: 5 becomes 8 and gives 0x04, while 255 becomes 256 and gives 0xFC. Base 0x0A13 drops to
  // 0x0A10, and the enable bit makes it 0x0A11.
  const Case cases[] = {
      {"16 bytes", 0x0A00, 0x10, 0x000C0A01},
      {"5 bytes take a block of 8", 0x0A00, 0x05, 0x00040A01},
      {"1 byte counts as 4", 0x0A00, 0x01, 0x00000A01},
      {"255 bytes take 256", 0x0A00, 0xFF, 0x00FC0A01},
      {"an unaligned base is aligned down", 0x0A13, 0x10, 0x000C0A11},
  };
  for (const auto &c : cases) {
    // With every range free again, each case lands in range 0; a range left enabled by the
    // previous case could push it further on.
    for (unsigned i = 0; i < 4; ++i) lpc().SetPciRegister(LpcBridge::LGIR1 + 4 * i, 4, 0);
    EXPECT_EQ(LpcGenericRangeSet(c.base, c.lengthAndInstance), EFI_SUCCESS) << c.name;
    EXPECT_EQ(lpc().GenericRange(0), c.value) << c.name;
    EXPECT_EQ(lpc().PrivateRegister(LpcBridge::MIRROR_LGIR1), c.value) << c.name;
  }
}

TEST_F(LpcDecodeTest, AGenericRangeTakesTheFirstFreeOrSameBaseRange) {
  struct Case {
    const char *name;
    std::array<uint32_t, 4> before;
    EFI_STATUS status;
    int chosen;  // -1: none written
  };
  // Bit 0 decides whether a range is taken, so 0x000C0D00 is free despite its base. Reuse needs
  // the size bits to be zero: 0x00000A01 matches a request for 0x0A00, but 0x000C0A01 does not, so
  // repeating a 16-byte request does not find its own earlier range.
  const Case cases[] = {
      {"first two taken", {0x00040B01, 0x00000C01, 0, 0}, EFI_SUCCESS, 2},
      {"a disabled range counts as free", {0x00040B01, 0x000C0D00, 0, 0}, EFI_SUCCESS, 1},
      {"the same base with a 4-byte block is reused", {0x00040B01, 0x00000A01, 0, 0}, EFI_SUCCESS, 1},
      {"the same base with a wider block is not",
       {0x000C0A01, 0x00040B01, 0x00000C01, 0x00000D01},
       EFI_OUT_OF_RESOURCES,
       -1},
      {"all four taken", {0x00040B01, 0x00000C01, 0x00000D01, 0x00000E01}, EFI_OUT_OF_RESOURCES, -1},
  };
  for (const auto &c : cases) {
    for (unsigned i = 0; i < 4; ++i) lpc().SetPciRegister(LpcBridge::LGIR1 + 4 * i, 4, c.before[i]);
    machine().ClearTrace();
    EXPECT_EQ(LpcGenericRangeSet(0x0A00, 0x10), c.status) << c.name;
    for (int i = 0; i < 4; ++i) {
      // Ranges other than the chosen one must keep their earlier values, including free ones
      // further along.
      const uint32_t expected = i == c.chosen ? 0x000C0A01 : c.before[i];
      EXPECT_EQ(lpc().GenericRange(i), expected) << c.name << " range " << i;
    }
    if (c.chosen < 0) {
      // Comparing values would miss a register rewritten with what it already held, so the trace
      // is checked too.
      EXPECT_EQ(DecodeWrites(), 0u) << c.name;
    }
  }
}

TEST_F(LpcDecodeTest, GenericRangeRefusals) {
  // Length 0 is an invalid parameter, while 0x210 has a valid length of 16 but names instance 2,
  // which is unsupported. The write count after them covers both calls.
  EXPECT_EQ(LpcGenericRangeSet(0x0A00, 0x000), EFI_INVALID_PARAMETER);
  EXPECT_EQ(LpcGenericRangeSet(0x0A00, 0x210), EFI_UNSUPPORTED);
  EXPECT_EQ(DecodeWrites(), 0u);

  // Instance 1 has a single range.
  EXPECT_EQ(LpcGenericRangeSet(0x0A00, 0x110), EFI_SUCCESS);
  EXPECT_EQ(lpc().Instance1(), 0x000C0A01u);
  EXPECT_EQ(lpc().PrivateRegister(LpcBridge::MIRROR_INSTANCE1), 0x000C0A01u);
  // The previous call left the only range enabled at 0x0A00, so a different base finds nothing
  // free.
  EXPECT_EQ(LpcGenericRangeSet(0x0B00, 0x110), EFI_OUT_OF_RESOURCES);
}

}  // namespace
