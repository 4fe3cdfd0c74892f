// SPDX-License-Identifier: BSD-2-Clause-Patent
// Scenarios run boot after boot on one board: the TPM across a suspend to RAM, the
// hook table's defaults, and the scenario keys for the TPM and the core's policy.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "PlatformPolicy.h"
#include "memcore/CoreRecordLayout.h"
#include "pei/BoardPcdDatabase.h"
#include "TpmInterfaces.h"
#include "scenario/Scenarios.h"
#include "flashprotect/FlashProtectRegs.h"
#include "memcore/BootFlow.h"
#include "memcore/MemoryInitCore.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What one boot left for a person to look at.
struct BootSeen {
  sim::BootEnd end;
  std::vector<Bytes> commands, responses;  // the TPM's, this boot
  // Empty when no TPM driver ran, which is different from a driver that ran and failed.
  std::optional<EFI_STATUS> tpmDriver;
  std::vector<memcore::HookCallRecord> hooks;
  std::array<uint8_t, 128> cmos{};
  size_t selRecords = 0;
  uint64_t flashProtectControl = 0;
  uint8_t policyF11 = 0;
};

// Takes one board through the scenario's boots, so that what the board keeps carries over from
// boot to boot. The callback runs after each boot and copies what the tests compare, because the
// board and the core's records move on with the next boot.
std::vector<BootSeen> RunBoots(const sim::Scenario &scenario) {
  sim::Board board(scenario.board);
  std::vector<BootSeen> seen;
  sim::RunScenario(scenario, board,
                   [&](uint32_t, sim::FirmwareSession &firmware, sim::Board &b, const sim::BootOutcome &outcome) {
                     BootSeen s;
                     s.end = outcome.end;
                     const auto &tpm = b.tpm();
                     // The TPM's log runs on across boots, so the copy starts at this boot's first
                     // command. Commands and responses share an index.
                     for (size_t i = tpm.FirstCommandThisBoot(); i < tpm.Commands().size(); ++i) {
                       s.commands.push_back(tpm.Commands()[i]);
                       s.responses.push_back(tpm.Responses()[i]);
                     }
                     s.tpmDriver = firmware.tpmDriverStatus();
                     memcore::HookCallRecord calls[memcore::HOOK_CALL_LOG_ENTRIES];
                     const uint32_t n = memcore::MemCoreHookCalls(calls, memcore::HOOK_CALL_LOG_ENTRIES);
                     // The count is capped at the array's size, so the copy cannot run past the
                     // end of calls.
                     s.hooks.assign(calls, calls + std::min(n, memcore::HOOK_CALL_LOG_ENTRIES));
                     for (unsigned i = 0; i < 128; ++i) s.cmos[i] = b.rtc().Bytes()[i];
                     s.selRecords = b.bmc().StoredSelRecords().size();
                     // Processor 0 stands for the board here; the other processors' registers are
                     // not looked at.
                     s.flashProtectControl = b.machine().Processors()[0].msrs[MSR_FLASH_PROTECT_CONTROL];
                     memcore::CoreRecords records{};
                     // When the records cannot be found or carry no settings, policyF11 stays 0,
                     // so a test that expects 2 fails rather than reading through a null pointer.
                     if (!EFI_ERROR(memcore::MemCoreLocateRecords(&records)) && records.PlatformSettings != nullptr)
                       s.policyF11 = records.PlatformSettings[core_records::PlatformSettings::FLASH_PROTECT_OPTION];
                     seen.push_back(s);
                   });
  return seen;
}

// A refused text is reported as a test failure, but the caller still gets a default scenario, so
// the test goes on without dereferencing an empty optional.
sim::Scenario FromJson(const std::string &text) {
  std::string error;
  auto s = sim::ScenarioFromJson(text, error);
  EXPECT_TRUE(s) << error;
  return s ? *s : sim::Scenario{};
}

// The tests compare these frames whole and in order, so an extra command or one wrong byte fails.
// The clear and state start-ups differ only in their last byte.
const Bytes TPM2_STARTUP_CLEAR = {0x80, 0x01, 0, 0, 0, 0x0C, 0, 0, 0x01, 0x44, 0, 0};
const Bytes TPM2_STARTUP_STATE = {0x80, 0x01, 0, 0, 0, 0x0C, 0, 0, 0x01, 0x44, 0, 1};
const Bytes TPM2_SHUTDOWN_STATE = {0x80, 0x01, 0, 0, 0, 0x0C, 0, 0, 0x01, 0x45, 0, 1};
const Bytes TPM2_SUCCESS = {0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0, 0};
const Bytes TPM12_STARTUP_CLEAR = {0x00, 0xC1, 0, 0, 0, 0x0C, 0, 0, 0, 0x99, 0, 1};
const Bytes TPM12_STARTUP_STATE = {0x00, 0xC1, 0, 0, 0, 0x0C, 0, 0, 0, 0x99, 0, 2};
const Bytes TPM12_SAVE_STATE = {0x00, 0xC1, 0, 0, 0, 0x0A, 0, 0, 0, 0x98};
const Bytes TPM12_SUCCESS = {0x00, 0xC4, 0, 0, 0, 0x0A, 0, 0, 0, 0};

