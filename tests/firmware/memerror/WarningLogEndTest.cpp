// SPDX-License-Identifier: BSD-2-Clause-Patent
// The end of the core's warning log: an entry is read only where it lies wholly in
// the entry area, never with its location taken from the core's bytes after it.
#include <cstring>

#include "CoreHost.h"
#include "memcore/CoreRecordLayout.h"
#include "firmware/memerror/RecoveryFixture.h"

namespace {

using sim::BootEnd;

class WarningLogEndTest : public RecoveryTest {
 protected:
  void SetUp() override { Boot(); }
  // Type and size of an entry at `offset` of the entry area; the rest as given.
  void EntryHead(uint32_t offset, uint32_t type, uint16_t size) {
    uint8_t *area = coreHost() + core_records::CoreHost::WARNING_ENTRIES;
    std::memcpy(area + offset, &type, sizeof type);
    std::memcpy(area + offset + 4, &size, sizeof size);
  }
};

TEST_F(WarningLogEndTest, AnEntryRunningPastTheAreaNamesNoDimm) {
  SetRecovery(1);
  // A type-1 entry (19 bytes) starting 6 bytes before the end: its socket, channel
  // and DIMM bytes lie after the area, in the core's own bytes. Zeros there would
  // name socket 0, channel A, DIMM 0 if they were read.
  EntryHead(core_records::CoreHost::WARNING_ENTRIES_SIZE - 6, 1, 0x13);
  std::memset(coreHost() + core_records::CoreHost::WARNING_ENTRIES + core_records::CoreHost::WARNING_ENTRIES_SIZE, 0,
              0x13 - 6);
  EXPECT_EQ(EndOf([&] { CallHook(28, 0x0A, 0); }), BootEnd::None) << "nothing located, nothing to reset for";
  EXPECT_EQ(CmosRange(0x50, 0x54), (std::vector<uint8_t>(5, 0)));
  EXPECT_TRUE(board().bmc().StoredSelRecords().empty());
}

TEST_F(WarningLogEndTest, AnEntryEndingAtTheAreasLastByteIsStillRead) {
  SetRecovery(1);
  const uint32_t offset = core_records::CoreHost::WARNING_ENTRIES_SIZE - 0x13;
  EntryHead(offset, 1, 0x13);
  uint8_t *entry = coreHost() + core_records::CoreHost::WARNING_ENTRIES + offset;
  entry[14] = 1;  // socket 1
  entry[15] = 2;  // channel K
  entry[17] = 1;  // DIMM 1
  EXPECT_EQ(EndOf([&] { CallHook(28, 0x0A, 0); }), BootEnd::WarmReset);
  EXPECT_EQ(Cmos(0x50), 0xEC);
  EXPECT_EQ(Cmos(0x53), 0x20) << "socket 1 channel 2, DIMM 1";
}

}  // namespace
