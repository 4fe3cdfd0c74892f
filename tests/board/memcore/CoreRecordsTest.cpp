// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory-init core's records as the board's modules find them once the core's
// entry point has run: every field the board reads holds what the core put there,
// whatever the memory the foundation handed out held before (new pages read the
// foundation's fill, 0x5A, not zero).
#include <cstdint>
#include <cstring>

#include "BoardFixture.h"
#include "FieldAccess.h"
#include "memcore/MemoryInitCore.h"

namespace {

class CoreRecordsTest : public BoardTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(StartFirmware(), EFI_SUCCESS);
    ASSERT_EQ(memcore::MemCoreLocateRecords(&records), EFI_SUCCESS);
  }
  bool Zero(const uint8_t *record, uint32_t offset, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i)
      if (record[offset + i] != 0) return false;
    return true;
  }
  memcore::CoreRecords records{};
};

TEST_F(CoreRecordsTest, CoreHostHoldsAnEmptyWarningLogAndTheBoardsDefaults) {
  const uint8_t *host = records.CoreHost;
  EXPECT_TRUE(Zero(host, 0x23E64, 32)) << "the warning log's header: no bytes used";
  EXPECT_TRUE(Zero(host, 0x23E84, 4096)) << "the warning log's entry area";
  EXPECT_EQ(ReadPointerField(host, 0x23E58), static_cast<const void *>(&pei().ServicesPointer));
  for (uint32_t socket = 0; socket < 2; ++socket)
    for (uint32_t channel = 0; channel < 8; ++channel)
      EXPECT_EQ(ReadField8(host, 0x2580C + socket * 0x4778 + channel * 0x7AC), 1)
          << "socket " << socket << " channel " << channel << " starts enabled";
  EXPECT_NE(ReadPointerField(host, 0x58F54), nullptr);
  EXPECT_NE(ReadPointerField(host, 0x58F58), nullptr);
}

// The smaller records are the core's settings and policy: all of them reads zero
// but for the board's defaults.
TEST_F(CoreRecordsTest, TheSmallerRecordsReadZeroButForTheDefaults) {
  EXPECT_TRUE(Zero(records.PlatformHost, 0, 0x877)) << "PlatformHost below the PCI access table pointer";
  EXPECT_NE(ReadPointerField(records.PlatformHost, 0x877), nullptr);
  EXPECT_TRUE(Zero(records.MemorySettings, 0, 0xB9)) << "MemorySettings below the channel settings";
  EXPECT_EQ(ReadField8(records.MemorySettings, 0x8AA), 1) << "fatal-error recovery on";
  EXPECT_EQ(ReadPointerField(records.PlatformPolicy, 0x04), static_cast<const void *>(records.PlatformSettings));
  EXPECT_TRUE(Zero(records.PlatformSettings, 0, 0x1093)) << "PlatformSettings below the socket mask";
}

}  // namespace