// The OS saves the TPM's state before it suspends; the resume's start-up takes it,
// and slot 4 saves it again for the next suspend.
TEST(ScenarioRun, AnS3ResumeStartsTheTpmFromTheStateTheOsSaved) {
  // The name must be a built-in scenario, since the result is dereferenced unchecked. The size
  // check comes before the indexing below because it stops the test if a boot is absent.
  const std::vector<BootSeen> tpm20 = RunBoots(*sim::BuiltInScenario("s3-resume"));
  ASSERT_EQ(tpm20.size(), 2u);
  // The first boot starts clear, and the save after it is there because the next boot is a resume.
  EXPECT_EQ(tpm20[0].commands, (std::vector<Bytes>{TPM2_STARTUP_CLEAR, TPM2_SHUTDOWN_STATE}));
  EXPECT_EQ(tpm20[0].responses, (std::vector<Bytes>{TPM2_SUCCESS, TPM2_SUCCESS}));
  // The last boot of the run still ends with a save: that one comes from the firmware's resume
  // path, not from the OS.
  EXPECT_EQ(tpm20[1].commands, (std::vector<Bytes>{TPM2_STARTUP_STATE, TPM2_SHUTDOWN_STATE}));
  EXPECT_EQ(tpm20[1].responses, (std::vector<Bytes>{TPM2_SUCCESS, TPM2_SUCCESS}));
  EXPECT_EQ(tpm20[1].tpmDriver, EFI_SUCCESS);

  // The same sequence with a TPM 1.2 part, whose save command is a different one. The boot modes
  // are listed in boot order, so the second boot is the resume.
  const std::vector<BootSeen> tpm12 = RunBoots(
      FromJson(R"({"boots": 2, "boot_modes": ["normal", "s3"], "restart": "warm", "tpm": {"family": "1.2"}})"));
  ASSERT_EQ(tpm12.size(), 2u);
  EXPECT_EQ(tpm12[0].commands, (std::vector<Bytes>{TPM12_STARTUP_CLEAR, TPM12_SAVE_STATE}));
  EXPECT_EQ(tpm12[1].commands, (std::vector<Bytes>{TPM12_STARTUP_STATE, TPM12_SAVE_STATE}));
  EXPECT_EQ(tpm12[1].responses, (std::vector<Bytes>{TPM12_SUCCESS, TPM12_SUCCESS}));

  // Without a suspend ahead (the last boot, a normal one next) the OS sends nothing.
  const std::vector<BootSeen> normal = RunBoots(FromJson(R"({"boots": 2})"));
  EXPECT_EQ(normal[0].commands, (std::vector<Bytes>{TPM2_STARTUP_CLEAR}));
  EXPECT_EQ(normal[1].commands, (std::vector<Bytes>{TPM2_STARTUP_CLEAR}));
}

TEST(ScenarioRun, TheHookTableScenarioCallsEverySlotWithoutLastingEffect) {
  const std::vector<BootSeen> table = RunBoots(*sim::BuiltInScenario("hook-table"));
  // The healthy boot is the baseline: the hook log of the table scenario must be the healthy one's
  // calls followed by the extra ones, and the board's lasting state must match.
  const std::vector<BootSeen> healthy = RunBoots(*sim::BuiltInScenario("healthy"));
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].end, sim::BootEnd::None);
  // The extra calls in the order expected, 22 of them; 0, 1, 4, 16, 20 and 26 are not in the list.
  // Slot 3 is at position 1, which the result check after the loop relies on.
  const std::vector<uint32_t> slots = {2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 21, 22, 23, 24, 25, 27};
  // Also fails if the log was too short for both groups of calls, since RunBoots caps what it
  // copies.
  ASSERT_EQ(table[0].hooks.size(), healthy[0].hooks.size() + slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    // Skips the healthy boot's calls: entry i of the list is found at that count plus i.
    const memcore::HookCallRecord &call = table[0].hooks[healthy[0].hooks.size() + i];
    EXPECT_EQ(call.Slot, slots[i]);
    // The OR is zero only when both arguments are.
    EXPECT_EQ(call.A1 | call.A2, 0u) << "slot " << slots[i];
    EXPECT_EQ(call.Returned, 1u) << "slot " << slots[i];
  }
  // Slot 3 has nothing to do on this board: the default answers "not handled".
  EXPECT_EQ(table[0].hooks[healthy[0].hooks.size() + 1].Result, HOOK_NOT_HANDLED);
  // Nothing the board keeps differs from a healthy boot's.
  EXPECT_EQ(table[0].cmos, healthy[0].cmos);
  EXPECT_EQ(table[0].selRecords, healthy[0].selRecords);
  EXPECT_EQ(table[0].commands, healthy[0].commands);
}

