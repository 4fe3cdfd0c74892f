// SPDX-License-Identifier: BSD-2-Clause-Patent
// A scenario whose TPM is a real one: boardsim starts a swtpm for the board, and the
// TPM takes the S3 resume's start-up from the state the operating system saved.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "scenario/Scenarios.h"
#include "devices/SwtpmProcess.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct BootSeen {
  std::vector<Bytes> responses;
  std::optional<EFI_STATUS> tpmDriver;
};

// The swtpm backend: boardsim starts the emulator for the board, and the real TPM
// takes the resume's start-up from the state the OS saved.
TEST(SwtpmScenario, TheSwtpmBackendIsARealTpmStartedForTheBoard) {
  if (sim::SwtpmProcess::Binary().empty()) GTEST_SKIP() << "swtpm is not installed (scripts/setup installs it)";
  for (const char *family : {"1.2", "2.0"}) {
    std::string error;
    const auto parsed = sim::ScenarioFromJson(std::string(R"({"boots": 2, "boot_modes": ["normal", "s3"],
                                                              "restart": "warm", "tpm": {"backend": "swtpm", "family": ")") +
                                                  family + "\"}}",
                                              error);
    ASSERT_TRUE(parsed) << error;
    const sim::Scenario &s = *parsed;
    ASSERT_TRUE(s.board.tpm.startSwtpm);
    sim::Board board(s.board);
    ASSERT_EQ(board.tpm().swtpmError(), "");
    ASSERT_EQ(board.tpm().model(), nullptr) << "the emulator, not the model, answers";
    std::vector<BootSeen> boots;
    sim::RunScenario(s, board, [&](uint32_t, sim::FirmwareSession &firmware, sim::Board &b, const sim::BootOutcome &) {
      BootSeen seen;
      for (size_t i = b.tpm().FirstCommandThisBoot(); i < b.tpm().Responses().size(); ++i)
        seen.responses.push_back(b.tpm().Responses()[i]);
      seen.tpmDriver = firmware.tpmDriverStatus();
      boots.push_back(seen);
    });
    ASSERT_EQ(boots.size(), 2u);
    const Bytes ok = std::string(family) == "1.2" ? Bytes{0x00, 0xC4, 0, 0, 0, 0x0A, 0, 0, 0, 0}
                                                  : Bytes{0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0, 0};
    EXPECT_EQ(boots[1].responses, (std::vector<Bytes>{ok, ok})) << family;
    EXPECT_EQ(boots[1].tpmDriver, EFI_SUCCESS) << family;
  }
}

}  // namespace
