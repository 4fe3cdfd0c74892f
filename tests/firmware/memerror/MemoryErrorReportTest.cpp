// SPDX-License-Identifier: BSD-2-Clause-Patent
// The boot-time report against the board: which channels the core is told to leave
// out, what the screen shows, the bad-DIMM PCD and the SEL entry, for both sockets.
#include "pei/BoardPcdDatabase.h"
#include "memcore/CoreRecordLayout.h"
#include "SetupCache.h"
#include "memerror/MemoryErrorReport.h"
#include "firmware/memerror/RecoveryFixture.h"

namespace {

using sim::AccessKind;
using Bytes = std::vector<uint8_t>;

const std::string BLANK(80, ' ');

class MemoryErrorReportTest : public RecoveryTest {
 protected:
  void SetUp() override {
    cache_.assign(SETUP_CACHE_SIZE, 0);
    cache_[SetupByte::MemoryErrorReportSwitch] = 1;
  }
  void Records(Bytes bytes0x50to0x56) {
    for (uint8_t i = 0; i < bytes0x50to0x56.size(); ++i) SetCmos(static_cast<uint8_t>(0x50 + i), bytes0x50to0x56[i]);
  }
  void Report() {
    sentBefore_ = board().uart().SentBytes().size();
    machine().ClearTrace();
    ReportMemoryErrorsAtBoot(cache_.data(), memorySettings());
  }
  // Channels (socket * 8 + channel) whose enable byte the report cleared.
  std::vector<int> Disabled() {
    std::vector<int> out;
    for (uint32_t i = 0; i < 16; ++i)
      if (MemorySettingsChannelEnable(i / 8, i % 8) == 0) out.push_back(static_cast<int>(i));
    return out;
  }
  uint64_t BadDimmPcd() {
    uint64_t v = 0xDEAD;
    pei::PeiPcdValue(&pei(), nullptr, board_pcd::BAD_DIMM_LOCAL_TOKEN, &v);
    return v;
  }
  size_t PcdSets() { return pei().ServiceCalls[static_cast<uint32_t>(pei::Service::PcdSet)]; }
  // What the UART sent from byte `from` on.
  std::string SerialSince(size_t from) {
    const auto &sent = board().uart().SentBytes();
    return std::string(sent.begin() + static_cast<std::ptrdiff_t>(from), sent.end());
  }
  std::vector<uint8_t> cache_;
  size_t sentBefore_ = 0;
};

TEST_F(MemoryErrorReportTest, RecordedChannelsAreDisabledShownPublishedAndLogged) {
  Boot();
  Records({0xEC, 0x04, 0x30, 0x00, 0x00, 0x00, 0x00});
  Report();
  EXPECT_EQ(Disabled(), (std::vector<int>{1, 6}));
  EXPECT_EQ(ScreenRow(18).substr(2, 45), "Memory Error : Disable Channel P0_ChB P0_ChG ");
  EXPECT_EQ(ScreenRow(19).substr(2, 23), "Bad DIMM : P0_B0 P0_G0 ");
  EXPECT_EQ(ScreenRow(20), BLANK);
  EXPECT_EQ(BadDimmPcd(), 0x3004u);
  EXPECT_EQ(SelAsSent(), (std::vector<Bytes>{{0, 0, 2, 0, 0, 0, 0, 1, 0, 4, 0x0E, 0x00, 0x6F, 0xFF, 0xFF, 0xFF}}));
  // The records stay for the next boot.
  EXPECT_EQ(CmosRange(0x50, 0x52), (Bytes{0xEC, 0x04, 0x30}));
  // The serial terminal shows the same lines at the same places.
  EXPECT_EQ(board().SerialScreen()[18].substr(2, 45), "Memory Error : Disable Channel P0_ChB P0_ChG ");
}

TEST_F(MemoryErrorReportTest, WithTheScreenSwitchOffNothingIsShownButTheRestHappens) {
  firmwareSetup.pcds[0].Value = 0;  // board_pcd::SCREEN_OUTPUT_SWITCH
  Boot();
  Records({0xEC, 0x04, 0x30, 0x00, 0x00, 0x00, 0x00});
  Report();
  EXPECT_EQ(Disabled(), (std::vector<int>{1, 6}));
  EXPECT_EQ(ScreenRow(18), BLANK);
  EXPECT_EQ(BadDimmPcd(), 0x3004u);
  EXPECT_EQ(SelAsSent().size(), 1u);
}

// "Nonzero" is the rule, not "1": the lines reach the screen for 2 and 0xFF too.
class ScreenSwitchNonzeroTest : public MemoryErrorReportTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(ScreenSwitchNonzeroTest, ShowsTheLines) {
  firmwareSetup.pcds[0].Value = GetParam();  // the screen switch
  Boot();
  Records({0xEC, 0x04, 0x30, 0x00, 0x00, 0x00, 0x00});
  Report();
  EXPECT_EQ(ScreenRow(18).substr(2, 45), "Memory Error : Disable Channel P0_ChB P0_ChG ");
  EXPECT_EQ(ScreenRow(19).substr(2, 23), "Bad DIMM : P0_B0 P0_G0 ");
}

INSTANTIATE_TEST_SUITE_P(Switch, ScreenSwitchNonzeroTest, ::testing::Values(2, 0xFF),
                         [](const auto &info) { return "switch_" + std::to_string(int(info.param)); });

TEST_F(MemoryErrorReportTest, WithoutTheMarkerOrTheSetupSwitchNothingHappens) {
  Boot();
  struct Case {
    const char *name;
    uint8_t marker, setupSwitch;
  };
  for (const Case &c : {Case{"switch 0", 0xEC, 0}, Case{"switch 2", 0xEC, 2}, Case{"marker 0xEB", 0xEB, 1}}) {
    Records({c.marker, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00});
    cache_[SetupByte::MemoryErrorReportSwitch] = c.setupSwitch;
    const size_t pcdSets = PcdSets();
    Report();
    // Only the marker was read: one index write to 0x70 for it, besides register A.
    size_t indexWrites = 0;
    for (const auto &a : machine().TraceOf(AccessKind::PortWrite, 0x70)) indexWrites += a.value != 0x0A;
    EXPECT_EQ(indexWrites, 1u) << c.name;
    EXPECT_TRUE(Disabled().empty()) << c.name;
    EXPECT_EQ(PcdSets(), pcdSets) << c.name;
    EXPECT_TRUE(board().bmc().StoredSelRecords().empty()) << c.name;
  }
}

TEST_F(MemoryErrorReportTest, ASocketKeepsItsLastChannel) {
  Boot();
  // Every channel of socket 0 recorded: 0..6 go, 7 stays; the seventh entry wraps.
  Records({0xEC, 0x55, 0x55, 0x00, 0x00, 0x00, 0x00});
  Report();
  EXPECT_EQ(Disabled(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(BadDimmPcd(), 0x1555u);
  EXPECT_EQ(ScreenRow(18).substr(33), "P0_ChA P0_ChB P0_ChC P0_ChD P0_ChE P0_ChF P0_Ch");
  EXPECT_EQ(ScreenRow(19).substr(0, 13 + 6 * 7), "G Bad DIMM : P0_A0 P0_B0 P0_C0 P0_D0 P0_E0 P0_F0 P0_G0 ");

  // Channel 7 already out of service: the walk stops at channel 6.
  for (uint32_t c = 0; c < 8; ++c) WriteField8(memorySettings(), core_records::MemorySettings::ChannelEnable(0, c), 1);
  Records({0xEC, 0x55, 0x15, 0x00, 0x00, 0x80, 0x00});
  Report();
  EXPECT_EQ(Disabled(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(BadDimmPcd(), 0x0555u);
}

TEST_F(MemoryErrorReportTest, TheDimmDigitIsTheLowestBitOfTheField) {
  Boot();
  Records({0xEC, 0x00, 0xC2, 0x00, 0x00, 0x00, 0x00});  // channel 4: DIMM 1; channel 7: whole channel
  Report();
  EXPECT_EQ(ScreenRow(19).substr(13, 12), "P0_E1 P0_H0 ");
  EXPECT_EQ(BadDimmPcd(), 0xC200u);
}

TEST_F(MemoryErrorReportTest, SocketOneChannelsGoOnTheirOwnRows) {
  Boot();
  Records({0xEC, 0x00, 0x08, 0x20, 0x03, 0x00, 0x00});  // socket 0 ch 5 DIMM 1; socket 1 ch 2 DIMM 1, ch 4
  Report();
  EXPECT_EQ(Disabled(), (std::vector<int>{5, 10, 12}));
  EXPECT_EQ(ScreenRow(18).substr(2, 38), "Memory Error : Disable Channel P0_ChF ");
  EXPECT_EQ(ScreenRow(19).substr(2, 17), "Bad DIMM : P0_F1 ");
  EXPECT_EQ(ScreenRow(20), Line(33, "P1_ChK P1_ChM "));
  EXPECT_EQ(ScreenRow(21), Line(13, "P1_K1 P1_M0 "));
  EXPECT_EQ(BadDimmPcd(), 0x03200800u);
  EXPECT_EQ(SelAsSent().size(), 1u) << "one entry for the whole report";
  // On the line, each header goes out once, before the first entry, not again for
  // a later channel or the other socket: the screen alone cannot tell.
  EXPECT_EQ(SerialSince(sentBefore_),
            "\x1b[19;3HMemory Error : Disable Channel \x1b[20;3HBad DIMM : "
            "\x1b[19;34HP0_ChF \x1b[20;14HP0_F1 "
            "\x1b[21;34HP1_ChK \x1b[22;14HP1_K1 "
            "\x1b[21;41HP1_ChM \x1b[22;20HP1_M0 ");

  // Socket 1 alone still gets the header lines.
  board().vga().Clear();
  for (uint32_t i = 0; i < 16; ++i)
    WriteField8(memorySettings(), core_records::MemorySettings::ChannelEnable(i / 8, i % 8), 1);
  Records({0xEC, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00});
  Report();
  EXPECT_EQ(Disabled(), (std::vector<int>{15}));
  EXPECT_EQ(ScreenRow(18), Line(2, "Memory Error : Disable Channel "));
  EXPECT_EQ(ScreenRow(20), Line(33, "P1_ChP "));
  EXPECT_EQ(ScreenRow(21), Line(13, "P1_P1 "));
}

TEST_F(MemoryErrorReportTest, SocketOneKeepsItsLastChannelAndSocketZeroIsStillWalked) {
  Boot();
  Records({0xEC, 0x00, 0x00, 0x55, 0x55, 0x00, 0x00});
  Report();
  EXPECT_EQ(Disabled(), (std::vector<int>{8, 9, 10, 11, 12, 13, 14}));
  // Socket 0's map byte full does not stop socket 1, and the reverse.
  for (uint32_t i = 0; i < 16; ++i)
    WriteField8(memorySettings(), core_records::MemorySettings::ChannelEnable(i / 8, i % 8), 1);
  Records({0xEC, 0x01, 0x00, 0x04, 0x00, 0xFE, 0x00});
  Report();
  EXPECT_EQ(Disabled(), (std::vector<int>{9})) << "socket 0's channel 0 is its last";
}

TEST_F(MemoryErrorReportTest, WithoutTheIpmiTransportTheChannelsAreStillDisabled) {
  firmwareSetup.ipmiTransport = false;
  Boot();
  Records({0xEC, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00});
  Report();
  EXPECT_EQ(Disabled(), (std::vector<int>{1}));
  EXPECT_EQ(BadDimmPcd(), 0x4u);
  EXPECT_TRUE(board().bmc().Requests().empty());
}

TEST_F(MemoryErrorReportTest, NoRecordedBitsSetsThePcdToZeroAndLogsNothing) {
  Boot();
  Records({0xEC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  Report();
  EXPECT_EQ(BadDimmPcd(), 0u);
  EXPECT_EQ(PcdSets(), 1u);
  EXPECT_TRUE(board().bmc().Requests().empty());
  // Without MemorySettings the report does nothing at all.
  machine().ClearTrace();
  ReportMemoryErrorsAtBoot(cache_.data(), nullptr);
  EXPECT_TRUE(machine().Trace().empty());
}

}  // namespace