TEST(ScenarioRun, TheTpmKeysChooseThePartItsInterfaceAndTheFirmwaresFamily) {
  const sim::Scenario tpm12 = FromJson(R"({"tpm": {"family": "1.2"}})");
  EXPECT_EQ(tpm12.board.tpm.family, sim::TpmFamily::Tpm12);
  // The text names no interface, so TIS comes from the family alone.
  EXPECT_EQ(tpm12.board.tpm.interface, sim::TpmInterfaceKind::Tis);
  // Stops the test before the next line dereferences an empty instance.
  ASSERT_TRUE(tpm12.boots[0].tpmInstance);
  EXPECT_TRUE(GuidEqual(*tpm12.boots[0].tpmInstance, board_pcd::TPM_INSTANCE_TPM12));

  const sim::Scenario crb = FromJson(R"({"tpm": {"family": "2.0", "interface": "crb"}})");
  EXPECT_EQ(crb.board.tpm.interface, sim::TpmInterfaceKind::Crb);
  // The TPM driver's FIFO submit cannot reach a CRB part: its start-up fails there.
  EXPECT_EQ(RunBoots(crb)[0].tpmDriver, EFI_UNSUPPORTED);

  const std::vector<BootSeen> none = RunBoots(FromJson(R"({"tpm": {"family": "none"}})"));
  // With no TPM there is no driver status at all, rather than an error status.
  EXPECT_FALSE(none[0].tpmDriver);
  EXPECT_TRUE(none[0].commands.empty());

  // Each text is refused with a message that starts with the path of the offending key. Some
  // expected messages are only the beginning of the real one, so the wording after that can change
  // freely.
  struct Case {
    const char *json;
    const char *message;
  } refused[] = {
      {R"({"tpm": {"family": "1.2", "interface": "crb"}})", "tpm.interface: a TPM 1.2 part has the TIS interface only"},
      {R"({"tpm": {"interface": "tis"}})", "tpm.interface: a TPM 2.0 part has the PTP FIFO or CRB interface"},
      {R"({"tpm": {"family": "3.0"}})", "tpm.family: expected \"1.2\", \"2.0\" or \"none\", got \"3.0\""},
      {R"({"tpm": {"backend": "hardware"}})", "tpm.backend: expected \"model\" or \"swtpm\", got \"hardware\""},
      {R"({"tpm": {"locality": 1}})", "tpm.locality: not a key of this object"},
      {R"({"platform_settings": {"0x10000": 1}})", "platform_settings.0x10000: the offset"},
      {R"({"platform_settings": {"0xF11": 256}})", "platform_settings.0xF11: expected a number no larger than 255"},
  };
  for (const auto &c : refused) {
    std::string error;
    EXPECT_FALSE(sim::ScenarioFromJson(c.json, error)) << c.json;
    // rfind with position 0 matches only at the start of the text, so a result of 0 means that the
    // error begins with the expected message.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.json << " gave: " << error;
  }
}

// PlatformSettings 0xF11 above 1 asks flash protection for its option bit, set with
// the lock and enable bits of MSR 0x110.
TEST(ScenarioRun, PlatformSettingsReachTheCoresPolicyInEveryBoot) {
  // The value 2 is the smallest above 1. Two boots are run to show that the setting is applied
  // again on the second one and not only when the board is new.
  const std::vector<BootSeen> option =
      RunBoots(FromJson(R"({"boots": 2, "flash_protect": "wanted-unlocked", "platform_settings": {"0xF11": 2}})"));
  ASSERT_EQ(option.size(), 2u);
  for (const BootSeen &boot : option) {
    EXPECT_EQ(boot.policyF11, 2);
    EXPECT_NE(boot.flashProtectControl & FLASH_PROTECT_CONTROL_OPTION, 0u);
  }
  // The same protection without the setting. The enable bit must be set here: it shows that
  // protection was programmed, so the clear option bit is down to the policy and not to a step
  // that never ran.
  const std::vector<BootSeen> plain = RunBoots(FromJson(R"({"flash_protect": "wanted-unlocked"})"));
  EXPECT_EQ(plain[0].flashProtectControl & FLASH_PROTECT_CONTROL_OPTION, 0u);
  EXPECT_NE(plain[0].flashProtectControl & FLASH_PROTECT_CONTROL_ENABLE, 0u);
}

}  // namespace
