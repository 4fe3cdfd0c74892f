// SPDX-License-Identifier: BSD-2-Clause-Patent
// What boardsim reports: the default story of a failing DIMM over two boots, and
// scenario files with the errors a person makes in them.
#include <gtest/gtest.h>

#include "scenario/Scenarios.h"
#include "boardsim/BootReport.h"

namespace {

// Checks what a person reads after running a scenario and what they are told when the scenario is
// wrong. The first test runs the built-in failing-DIMM story and compares its two boots, because
// what boot 1 leaves in CMOS decides what boot 2 reports and disables. The other tests only parse
// scenario JSON, looking at the board, the device faults or the error text that comes out. A
// failed parse gives an empty result and an error string, so a successful one is asserted before
// it is dereferenced.
TEST(BoardsimReport, TheDefaultStoryRecordsResetsReportsAndTrainsWithoutTheChannel) {
  const auto scenario = sim::BuiltInScenario(sim::DEFAULT_SCENARIO);
  ASSERT_TRUE(scenario);
  const auto boots = boardsim::RunScenarioReports(*scenario);
  const nlohmann::json j = boardsim::ScenarioJson(*scenario, boots);
  // Indexing a const JSON array past its end is not checked, so the test must stop here unless
  // both boots exist.
  ASSERT_EQ(j["boots"].size(), 2u);
  const auto &first = j["boots"][0];
  const auto &second = j["boots"][1];

  // Boot 1: the fatal path, the SEL record, the CMOS record, the reset.
  EXPECT_EQ(first["end"], "warm reset");
  EXPECT_EQ(first["reset"], "warm reset");
  ASSERT_EQ(first["sel"].size(), 1u);
  // Two hex digits make a byte, so 14 digits skip the first seven bytes of the IPMI record: record
  // ID, record type and timestamp. The comparison then does not depend on when the record was
  // written.
  EXPECT_EQ(first["sel"][0]["hex"].get<std::string>().substr(14), "0100040c086fa1cc51");
  // The dump holds two digits per CMOS byte, so index 0x50 begins at digit 160 and 14 digits cover
  // 0x50 to 0x56.
  EXPECT_EQ(first["cmos"].get<std::string>().substr(0x50 * 2, 14), "ec000800000000");
  // The reset ended the boot inside this call, so it is the last one listed and is marked as not
  // returned.
  const auto &lastCall = first["hooks"].back();
  EXPECT_EQ(lastCall["slot"], 28);
  EXPECT_EQ(lastCall["returned"], false);

  // Boot 2: the report on both screens, the channel-disable record, no reset, and
  // channel F (socket 0, channel 5) left out of training.
  EXPECT_EQ(second["end"], "completed");
  // Index 5 is channel F, counting A as 0. Seeing it enabled in boot 1 shows that boot 2 turned it
  // off because of the recorded error, not because the board started that way.
  EXPECT_TRUE(first["channels_enabled"][5].get<bool>());
  EXPECT_FALSE(second["channels_enabled"][5].get<bool>());
  EXPECT_FALSE(second["channels_trained"][5].get<bool>());
  EXPECT_TRUE(second["channels_trained"][4].get<bool>());
  EXPECT_TRUE(second["reset"].is_null());
  // The text starts in column 2. Both lengths, 38 and 17, take in the blank after the name, so a
  // longer name such as one more digit would fail.
  EXPECT_EQ(second["screen"][18].get<std::string>().substr(2, 38), "Memory Error : Disable Channel P0_ChF ");
  EXPECT_EQ(second["screen"][19].get<std::string>().substr(2, 17), "Bad DIMM : P0_F1 ");
  EXPECT_EQ(second["serial_screen"][18], second["screen"][18]);
  ASSERT_EQ(second["sel"].size(), 1u);
  EXPECT_EQ(second["sel"][0]["hex"].get<std::string>().substr(14), "0100040e006fffffff");
  // Each boot shows its own serial output: boot 2's bytes hold one progress byte
  // 0xB1 in the corner (ESC [25;79H B1), its own, not boot 1's as well.
  const std::string progress =
      "1b5b32353b373948"
      "4231";
  const std::string bytes = second["serial_bytes"];
  size_t count = 0;
  // The search resumes one digit after each hit, so a copy of boot 1's output in front of boot 2's
  // would raise the count to 2.
  for (size_t at = bytes.find(progress); at != std::string::npos; at = bytes.find(progress, at + 1)) ++count;
  EXPECT_EQ(count, 1u);

  const std::string text = boardsim::ScenarioText(*scenario, boots);
  EXPECT_NE(text.find("boot 1: warm reset"), std::string::npos);
  EXPECT_NE(text.find("boot 2: completed"), std::string::npos);
  EXPECT_NE(text.find("POST memory resize"), std::string::npos);
  EXPECT_NE(text.find("recorded: P0_ChF(DIMM 1)"), std::string::npos);
}

TEST(BoardsimReport, AScenarioFileDescribesItsOwnBoard) {
  std::string error;
  const auto s = sim::ScenarioFromJson(R"({
      "name": "mine", "boots": 2, "boot_modes": ["normal", "s3"],
      "cmos": {"0x76": 1, "119": 3},
      "dimms": [{"socket": 1, "channel": 2, "slot": 1, "failing": true, "major": "0x31"},
                {"socket": 0, "channel": 7, "slot": 0, "present": false}],
      "setup": [{"variable": "MeRcConfiguration", "byte": "0x73", "value": 5, "boot": 2}],
      "me": {"ready_after_ms": "never", "kind_code": 3},
      "ipmi": false, "environment_type": 2})",
                                       error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->boots.size(), 2u);
  EXPECT_EQ(s->boots[1].bootMode, BOOT_ON_S3_RESUME);
  // CMOS keys are strings in either base: "119" is decimal and lands at index 0x77, next to the
  // hex key 0x76.
  EXPECT_EQ(s->board.cmos.at(0x77), 3);
  // DIMMs lie in one flat array, eight channels to a socket and two slots to a channel. Socket 1,
  // channel 2, slot 1 is (8 + 2) * 2 + 1 = 21, and the absent DIMM below is 7 * 2 = 14.
  const sim::Dimm &failing = s->board.dimms[(1 * 8 + 2) * 2 + 1];
  EXPECT_TRUE(failing.failing);
  EXPECT_EQ(failing.major, 0x31);
  EXPECT_FALSE(s->board.dimms[(0 * 8 + 7) * 2].present);
  // The word "never" is stored as -1, which no real delay can be.
  EXPECT_EQ(s->board.me.readyAfterMs, -1);
  EXPECT_FALSE(s->boots[0].ipmiTransport);
  EXPECT_EQ(s->boots[0].hobs.size(), 1u);
}

