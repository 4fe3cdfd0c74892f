// SPDX-License-Identifier: BSD-2-Clause-Patent
// Slot 0 on the board: the setup cache built once a boot, the ME's flag in
// MemorySettings, CMOS 0x7D and its PCD with the reset request, and the order of it
// all; then the recovery story end to end over whole boots.
#include "MePpis.h"
#include "memcore/CoreRecordLayout.h"
#include "pei/BoardPcdDatabase.h"
#include "SetupCache.h"
#include "firmware/me/MeFixture.h"
#include "prep/CmosSettingSync.h"
#include "scenario/Scenarios.h"
#include "services/PeiServicesAccess.h"

namespace {

// The setup cache HOB, as the later modules that read it look it up.
constexpr EFI_GUID SETUP_CACHE_HOB = Guid("3bb57b12-ce3b-4253-b2cb-4cfa1a2a06cb");

using pei::Service;
using sim::BootEnd;

// The helpers read the session this fixture booted, through pei(), records() and memorySettings().
// Tests that build their own sim::Board have to locate that board's records themselves.
class PlatformInitHookTest : public MeTest {
 protected:
  // A running count over the whole session, start-up included, so tests compare it before and
  // after a call.
  uint32_t Calls(Service s) { return pei().ServiceCalls[static_cast<uint32_t>(s)]; }
  uint8_t MeFlagByte() { return ReadField8(memorySettings(), core_records::MemorySettings::ME_FLAG); }
  bool CmosBackedPcd() {
    uint64_t v = 0xEE;
    EXPECT_TRUE(pei::PeiPcdValue(&pei(), &board_pcd::CPU_TOKEN_SPACE, board_pcd::CMOS_BACKED_SETTING, &v));
    return v != 0;
  }
  uint8_t ResetRequest() { return ReadField8(records().PlatformHost, core_records::PlatformHost::RESET_REQUEST); }
};

TEST_F(PlatformInitHookTest, TheFirstCallBuildsTheCacheAndTheSecondReusesIt) {
  sim::SetSetupByte(firmwareSetup, setup_store::SOCKET_PROCESSOR_CORE_CONFIG, 4, 0x5C);
  firmwareSetup.pcds.push_back({&board_pcd::CPU_TOKEN_SPACE, board_pcd::CMOS_BACKED_SETTING, 1, 0});
  Boot();
  CallHook(0);
  EFI_HOB_GUID_TYPE *hob = FindGuidHob(SETUP_CACHE_HOB);
  ASSERT_NE(hob, nullptr);
  // 37708 data bytes asked for; the foundation keeps HOBs 8-byte aligned.
  EXPECT_GE(GuidHobDataSize(hob), SETUP_CACHE_SIZE);
  // Rounding up adds at most 7 bytes: 37708 becomes 37712, still under the limit of 37716.
  EXPECT_LT(GuidHobDataSize(hob), SETUP_CACHE_SIZE + 8);
  // The byte set at offset 4 of the variable turns up at 0x609D, which puts the variable's start
  // at 0x6099 in the cache.
  EXPECT_EQ(static_cast<uint8_t *>(GuidHobData(hob))[0x609D], 0x5C);
  EXPECT_EQ(MeFlagByte(), 1) << "the ME got ready with its flag set";

  const uint32_t hobs = Calls(Service::CreateHob), reads = Calls(Service::GetVariable);
  CallHook(0);
  EXPECT_EQ(Calls(Service::CreateHob), hobs) << "no second cache";
  // The second call reads only MeRcConfiguration, for the ME wait.
  EXPECT_EQ(Calls(Service::GetVariable), reads + 1);
  EXPECT_EQ(FindGuidHob(SETUP_CACHE_HOB), hob);
}

// The byte is the inverse of the ME's bit: bit clear gives 1, bit set gives 0. The timed-out case
// also has the bit clear, so its 0 can come only from the wait failing.
TEST_F(PlatformInitHookTest, ByteMeFlagFollowsTheWaitsOutcome) {
  struct Case {
    const char *name;
    bool flagBit;
    int64_t readyAfterMs;
    uint8_t byte;
  };
  for (const Case &c :
       {Case{"flag set", false, 5, 1}, Case{"flag clear", true, 5, 0}, Case{"timed out", false, -1, 0}}) {
    sim::BoardConfig config;
    config.me.flagBitSet = c.flagBit;
    config.me.readyAfterMs = c.readyAfterMs;
    sim::Board board(config);
    sim::FirmwareSession firmware(board, sim::DefaultFirmwareSetup());
    firmware.StartFirmware();
    firmware.CallHook(0);
    memcore::CoreRecords r{};
    // The lookup takes no session argument, so it has to run while this iteration's firmware is
    // the live one.
    memcore::MemCoreLocateRecords(&r);
    EXPECT_EQ(ReadField8(r.MemorySettings, core_records::MemorySettings::ME_FLAG), c.byte) << c.name;
  }
}

// A core that has not published MemorySettings (slot 3 empty) gets no ME flag written
// anywhere, not even at offset 0x868 of nothing, though the ME (kind 1) is ready with
// its flag; the rest of the hook still runs.
TEST_F(PlatformInitHookTest, WithSlot3EmptyTheMeFlagIsWrittenNowhere) {
  Boot();
  EFI_HOB_GUID_TYPE *hob = FindGuidHob(core_records::REGISTRY_HOB_GUID);
  ASSERT_NE(hob, nullptr);
  auto *registry = static_cast<core_records::Registry *>(GuidHobData(hob));
  // Emptied after Boot() has located the records, so memorySettings() still points at the record
  // and can show that nothing was written there.
  registry->Slot[core_records::Slot::MEMORY_SETTINGS] = 0;
  EXPECT_EQ(EndOf([&] { CallHook(0); }), sim::BootEnd::None);
  EXPECT_EQ(MeFlagByte(), 0) << "the record the core did not publish";
  EXPECT_FALSE(machine().TraceOf(sim::AccessKind::PortWrite, 0x70).empty()) << "the CMOS sync ran";
}

TEST_F(PlatformInitHookTest, WithoutACacheNothingElseRuns) {
  Boot();
  SetCmos(0x7D, 0x00);
  sim::SetSetupByte(firmwareSetup, setup_store::SOCKET_PROCESSOR_CORE_CONFIG, 4, 1);
  // Injected after Boot(), because start-up needs HOBs of its own, the core's registry among them;
  // the failure then hits the cache allocation.
  pei::PeiFailService(&pei(), Service::CreateHob, EFI_OUT_OF_RESOURCES);
  machine().ClearTrace();
  CallHook(0);
  EXPECT_EQ(MeFlagByte(), 0);
  // The sync selects index 0x7D even when the byte needs no change, so an empty trace on port 0x70
  // means it was not entered at all.
  EXPECT_TRUE(machine().TraceOf(sim::AccessKind::PortWrite, 0x70).empty()) << "no CMOS sync, no report";
}

TEST_F(PlatformInitHookTest, ACacheHobOfAnotherModuleTooShortIsNotReadPast) {
  // 0x100 bytes against the 37708 of a full cache. The hook finds it by GUID, and must check its
  // size before using any offset such as 0x609D.
  firmwareSetup.hobs.push_back({SETUP_CACHE_HOB, std::vector<uint8_t>(0x100, 0xFF)});
  Boot();
  machine().ClearTrace();
  CallHook(0);
  // With a usable cache the same call leaves 1 here, as the first test shows, so 0 means the ME
  // step was not reached.
  EXPECT_EQ(MeFlagByte(), 0) << "the hook returned at once";
}

TEST_F(PlatformInitHookTest, TheCmosBackedSettingFollowsSetup) {
  struct Case {
    uint8_t old;
    bool on;
    uint8_t now;
    bool resetRequested;
  };
  // On sets both bits of mask 0x30, off clears both: 0x8F becomes 0xBF, 0x70 becomes 0x40. A
  // half-set 0x10 changes either way, to 0x30 or 0x00. The reset is requested exactly when the
  // byte changes.
  const Case cases[] = {
      {0x00, true, 0x30, true},
      {0xFF, true, 0xFF, false},
      {0x10, false, 0x00, true},
      {0x10, true, 0x30, true},
      {0xCF, false, 0xCF, false},
      {0x30, false, 0x00, true},
      // The other six bits are the board's and stay as they were.
      {0x70, false, 0x40, true},
      {0x8F, true, 0xBF, true},
  };
  for (const auto &c : cases) {
    boardConfig.cmos[0x7D] = c.old;
    firmwareSetup = sim::DefaultFirmwareSetup();
    // Seeded with the opposite of the expected value, so a match proves the PCD was written, even
    // in the cases where CMOS already agrees with setup.
    firmwareSetup.pcds.push_back({&board_pcd::CPU_TOKEN_SPACE, board_pcd::CMOS_BACKED_SETTING, 1, c.on ? 0u : 1u});
    sim::Board board(boardConfig);
    sim::FirmwareSession firmware(board, firmwareSetup);
    firmware.StartFirmware();
    std::vector<uint8_t> cache(SETUP_CACHE_SIZE, 0);
    // 7 rather than 1: a nonzero setup byte counts as on, and the PCD must still read 1.
    cache[SetupByte::CmosBackedSetting] = c.on ? 7 : 0;
    board.machine().ClearTrace();
    CmosSettingSync(cache.data());
    EXPECT_EQ(board.rtc().Byte(0x7D), c.now) << std::hex << int(c.old);
    uint64_t pcd = 0xEE;
    pei::PeiPcdValue(&firmware.pei(), &board_pcd::CPU_TOKEN_SPACE, board_pcd::CMOS_BACKED_SETTING, &pcd);
    EXPECT_EQ(pcd, c.on ? 1u : 0u) << std::hex << int(c.old);
    memcore::CoreRecords r{};
    memcore::MemCoreLocateRecords(&r);
    EXPECT_EQ(ReadField8(r.PlatformHost, core_records::PlatformHost::RESET_REQUEST), c.resetRequested ? 4 : 0);
    // Straight to the index register: no wait on the RTC's update flag, and a data
    // write only when the two bits change.
    const auto index = board.machine().TraceOf(sim::AccessKind::PortWrite, 0x70);
    // Without this check the loop below would pass on an empty trace.
    ASSERT_FALSE(index.empty());
    for (const auto &a : index) EXPECT_EQ(a.value, 0x7Du);
    EXPECT_EQ(board.machine().TraceOf(sim::AccessKind::PortWrite, 0x71).size(), c.resetRequested ? 1u : 0u);
  }
}

// ---- the recovery story over whole boots --------------------------------------------

struct BootSeen {
  BootEnd end;
  std::array<std::string, 25> screen, serial;
  std::vector<bool> channelsTrained;  // CoreHost's channel-enabled bytes, i = socket * 8 + channel
  uint64_t badDimmPcd;
  std::vector<std::array<uint8_t, 16>> sel;
};

std::vector<BootSeen> RunStory(sim::Scenario scenario) {
  // One board serves the whole story, so the CMOS and SEL contents of one boot are there for the
  // next, while the firmware session is handed in per boot.
  sim::Board board(scenario.board);
  std::vector<BootSeen> seen;
  sim::RunScenario(
      scenario, board, [&](uint32_t, sim::FirmwareSession &firmware, sim::Board &b, const sim::BootOutcome &o) {
        BootSeen s{o.end, b.vga().Screen(), b.SerialScreen(), {}, 0, {}};
        memcore::CoreRecords r{};
        memcore::MemCoreLocateRecords(&r);
        for (uint32_t i = 0; i < 16; ++i)
          s.channelsTrained.push_back(ReadField8(r.CoreHost, core_records::CoreHost::ChannelEnabled(i / 8, i % 8)) !=
                                      0);
        pei::PeiPcdValue(&firmware.pei(), nullptr, board_pcd::BAD_DIMM_LOCAL_TOKEN, &s.badDimmPcd);
        // The BMC keeps records from earlier boots, so the storage time picks out those of this
        // boot.
        for (const auto &rec : b.bmc().StoredSelRecords())
          if (rec.storedAtNs >= o.startNs) s.sel.push_back(rec.bytes);
        for (const auto &v : b.machine().Violations()) ADD_FAILURE() << v;
        seen.push_back(s);
      });
  return seen;
}

TEST(RecoveryStory, AFailingDimmCostsOneResetAndTheChannelOnEveryLaterBoot) {
  struct Case {
    const char *scenario;
    uint32_t channel;  // socket * 8 + channel
    const char *channelRow, *dimmRow;
    unsigned channelRowIndex, dimmRowIndex;
    uint64_t pcd;
  };
  // Index 11 is socket 1, channel 3, lettered L because letters run on across sockets. The PCD bit
  // is channel * 2 + DIMM: P0_F1 gives 5 * 2 + 1 = 11, or 0x800, and P1_L0 gives 11 * 2 + 0 = 22.
  const Case cases[] = {
      {"dimm-failure", 5, "  Memory Error : Disable Channel P0_ChF ", "  Bad DIMM : P0_F1 ", 18, 19, 0x800},
      {"socket1-failure", 11, "                                 P1_ChL ", "             P1_L0 ", 20, 21, 0x1u << 22},
  };
  for (const auto &c : cases) {
    sim::Scenario s = *sim::BuiltInScenario(c.scenario);
    // Repeating the last boot shows that the channel stays off after a boot that already ran
    // without it, not just straight after the reset.
    s.boots.push_back(s.boots.back());  // a third boot
    const auto boots = RunStory(s);
    ASSERT_EQ(boots.size(), 3u);
    EXPECT_EQ(boots[0].end, BootEnd::WarmReset) << c.scenario;
    ASSERT_EQ(boots[0].sel.size(), 1u);
    EXPECT_EQ(boots[0].sel[0][10], 0x0C) << "the memory error record";
    for (int b : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.scenario << ", boot " << b + 1);
      EXPECT_EQ(boots[b].end, BootEnd::None) << "no reset";
      EXPECT_FALSE(boots[b].channelsTrained[c.channel]) << "trained without the channel";
      // Flipping the lowest bit stays within the socket: 5 pairs with 4, and 11 with 10. It
      // catches a recovery that disables more than the failing channel.
      EXPECT_TRUE(boots[b].channelsTrained[c.channel ^ 1]) << "its neighbour trains";
      // The leading blanks of the expected text pin the column as well; whatever follows it in the
      // row is not compared.
      EXPECT_EQ(boots[b].screen[c.channelRowIndex].substr(0, std::string(c.channelRow).size()), c.channelRow);
      EXPECT_EQ(boots[b].screen[c.dimmRowIndex].substr(0, std::string(c.dimmRow).size()), c.dimmRow);
      EXPECT_EQ(boots[b].serial[c.channelRowIndex], boots[b].screen[c.channelRowIndex]);
      EXPECT_EQ(boots[b].badDimmPcd, c.pcd);
      // The disable record is logged again on both later boots, while the memory error record
      // belongs to the first boot alone.
      ASSERT_EQ(boots[b].sel.size(), 1u);
      EXPECT_EQ(boots[b].sel[0][10], 0x0E) << "the channel-disable record";
    }
  }
}

}  // namespace
