// SPDX-License-Identifier: BSD-2-Clause-Patent
// Hook slot 26: the board data module's tables packed into the board configuration
// HOB, in the layout the processor family selects.
#include <vector>

#include "BoardFixture.h"
#include "memcore/CoreRecordLayout.h"
#include "FieldAccess.h"
#include "PlatformPolicy.h"
#include "scenario/Scenario.h"
#include "core/BoardConfigData.h"
#include "services/Registry.h"

namespace {

// The board configuration HOB as its consumers look it up.
constexpr EFI_GUID BOARD_CONFIG_HOB = Guid("aac08905-6700-48aa-b88c-ca1e53c55da0");

constexpr uint32_t SLOT = 26;
// Both layouts hold two four-byte counts and room for 24 records per table. Layout 1 is 8 + 24 *
// 107 + 24 * 11 = 2840 bytes.
constexpr uint32_t LAYOUT_1_SIZE = 2840;
// Layout 2 has longer records: 8 + 24 * 22 + 24 * 122 = 3464 bytes.
constexpr uint32_t LAYOUT_2_SIZE = 3464;
// Processors by CPUID leaf 1 EAX: family signature and stepping.
constexpr uint32_t FAMILY_6 = sim::CpuidLeaf1Eax(0x806F, 0);
// Family code 8 stands for layout 1 in these tests; codes 6 and 11 select layout 2.
constexpr uint32_t FAMILY_8 = sim::CpuidLeaf1Eax(0xA06D, 4);
constexpr uint32_t FAMILY_11 = sim::CpuidLeaf1Eax(0xC06F, 3);

// Gives count consecutive values from first, wrapping after 0xFF, so a table copied from the wrong
// place or offset shows up in the comparison.
std::vector<uint8_t> Bytes(uint32_t count, uint8_t first) {
  std::vector<uint8_t> v(count);
  for (uint32_t i = 0; i < count; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// The block a consumer expects: counts at 0 and 4, tables copied at their offsets.
struct ExpectedBlock {
  std::vector<uint8_t> bytes;
  // Starts zeroed, so comparing whole blocks also proves that the hook left zeros in the places no
  // count or table covers.
  explicit ExpectedBlock(uint32_t size) : bytes(size, 0) {}
  ExpectedBlock &Count(uint32_t offset, uint32_t value) {
    WriteField32(bytes.data(), offset, value);
    return *this;
  }
  // Copies without a bounds check: length must fit both the table and the space left in the block
  // after offset.
  ExpectedBlock &Copy(uint32_t offset, const std::vector<uint8_t> &table, uint32_t length) {
    std::copy(table.begin(), table.begin() + length, bytes.begin() + offset);
    return *this;
  }
};

class BoardConfigDataTest : public BoardTest {
 protected:
  // Turns the hook on for the whole fixture. Tests that build their own session copy or pass
  // firmwareSetup and so inherit the setting.
  void SetUp() override { firmwareSetup.platformSettings[core_records::PlatformSettings::BOARD_CONFIG_HOB] = 1; }

  // The processor and the tables have to be in place before StartFirmware, which brings up the
  // session from them. The hook itself is not called here, so a test can still alter settings or
  // arm a failure first.
  void Boot(uint32_t cpuidEax, std::vector<uint8_t> tableA, std::vector<uint8_t> tableB) {
    boardConfig.machine.cpuidLeaf1Eax = cpuidEax;
    firmwareSetup.boardData.tableA = std::move(tableA);
    firmwareSetup.boardData.tableB = std::move(tableB);
    ASSERT_EQ(StartFirmware(), EFI_SUCCESS);
  }

  // The data of every board configuration HOB, in HOB-list order.
  std::vector<std::vector<uint8_t>> Hobs() {
    std::vector<std::vector<uint8_t>> out;
    void *list = pei().HobList;
    // The search begins at the HOB it is given, so list has to move past each match; otherwise the
    // loop would find the same HOB for ever.
    while (EFI_HOB_GUID_TYPE *hob = FindGuidHobInList(list, BOARD_CONFIG_HOB)) {
      const auto *data = static_cast<const uint8_t *>(GuidHobData(hob));
      out.emplace_back(data, data + GuidHobDataSize(hob));
      list = NextHob(&hob->Header);
    }
    return out;
  }
  uint32_t BoardDataCalls() { return session().boardData().Calls; }
};

TEST_F(BoardConfigDataTest, OnlyASettingOfOneBuildsTheHob) {
  Boot(FAMILY_8, Bytes(22, 1), Bytes(107, 1));
  auto *settings = static_cast<uint8_t *>(GetPlatformSettings());
  ASSERT_NE(settings, nullptr);
  // The setting is compared with 1, not tested for non-zero: 0x02, 0x03 and 0xFF leave the hook as
  // inactive as 0 does.
  for (uint8_t value : {0x00, 0x02, 0x03, 0xFF}) {
    settings[core_records::PlatformSettings::BOARD_CONFIG_HOB] = value;
    EXPECT_EQ(CallHook(SLOT), 0u) << int{value};
    EXPECT_EQ(BoardDataCalls(), 0u) << "the board data is not even asked for with setting " << int{value};
    EXPECT_TRUE(Hobs().empty()) << int{value};
  }
  settings[core_records::PlatformSettings::BOARD_CONFIG_HOB] = 1;
  // The extra arguments have no influence: the call still returns 0 and builds one HOB.
  EXPECT_EQ(CallHook(SLOT, 0xFFFFFFFF, 1, 2, 3, 4, 5), 0u);
  EXPECT_EQ(Hobs().size(), 1u);
}

TEST_F(BoardConfigDataTest, NoPlatformPolicyMeansNoHob) {
  Boot(FAMILY_8, Bytes(22, 1), Bytes(107, 1));
  RegistryFromMm7()->Slot[8] = 0;  // the core published no policy
  EXPECT_EQ(CallHook(SLOT), 0u);
  // The hook stops at the missing policy before it asks for board data, even though both tables
  // are available.
  EXPECT_EQ(BoardDataCalls(), 0u);
  EXPECT_TRUE(Hobs().empty());
}

TEST_F(BoardConfigDataTest, ModuleAsksForTheConfigurationTablesWithATwentyFourByteBuffer) {
  Boot(FAMILY_8, Bytes(22, 1), Bytes(107, 1));
  CallHook(SLOT);
  const auto &data = session().boardData();
  EXPECT_EQ(data.Calls, 1u);
  EXPECT_EQ(data.LastSizeIn, 24u);
  EXPECT_TRUE(GuidEqual(data.LastDataGuid, Guid("7bc065cf-afe8-4396-ae9f-ba27dfbecf3d")));
}

// Layout 1: count B at 0, count A at 4, table B at 8, table A at 0xA10.
TEST_F(BoardConfigDataTest, Layout1WithAPartialTableAAndTwoRecordsOfTableB) {
  // Record sizes in layout 1 are 11 bytes for table A and 107 for table B, so 214 bytes count as
  // two records.
  const auto a = Bytes(10, 0x10), b = Bytes(214, 0x40);
  Boot(FAMILY_8, a, b);
  CallHook(SLOT);
  const auto hobs = Hobs();
  ASSERT_EQ(hobs.size(), 1u);
  EXPECT_EQ(hobs[0], ExpectedBlock(LAYOUT_1_SIZE).Count(0, 2).Count(4, 0).Copy(0x008, b, 214).bytes)
      << "ten bytes are no whole 11-byte record: table A stays out";
}

TEST_F(BoardConfigDataTest, Layout1CopiesATrailingPartialRecordWithTheWholeOnes) {
  // 23 bytes are two records of 11 plus one byte: the count is 2 but all 23 bytes are copied. 106
  // bytes are one short of a record, so table B counts 0 and none of it is copied. A trailing
  // fragment travels only with at least one whole record.
  const auto a = Bytes(23, 0x80), b = Bytes(106, 0x40);
  Boot(FAMILY_8, a, b);
  CallHook(SLOT);
  const auto hobs = Hobs();
  ASSERT_EQ(hobs.size(), 1u);
  EXPECT_EQ(hobs[0], ExpectedBlock(LAYOUT_1_SIZE).Count(0, 0).Count(4, 2).Copy(0xA10, a, 23).bytes);
}

// Layout 2: count A at 0, count B at 4, table A at 8, table B at 0x218.
TEST_F(BoardConfigDataTest, Layout2PutsTableAFirst) {
  // Each processor needs a board of its own, since the CPUID value is part of the configuration
  // the board is built from.
  for (uint32_t eax : {FAMILY_6, FAMILY_11}) {
    sim::BoardConfig config;
    config.machine.cpuidLeaf1Eax = eax;
    sim::Board board(config);
    sim::FirmwareSetup setup = firmwareSetup;
    // 71 bytes of table A are three 22-byte records and five bytes over, so the count is 3 and the
    // copy takes all 71. Table B is exactly two records of 122 bytes.
    const auto a = Bytes(3 * 22 + 5, 0x20), b = Bytes(2 * 122, 0x90);
    setup.boardData.tableA = a;
    setup.boardData.tableB = b;
    sim::FirmwareSession firmware(board, setup);
    firmware.StartFirmware();
    firmware.CallHook(SLOT);
    EFI_HOB_GUID_TYPE *hob = firmware.FindHob(BOARD_CONFIG_HOB);
    ASSERT_NE(hob, nullptr) << std::hex << eax;
    const auto *data = static_cast<const uint8_t *>(GuidHobData(hob));
    EXPECT_EQ(std::vector<uint8_t>(data, data + GuidHobDataSize(hob)),
              ExpectedBlock(LAYOUT_2_SIZE).Count(0, 3).Count(4, 2).Copy(0x008, a, 71).Copy(0x218, b, 244).bytes)
        << std::hex << eax;
  }
}

TEST_F(BoardConfigDataTest, ProcessorFamilySelectsTheLayout) {
  struct Case {
    uint32_t cpuidEax;
    uint32_t size;
  };
  // Layout 2 is the exception, chosen for codes 6 and 11. The other codes listed, including 0 for
  // a processor the table does not know, fall back to layout 1.
  const Case cases[] = {
      {sim::CpuidLeaf1Eax(0x806F, 0), LAYOUT_2_SIZE},   // code 6
      {sim::CpuidLeaf1Eax(0xC06F, 3), LAYOUT_2_SIZE},   // code 11
      {sim::CpuidLeaf1Eax(0xA06D, 4), LAYOUT_1_SIZE},   // code 8
      {sim::CpuidLeaf1Eax(0xA06F, 2), LAYOUT_1_SIZE},   // code 9
      {sim::CpuidLeaf1Eax(0xB066, 15), LAYOUT_1_SIZE},  // code 10
      {sim::CpuidLeaf1Eax(0xA06E, 1), LAYOUT_1_SIZE},   // code 12
      {sim::CpuidLeaf1Eax(0x5065, 4), LAYOUT_1_SIZE},   // not in the family table: code 0
      {sim::CpuidLeaf1Eax(0x806E, 0), LAYOUT_1_SIZE},   // one model below code 6's: code 0
  };
  for (const auto &c : cases) {
    sim::BoardConfig config;
    config.machine.cpuidLeaf1Eax = c.cpuidEax;
    sim::Board board(config);
    sim::FirmwareSession firmware(board, firmwareSetup);
    firmware.StartFirmware();
    firmware.CallHook(SLOT);
    EFI_HOB_GUID_TYPE *hob = firmware.FindHob(BOARD_CONFIG_HOB);
    ASSERT_NE(hob, nullptr) << std::hex << c.cpuidEax;
    EXPECT_EQ(GuidHobDataSize(hob), c.size) << std::hex << c.cpuidEax;
  }
}

// More than 24 records' worth: the table is cut at its area's end and counted as 24,
// and neither the other area nor the HOB after the block is touched.
TEST_F(BoardConfigDataTest, OverlongTablesAreCutAtTheirAreasEnd) {
  struct Case {
    uint32_t cpuidEax;
    uint32_t blockSize;
    uint32_t lengthA, lengthB;
    uint32_t countAOffset, countBOffset, areaA, areaB, areaABytes, areaBBytes;
  };
  // In the first row table A has 271 bytes and is cut to 264, and table B has 3210 and is cut to
  // 2568. In the second, 880 becomes 528 and 2929 becomes 2928. Once 24 records are full, even a
  // trailing fragment is dropped, because no room is left for it.
  const Case cases[] = {
      {FAMILY_8, LAYOUT_1_SIZE, 24 * 11 + 7, 30 * 107, 4, 0, 0xA10, 0x008, 264, 2568},
      {FAMILY_6, LAYOUT_2_SIZE, 40 * 22, 24 * 122 + 1, 0, 4, 0x008, 0x218, 528, 2928},
  };
  for (const auto &c : cases) {
    sim::BoardConfig config;
    config.machine.cpuidLeaf1Eax = c.cpuidEax;
    sim::Board board(config);
    sim::FirmwareSetup setup = firmwareSetup;
    const auto a = Bytes(c.lengthA, 0x11), b = Bytes(c.lengthB, 0x77);
    setup.boardData.tableA = a;
    setup.boardData.tableB = b;
    sim::FirmwareSession firmware(board, setup);
    firmware.StartFirmware();
    firmware.CallHook(SLOT);
    EFI_HOB_GUID_TYPE *hob = firmware.FindHob(BOARD_CONFIG_HOB);
    ASSERT_NE(hob, nullptr);
    // The extra 24 bytes are the generic HOB header of 8 and the GUID of 16. Both block sizes are
    // multiples of 8, so no alignment padding is added.
    EXPECT_EQ(hob->Header.HobLength, c.blockSize + 24);
    // The foundation's end-of-list HOB sits right behind the block: a write past the
    // block would land in it.
    const EFI_HOB_GENERIC_HEADER *next = NextHob(&hob->Header);
    EXPECT_EQ(next->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
    EXPECT_EQ(next->HobLength, sizeof(EFI_HOB_GENERIC_HEADER));
    const auto *data = static_cast<const uint8_t *>(GuidHobData(hob));
    // The expected block takes just the first areaABytes and areaBBytes of the tables, so an
    // overrun from one area into the other would show as a mismatch.
    EXPECT_EQ(std::vector<uint8_t>(data, data + c.blockSize), ExpectedBlock(c.blockSize)
                                                                  .Count(c.countAOffset, 24)
                                                                  .Count(c.countBOffset, 24)
                                                                  .Copy(c.areaA, a, c.areaABytes)
                                                                  .Copy(c.areaB, b, c.areaBBytes)
                                                                  .bytes)
        << std::hex << c.cpuidEax;
  }
}

TEST_F(BoardConfigDataTest, WithoutACpuIdentityRecordTheBlockHasLayout1) {
  Boot(FAMILY_6, Bytes(22, 1), Bytes(122, 1));
  // Armed after the boot and before the hook, so that the processor's identity record cannot be
  // allocated when the hook needs it.
  pei::PeiFailService(&pei(), pei::Service::AllocatePool, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(CallHook(SLOT), 0u);
  const auto hobs = Hobs();
  ASSERT_EQ(hobs.size(), 1u);
  EXPECT_EQ(hobs[0].size(), LAYOUT_1_SIZE) << "a family-6 processor without its record counts as code 0";
  // The table lengths are one layout 2 record each, which makes the fallback visible: cut by
  // layout 1 sizes they count as 1 and 2, with table B's count first.
  EXPECT_EQ(ReadField32(hobs[0].data(), 0), 1u) << "122 bytes: one 107-byte record of table B";
  EXPECT_EQ(ReadField32(hobs[0].data(), 4), 2u) << "22 bytes: two 11-byte records of table A";
}

TEST_F(BoardConfigDataTest, MissingOrFailingBoardDataBuildsNothing) {
  struct Case {
    const char *what;
    bool absent;
    EFI_STATUS callStatus;
  };
  const Case cases[] = {
      {"no board data module", true, EFI_SUCCESS},
      {"GetData fails", false, EFI_DEVICE_ERROR},
      {"GetData has no such data", false, EFI_NOT_FOUND},
  };
  for (const auto &c : cases) {
    sim::Board board;
    sim::FirmwareSetup setup = firmwareSetup;
    // Starts from sample data in every case, so the absent flag or the call status set next is
    // what keeps the HOB from being built.
    setup.boardData = sim::SampleBoardData(11, 2, 107, 2);
    setup.boardData.absent = c.absent;
    setup.boardData.callStatus = c.callStatus;
    sim::FirmwareSession firmware(board, setup);
    firmware.StartFirmware();
    EXPECT_EQ(firmware.CallHook(SLOT), 0u) << c.what;
    EXPECT_EQ(firmware.FindHob(BOARD_CONFIG_HOB), nullptr) << c.what;
  }
}

TEST_F(BoardConfigDataTest, AHobThatCannotBeCreatedIsNotReported) {
  Boot(FAMILY_8, Bytes(22, 1), Bytes(107, 1));
  GetCpuIdentity();  // so that the only HOB the hook asks for is the block's
  pei::PeiFailService(&pei(), pei::Service::CreateHob, EFI_OUT_OF_RESOURCES);
  // The return value is 0 whether or not the HOB was made; a caller has to look in the HOB list to
  // find out.
  EXPECT_EQ(CallHook(SLOT), 0u);
  EXPECT_TRUE(Hobs().empty());
}

TEST_F(BoardConfigDataTest, EachCallBuildsAnotherHob) {
  Boot(FAMILY_8, Bytes(33, 1), Bytes(107, 1));
  CallHook(SLOT);
  CallHook(SLOT);
  const auto hobs = Hobs();
  // A second call neither reuses nor updates the first HOB. It appends an identical one, and a
  // consumer that looks up the GUID from the start of the list gets the earlier.
  ASSERT_EQ(hobs.size(), 2u);
  EXPECT_EQ(hobs[0], hobs[1]);
  // In layout 1 the count of table A is at offset 4, and 33 bytes are three 11-byte records.
  EXPECT_EQ(ReadField32(hobs[1].data(), 4), 3u);
}

}  // namespace