// Numbers are given both as JSON numbers (12, 16) and as hex strings (0x00C4, 0x100, 0xC0), so
// both forms have to reach the fields. Several JSON keys differ from the field they set:
// update_stuck becomes updateInProgressStuck.
TEST(BoardsimReport, AScenarioFileGivesEveryDeviceModelItsFaultPlan) {
  std::string error;
  const auto s = sim::ScenarioFromJson(R"({"device_faults": {
      "rtc": {"update_stuck": true, "reads_all_ones": true},
      "lpc": {"decode_veto": true, "mirrors_locked": true},
      "super_io": {"absent": true},
      "uart": {"absent": true, "transmitter_stuck_after": 12, "fifo_unusable": true},
      "reset": {"ignored": true},
      "tpm": {"absent": true, "never_ready": true, "burst_count_zero": true, "expect_stuck": true,
              "never_completes": true, "response_tag": "0x00C4", "extra_response_bytes": 16},
      "acpi_pm": {"pm1_status_stuck": "0x100"},
      "spi": {"bar_unprogrammed": true, "no_descriptor": true},
      "bmc": {"absent": true, "never_idle": true, "completion_code": "0xC0"}}})",
                                       error);
  ASSERT_TRUE(s) << error;
  const sim::BoardConfig &b = s->board;
  EXPECT_TRUE(b.rtcFaults.updateInProgressStuck && b.rtcFaults.readsAllOnes);
  EXPECT_TRUE(b.lpcFaults.decodeVeto && b.lpcFaults.mirrorsLocked);
  EXPECT_TRUE(b.superIoFaults.absent);
  EXPECT_TRUE(b.uartFaults.absent && b.uartFaults.fifoUnusable);
  EXPECT_EQ(b.uartFaults.transmitterStuckAfter, 12u);
  EXPECT_TRUE(b.resetFaults.ignoreResets);
  EXPECT_TRUE(b.tpmFaults.absent && b.tpmFaults.neverReady && b.tpmFaults.burstCountStuckZero &&
              b.tpmFaults.expectStuck && b.tpmFaults.neverCompletes);
  EXPECT_EQ(b.tpmFaults.responseTag, 0x00C4);
  EXPECT_EQ(b.tpmFaults.extraResponseBytes, 16u);
  EXPECT_EQ(b.acpiPmFaults.pm1StatusStuck, 0x100);
  EXPECT_TRUE(b.spiFaults.barUnprogrammed && b.spiFaults.noDescriptor);
  EXPECT_TRUE(b.bmcFaults.absent && b.bmcFaults.neverIdle);
  EXPECT_EQ(b.bmcFaults.selCompletionCode, 0xC0);
}

