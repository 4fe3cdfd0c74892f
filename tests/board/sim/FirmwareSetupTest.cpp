// SPDX-License-Identifier: BSD-2-Clause-Patent
// What a boot's firmware set-up says the modules before this one did: HOBs already in
// the list when the module's entry runs, and PPIs that nobody provides.
#include <cstring>

#include "BoardFixture.h"
#include "BoardMemory.h"
#include "EnvironmentInfo.h"
#include "PiPpis.h"
#include "pei/BoardPcdDatabase.h"
#include "scenario/MemoryRegion.h"
#include "memerror/ConsoleOutput.h"
#include "services/PeiServicesAccess.h"
#include "services/Registry.h"

namespace {

// The platform environment module's HOB.
constexpr EFI_GUID ENVIRONMENT_HOB = Guid("bea8d1f4-c2fd-4d74-bdf2-b7b54034d7c0");

constexpr EFI_GUID SOME_MODULES_HOB = Guid("0c1d2e3f-4a5b-6c7d-8e9f-a0b1c2d3e4f5");

class FirmwareSetupTest : public BoardTest {};

TEST_F(FirmwareSetupTest, HobsOfEarlierModulesAreInTheListTheModuleWalks) {
  // An odd-sized HOB of another module, which the foundation rounds up, then the
  // environment HOB of type 2.
  firmwareSetup.hobs.push_back({SOME_MODULES_HOB, std::vector<uint8_t>(13, 0x11)});
  firmwareSetup.hobs.push_back({ENVIRONMENT_HOB, {0, 2}});
  StartFirmware();

  EXPECT_TRUE(IsEnvironmentType2()) << "the module found the earlier module's HOB";
  EFI_HOB_GUID_TYPE *environment = FindGuidHob(ENVIRONMENT_HOB);
  ASSERT_NE(environment, nullptr);
  EXPECT_EQ(environment->Header.HobLength, 32) << "8 + 16 + 2, rounded up to 8";
  EXPECT_EQ(RegistryReadSlot(9), GuidHobData(environment));

  const std::vector<uint8_t> list = session().HobListBytes();
  ASSERT_GE(list.size(), sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + 8);
  uint16_t firstType, lastType, secondLength;
  std::memcpy(&firstType, list.data(), 2);
  std::memcpy(&secondLength, list.data() + sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + 2, 2);
  std::memcpy(&lastType, list.data() + list.size() - 8, 2);
  EXPECT_EQ(firstType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(secondLength, 40) << "the HOB with 13 data bytes, first after the PHIT";
  EXPECT_EQ(lastType, EFI_HOB_TYPE_END_OF_HOB_LIST);
}

TEST_F(FirmwareSetupTest, AHobTooLongForCreateHobIsLeftOut) {
  firmwareSetup.hobs.push_back({ENVIRONMENT_HOB, std::vector<uint8_t>(70000)});
  StartFirmware();
  EXPECT_EQ(FindGuidHob(ENVIRONMENT_HOB), nullptr);
}

TEST_F(FirmwareSetupTest, WithoutThePiPcdPpiTheSerialCopyStaysOff) {
  firmwareSetup.absentPpis.push_back(PI_PCD_PPI_GUID);
  SetPcd8(board_pcd::BOARD_TOKEN_SPACE, board_pcd::SERIAL_COPY_SWITCH, 1);
  StartFirmware();
  EXPECT_EQ(LocatePpiOrNull(PI_PCD_PPI_GUID), nullptr);
  EXPECT_NE(LocatePpiOrNull(PCD_PPI_GUID), nullptr) << "only the PPI named is missing";

  const size_t sentAtBoot = board().uart().SentBytes().size();
  EXPECT_EQ(ConsoleShowText(3, 4, "screen only"), EFI_SUCCESS);
  EXPECT_EQ(board().vga().Screen()[4].substr(3, 11), "screen only");
  EXPECT_EQ(board().uart().SentBytes().size(), sentAtBoot);
}

// The foundation reads the setup variables from board memory, as from the flash part,
// each byte as the setup gives it, and two sessions alive on one thread read their
// own: one session's start writes nothing of another's.
TEST(FirmwareSessionTest, EachSessionsVariablesLieInBoardMemoryAsItsSetupGivesThem) {
  sim::FirmwareSetup first;
  first.variables = {{u"A", Guid("11111111-2222-3333-4444-555555555555"), 7, std::vector<uint8_t>(0x1234, 0xA1)},
                     {u"Empty", Guid("11111111-2222-3333-4444-666666666666"), 3, {}},
                     {u"B", Guid("11111111-2222-3333-4444-777777777777"), 7, {1, 2, 3, 4, 5}}};
  sim::FirmwareSetup second;
  second.variables = {{u"C", Guid("11111111-2222-3333-4444-888888888888"), 7, std::vector<uint8_t>(70000, 0x5E)}};
  sim::Board boardA, boardB;
  sim::FirmwareSession a(boardA, first);
  a.StartFoundation();
  sim::FirmwareSession b(boardB, second);
  b.StartFoundation();
  for (const auto &[session, setup] : {std::pair{&a, &first}, std::pair{&b, &second}}) {
    const pei::FoundationConfig &config = session->pei().Config;
    ASSERT_EQ(config.VariableCount, setup->variables.size());
    for (uint32_t i = 0; i < config.VariableCount; ++i) {
      const pei::VariableEntry &v = config.Variables[i];
      const std::vector<uint8_t> &bytes = setup->variables[i].data;
      ASSERT_EQ(v.Size, bytes.size()) << "variable " << i;
      EXPECT_EQ(v.Attributes, setup->variables[i].attributes);
      if (v.Size == 0) continue;
      EXPECT_TRUE(sim::IsBoardMemory(v.Data, v.Size)) << "variable " << i;
      EXPECT_EQ(std::memcmp(v.Data, bytes.data(), v.Size), 0) << "variable " << i;
    }
  }
}

// The store's region goes back with the variables in it; the next owner of its size
// that takes memory cleared finds zero there, not another session's variables.
TEST(FirmwareSessionTest, TheVariablesStoreGivenBackReadsZeroToTheNextOwner) {
  sim::FirmwareSetup setup;
  setup.variables = {{u"A", Guid("11111111-2222-3333-4444-555555555555"), 7, std::vector<uint8_t>(0x1234, 0xA1)}};
  sim::Board board;
  const void *stored = nullptr;
  {
    sim::FirmwareSession session(board, setup);
    session.StartFoundation();
    stored = session.pei().Config.Variables[0].Data;
  }
  sim::MemoryRegion next(64u << 10);  // the store's size for up to 64 KiB of variables
  if (next.data() != stored) GTEST_SKIP() << "the store's region was not the one kept";
  size_t nonzero = 0;
  for (size_t i = 0; i < next.size(); ++i) nonzero += next.data()[i] != 0;
  EXPECT_EQ(nonzero, 0u);
}

// A session takes the foundation instance the thread's last session gave back: it
// comes cleared, as the foundation's start leaves it, so that a session ended before
// its foundation started takes none of the last boot's memory for its own.
TEST(FirmwareSessionTest, TheNextSessionsFoundationInstanceReadsZero) {
  sim::Board board;
  {
    sim::FirmwareSession booted(board, {});
    booted.StartFoundation();
    ASSERT_NE(booted.pei().RegionBase, nullptr);
  }
  sim::FirmwareSession next(board, {});
  const auto *bytes = reinterpret_cast<const uint8_t *>(&next.pei());
  size_t nonzero = 0;
  for (size_t i = 0; i < sizeof(pei::PeiCoreInstance); ++i) nonzero += bytes[i] != 0;
  EXPECT_EQ(nonzero, 0u);
}

}  // namespace
