// SPDX-License-Identifier: BSD-2-Clause-Patent
// Slot 28 against the board: what the handler finds in the core's warning log, the
// CMOS records it leaves, the SEL entry the BMC stores, the screen, the checkpoint
// port, and whether the board resets.
#include <tuple>

#include "Arch.h"
#include "PointerRegistry.h"
#include "firmware/memerror/RecoveryFixture.h"
#include "memerror/FatalErrorHandler.h"
#include "services/Registry.h"

namespace {

using sim::AccessKind;
using sim::BootEnd;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t NONE = 0xFF;

class FatalErrorHandlerTest : public RecoveryTest {
 protected:
  void SetUp() override { Boot(); }
  void Entry(uint32_t offset, uint32_t type, uint16_t size, uint8_t socket, uint8_t channel, uint8_t dimm) {
    ASSERT_EQ(memcore::WarningLogPlace(coreHost(), offset, type, size, socket, channel, dimm), EFI_SUCCESS);
  }
  BootEnd Fatal(uint32_t major, uint32_t minor = 0) {
    machine().ClearTrace();
    return EndOf([&] { CallHook(28, major, minor); });
  }
  size_t CmosAccesses() { return machine().TraceOf(AccessKind::PortWrite, 0x70).size(); }
  std::vector<uint8_t> SelEventData() {
    std::vector<uint8_t> out;
    for (const auto &r : SelAsSent()) out.insert(out.end(), r.begin() + 13, r.end());
    return out;
  }
};

TEST_F(FatalErrorHandlerTest, NoLocationMeansNoRecordNoSelNoResetAndAMessageOnlyForNoMemory) {
  EXPECT_EQ(Fatal(0xE8), BootEnd::None);
  EXPECT_EQ(ScreenRow(17), Line(2, "No memory DIMM detected"));
  EXPECT_EQ(ScreenRow(18), std::string(80, ' ')) << "no location line";
  EXPECT_EQ(CmosAccesses(), 0u);
  EXPECT_TRUE(board().bmc().StoredSelRecords().empty());
  EXPECT_EQ(CheckpointCodes(), Bytes{0xE8});

  board().vga().Clear();
  EXPECT_EQ(Fatal(0xED), BootEnd::None);
  EXPECT_EQ(ScreenRow(17), std::string(80, ' '));
  EXPECT_EQ(CheckpointCodes(), (Bytes{0xE8, 0xED}));

  // The other two majors that leave no memory at all.
  for (const auto &[major, minor, text] : std::vector<std::tuple<uint8_t, uint8_t, std::string>>{
           {0xF0, 0x00, "Failed at setting memory voltage regulator"}, {0xFE, 0x04, "Pmic power good fail"}}) {
    board().vga().Clear();
    EXPECT_EQ(Fatal(major, minor), BootEnd::None);
    EXPECT_EQ(ScreenRow(17), Line(2, text)) << std::hex << int(major);
  }
  EXPECT_EQ(CheckpointCodes(), (Bytes{0xE8, 0xED, 0xF0, 0xFE}));
}

TEST_F(FatalErrorHandlerTest, ACorrectableErrorIsLoggedButNeverRecordedShownOrResetFor) {
  Entry(0, 1, 0x13, 0, 2, 1);
  SetRecovery(1);
  EXPECT_EQ(Fatal(0x30), BootEnd::None);
  EXPECT_EQ(SelEventData(), (Bytes{0xA0, 0x00, 0x21}));
  EXPECT_EQ(CmosAccesses(), 0u);
  EXPECT_EQ(ScreenRow(17), std::string(80, ' '));
  EXPECT_EQ(CheckpointCodes(), Bytes{0x30});
}

TEST_F(FatalErrorHandlerTest, ARecoverableFailureIsRecordedLoggedAndResetFor) {
  Entry(100, 4, 0x4F, 1, 6, NONE);
  for (uint32_t channel : {1u, 3u, 4u}) SetChannelEnabled(0, channel, false);
  for (uint8_t i = 0x51; i <= 0x54; ++i) SetCmos(i, 0x55);  // leftovers without the marker
  board().pmc().SetRegister(0x1020, 0x00000105);            // bits of others in the PCH register
  EXPECT_EQ(Fatal(0x0A), BootEnd::WarmReset);

  EXPECT_EQ(CmosRange(0x50, 0x56), (Bytes{0xEC, 0x00, 0x00, 0x00, 0x30, 0x1A, 0x00}));
  EXPECT_EQ(SelEventData(), (Bytes{0xA1, 0xCC, 0xE7}));
  // The reset sequence, in order: PM1 status, the PCH register, POST code, reset.
  std::vector<std::pair<uint32_t, uint64_t>> writes;
  for (const auto &a : machine().Trace()) {
    if ((a.kind == AccessKind::PortWrite && (a.address == 0x500 || a.address == 0x80 || a.address == 0xCF9)) ||
        (a.kind == AccessKind::MmioWrite && a.address == 0xFE001020))
      writes.emplace_back(a.address, a.value);
  }
  const std::vector<std::pair<uint32_t, uint64_t>> expected = {
      {0x500, 0x0800}, {0xFE001020, 0x4105}, {0x80, 0xEC}, {0xCF9, 0x06}};
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(machine().TraceOf(AccessKind::PortWrite, 0x500)[0].width, 2);
  EXPECT_TRUE(CheckpointCodes().empty()) << "a reset does not return to the core";
}

// A reset that does not happen (ResetSystem2 returns, the reset line is held): the
// handler waits in its dead loop and never returns to the core.
TEST_F(FatalErrorHandlerTest, AResetThatDoesNotHappenEndsInTheDeadLoop) {
  Entry(0, 1, 0x13, 0, 5, 1);
  pei().ResetSystem2Returns = true;
  board().resetControl().faults().ignoreResets = true;
  EXPECT_EQ(Fatal(0x0A), BootEnd::DeadLoop);
  EXPECT_EQ(Cmos(0x52), 0x08);
  EXPECT_EQ(machine().TraceOf(AccessKind::PortWrite, 0xCF9).size(), 1u);
  EXPECT_TRUE(CheckpointCodes().empty());
}

TEST_F(FatalErrorHandlerTest, WithoutTheIpmiTransportTheRecordIsMadeButNoResetFollows) {
  sim::FirmwareSetup setup = sim::DefaultFirmwareSetup();
  setup.ipmiTransport = false;
  sim::Board other;
  sim::FirmwareSession firmware(other, setup);
  sim::ScopedMachine scoped(other.machine());
  firmware.StartFirmware();
  memcore::CoreRecords r{};
  ASSERT_EQ(memcore::MemCoreLocateRecords(&r), EFI_SUCCESS);
  ASSERT_EQ(memcore::WarningLogPlace(r.CoreHost, 100, 4, 0x4F, 1, 6, NONE), EFI_SUCCESS);

  EXPECT_EQ(EndOf([&] { firmware.CallHook(28, {0x0A, 0}); }), BootEnd::None);
  EXPECT_EQ(other.rtc().Byte(0x50), 0xEC);
  EXPECT_EQ(other.rtc().Byte(0x54), 0x30);
  EXPECT_TRUE(other.bmc().StoredSelRecords().empty());
  EXPECT_EQ(other.vga().Screen()[17], Line(2, "Failed at Memory training"));
  EXPECT_EQ(other.vga().Screen()[18], Line(2, "Location : CPU1 ChannelO"));
  EXPECT_EQ(other.checkpoints().Codes(), Bytes{0x0A});
}

TEST_F(FatalErrorHandlerTest, TheLogScanTriesEveryByteAndSkipsEntriesOfTheWrongSize) {
  struct Case {
    const char *name;
    std::function<void()> log;
    uint8_t index, bits;
  };
  const Case cases[] = {
      {"a type 1 entry of size 0x14 is skipped",
       [&] {
         Entry(0, 1, 0x14, 0, 1, 0);
         Entry(41, 1, 0x13, 0, 3, 1);
       },
       0x51, 0x80},
      {"socket 2 is no location; the next entry decides",
       [&] {
         Entry(0, 2, 0x1E, 2, 1, 0);
         Entry(0x40, 10, 0x17, 0, 1, 0);
       },
       0x51, 0x04},
      {"channel 8 is no location",
       [&] {
         Entry(0, 3, 0x20, 0, 8, 0);
         Entry(0x21, 0x19, 0x19, 1, 7, 1);
       },
       0x54, 0x80},
      {"a type 8 entry gives no location, whatever its bytes hold",
       [&] {
         Entry(0, 8, 0x19, 1, 2, 0);
         Entry(41, 1, 0x13, 0, 3, 1);
       },
       0x51, 0x80},
      {"an entry at the last candidate offsets", [&] { Entry(4096 - 0x13, 1, 0x13, 0, 4, 0); }, 0x52, 0x01},
      // DIMM numbers past 1 are not given: the whole channel, never a neighbour's bits.
      {"DIMM 5", [&] { Entry(0, 5, 0x1E, 0, 2, 5); }, 0x51, 0x30},
  };
  for (const auto &c : cases) {
    memcore::WarningLogClear(coreHost());
    for (uint8_t i = 0x50; i <= 0x56; ++i) SetCmos(i, 0);
    c.log();
    EXPECT_EQ(Fatal(0x0A), BootEnd::WarmReset) << c.name;
    EXPECT_EQ(Cmos(c.index), c.bits) << c.name;
    for (uint8_t i = 0x51; i <= 0x54; ++i) {
      if (i != c.index) {
        EXPECT_EQ(Cmos(i), 0) << c.name << ": byte " << std::hex << int(i);
      }
    }
  }
  // The DIMM-5 failure was logged as a channel failure too.
  EXPECT_EQ(SelEventData().back(), 0x27);
}

TEST_F(FatalErrorHandlerTest, FailuresOfLaterBootsAccumulate) {
  SetCmos(0x50, 0xEC);
  SetCmos(0x51, 0x01);
  SetCmos(0x52, 0x08);
  SetCmos(0x53, 0x40);
  Entry(0, 1, 0x13, 0, 4, NONE);
  EXPECT_EQ(Fatal(0x0A), BootEnd::WarmReset);
  EXPECT_EQ(CmosRange(0x50, 0x54), (Bytes{0xEC, 0x01, 0x0B, 0x40, 0x00}));
}

// A failure the records already hold: this boot's report did not take the channel
// out (its switch is off, or the setup could not be read), so a reset would bring
// the same failure back on every boot. The board logs it, shows it and stops.
TEST_F(FatalErrorHandlerTest, AFailureTheRecordsAlreadyHoldIsNotResetForAgain) {
  struct Case {
    const char *name;
    uint8_t marker, before;  // 0x50 and 0x52 before the failure
    uint8_t dimm;
    BootEnd end;
    uint8_t after;  // 0x52
  };
  const Case cases[] = {
      {"DIMM 1 of channel F recorded, fails again", 0xEC, 0x08, 1, BootEnd::None, 0x08},
      {"the whole channel recorded, DIMM 1 fails", 0xEC, 0x0C, 1, BootEnd::None, 0x0C},
      {"the whole channel recorded, no DIMM given", 0xEC, 0x0C, NONE, BootEnd::None, 0x0C},
      {"DIMM 1 recorded, DIMM 0 is new", 0xEC, 0x08, 0, BootEnd::WarmReset, 0x0C},
      {"DIMM 1 recorded, no DIMM given is more", 0xEC, 0x08, NONE, BootEnd::WarmReset, 0x0C},
      {"the bits without the marker are no record", 0x00, 0x08, 1, BootEnd::WarmReset, 0x08},
  };
  for (const auto &c : cases) {
    for (uint8_t i = 0x50; i <= 0x56; ++i) SetCmos(i, 0);
    SetCmos(0x50, c.marker);
    SetCmos(0x52, c.before);
    memcore::WarningLogClear(coreHost());
    Entry(0, 1, 0x13, 0, 5, c.dimm);
    const size_t selBefore = board().bmc().StoredSelRecords().size();
    const size_t checkpointsBefore = CheckpointCodes().size();
    board().vga().Clear();
    EXPECT_EQ(Fatal(0x0A), c.end) << c.name;
    EXPECT_EQ(CmosRange(0x50, 0x54), (Bytes{0xEC, 0, c.after, 0, 0})) << c.name;
    EXPECT_EQ(board().bmc().StoredSelRecords().size(), selBefore + 1) << c.name;
    if (c.end == BootEnd::None) {
      EXPECT_TRUE(machine().TraceOf(AccessKind::PortWrite, 0xCF9).empty()) << c.name;
      EXPECT_EQ(ScreenRow(17), Line(2, "Failed at Memory training")) << c.name;
      EXPECT_EQ(CheckpointCodes().size(), checkpointsBefore + 1) << c.name;
    }
  }
}

// A dead RTC well floats every read to 0xFF and keeps no write: the record cannot
// reach the next boot's report, so a reset would only meet the failure again.
TEST_F(FatalErrorHandlerTest, ACmosThatKeepsNothingGetsNoRecoveryReset) {
  board().rtc().faults().readsAllOnes = true;
  Entry(0, 1, 0x13, 0, 5, 1);
  EXPECT_EQ(Fatal(0x0A), BootEnd::None);
  EXPECT_TRUE(machine().TraceOf(AccessKind::PortWrite, 0xCF9).empty());
  EXPECT_EQ(board().bmc().StoredSelRecords().size(), 1u);
  EXPECT_EQ(ScreenRow(17), Line(2, "Failed at Memory training"));
  EXPECT_EQ(CheckpointCodes().size(), 1u);
}

TEST_F(FatalErrorHandlerTest, TheLastChannelInServiceOfASocketIsNeverRecorded) {
  struct Case {
    const char *name;
    uint8_t socket, channel;
    BootEnd end;
    Bytes cmos;  // 0x50..0x56
  };
  const Case cases[] = {
      {"socket 0, channel 7 is its last", 0, 7, BootEnd::None, {0, 0, 0, 0, 0, 0x7F, 0x00}},
      {"socket 1 still has all of its channels", 1, 0, BootEnd::WarmReset, {0xEC, 0, 0, 0x03, 0, 0x7F, 0x00}},
  };
  for (const auto &c : cases) {
    for (uint8_t i = 0x50; i <= 0x56; ++i) SetCmos(i, 0);
    memcore::WarningLogClear(coreHost());
    for (uint32_t channel = 0; channel < 7; ++channel) SetChannelEnabled(0, channel, false);
    Entry(0, 1, 0x13, c.socket, c.channel, NONE);
    const size_t selBefore = board().bmc().StoredSelRecords().size();
    board().vga().Clear();
    EXPECT_EQ(Fatal(0x0A), c.end) << c.name;
    EXPECT_EQ(CmosRange(0x50, 0x56), c.cmos) << c.name;
    EXPECT_EQ(board().bmc().StoredSelRecords().size(), selBefore + 1) << c.name;
    if (c.end == BootEnd::None) {
      EXPECT_EQ(ScreenRow(17), Line(2, "Failed at Memory training")) << c.name;
    }
  }
  // The same guard on socket 1: channels 8..14 out of service, a failure on 15.
  for (uint8_t i = 0x50; i <= 0x56; ++i) SetCmos(i, 0);
  memcore::WarningLogClear(coreHost());
  for (uint32_t channel = 0; channel < 8; ++channel) SetChannelEnabled(0, channel, true);
  for (uint32_t channel = 0; channel < 7; ++channel) SetChannelEnabled(1, channel, false);
  Entry(0, 1, 0x13, 1, 7, 1);
  EXPECT_EQ(Fatal(0x0A), BootEnd::None);
  EXPECT_EQ(CmosRange(0x50, 0x56), (Bytes{0, 0, 0, 0, 0, 0x00, 0x7F}));
}

// Recovery runs only when the switch is exactly 1: 0, 2 and 0xFF all log and show
// without recording or resetting.
class RecoveryNotOnTest : public FatalErrorHandlerTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(RecoveryNotOnTest, LogsAndShowsButRecordsNothing) {
  SetRecovery(GetParam());
  Entry(0, 1, 0x13, 0, 5, 1);
  EXPECT_EQ(Fatal(0x0A), BootEnd::None);
  EXPECT_EQ(CmosAccesses(), 0u);
  EXPECT_EQ(SelEventData(), (Bytes{0xA1, 0xCC, 0x51}));
  EXPECT_EQ(ScreenRow(18), Line(2, "Location : DIMM_P0_F1"));
  EXPECT_EQ(CheckpointCodes(), Bytes{0x0A});
}

INSTANTIATE_TEST_SUITE_P(Switch, RecoveryNotOnTest, ::testing::Values(0, 2, 0xFF),
                         [](const auto &info) { return "switch_" + std::to_string(int(info.param)); });

TEST_F(FatalErrorHandlerTest, MissingCoreRecordsAreSurvivedWithoutACheckpoint) {
  EXPECT_EQ(EndOf([] { HandleFatalMemoryError(nullptr, 0xE8, 0); }), BootEnd::None);
  EXPECT_EQ(ScreenRow(17), Line(2, "No memory DIMM detected"));

  Entry(0, 1, 0x13, 0, 5, 1);
  RegistryFromMm7()->Slot[3] = 0;
  EXPECT_EQ(Fatal(0x0A), BootEnd::None) << "no recovery without the settings";
  EXPECT_EQ(CmosAccesses(), 0u);
  EXPECT_EQ(SelEventData().size(), 3u);
  EXPECT_TRUE(CheckpointCodes().empty());
}

}  // namespace