TEST(BoardsimReport, AMalformedScenarioNamesTheKeyAndWhatWasExpected) {
  struct Case {
    const char *json;
    const char *message;
  };
  // Each message begins with the path to the bad value, with list elements counted from 0, as in
  // dimms[0].socket. Several values sit just past a limit: socket 2 where 1 is the highest, CMOS
  // index 0x80 after 0x7F, and tag 65536, one more than 16 bits hold. A 1 in place of true is
  // refused too.
  const Case cases[] = {
      {"{", "not JSON"},
      {R"({"boots": 0})", "boots: a scenario has at least one boot"},
      {R"({"boots": "many"})", "boots: \"many\" is not a number"},
      {R"({"dimms": [{"socket": 2, "channel": 0, "slot": 0}]})", "dimms[0].socket: expected a number no larger than 1"},
      {R"({"dimms": [{"channel": 0, "slot": 0}]})", "dimms[0].socket: missing"},
      {R"({"dimm": []})", "scenario.dimm: not a key of this object"},
      {R"({"boot_modes": ["s5"]})", "boot_modes[0]: expected \"normal\", \"s3\" or \"s4\""},
      {R"({"setup": [{"variable": "Nope", "byte": 0, "value": 1}]})", "is not one of the twelve setup variables"},
      {R"({"setup": [{"variable": "MeRcConfiguration", "byte": 267, "value": 1}]})", "setup[0].byte: expected"},
      {R"({"cmos": {"0x80": 1}})", "cmos.0x80: the CMOS index \"0x80\" is larger than 0x7F"},
      {R"({"me": {"answer": "maybe"}})", "me.answer: expected"},
      {R"({"flash_protect": "sideways"})", "flash_protect: \"sideways\" is not a row"},
      {R"([1, 2])", "scenario: expected an object"},
      {R"({"device_faults": {"tpm": {"sticky": true}}})", "device_faults.tpm.sticky: not a key of this object"},
      {R"({"device_faults": {"rtc": {"reads_all_ones": 1}}})", "device_faults.rtc.reads_all_ones: expected true"},
      {R"({"device_faults": {"tpm": {"response_tag": 65536}}})", "device_faults.tpm.response_tag: expected a number"},
      {R"({"device_faults": {"me": {}}})", "device_faults.me: not a key of this object"},
  };
  for (const auto &c : cases) {
    // A fresh string for each case keeps an earlier message from satisfying a later check.
    std::string error;
    EXPECT_FALSE(sim::ScenarioFromJson(c.json, error)) << c.json;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.json << " gave: " << error;
  }
}

}  // namespace
