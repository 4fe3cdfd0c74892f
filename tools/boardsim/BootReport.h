// SPDX-License-Identifier: BSD-2-Clause-Patent
// One simulated boot as boardsim shows it: collected once, printed as text or JSON.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FlashProtectReport.h"
#include "BoardConfigReport.h"
#include "Figures.h"
#include "scenario/BootRunner.h"
#include "scenario/Scenarios.h"
#include "boardsim/TpmReport.h"

namespace boardsim {

// A hook call the memory-init core made, from its own log.
struct HookCall {
  uint32_t slot;
  uint32_t a1, a2;
  std::optional<uint32_t> result;  // none for a slot without a value, or a call that did not return
  bool returned;
};

struct StatusCode {
  uint32_t type, value, instance;
  std::optional<EFI_GUID> callerId;
};

// A PCD set call of the boot, in call order (only this module sets PCDs on this board).
struct PcdSet {
  std::optional<EFI_GUID> tokenSpace;  // none: a local token of the PCD PPI
  uint32_t token;
  uint8_t size;  // bytes; 1 for a boolean
  uint64_t value;
  EFI_STATUS status;
};

// Where the boot's virtual time went: when the module's code ran and when the
// firmware waited on a device, in ns from the boot's start.
struct Timeline {
  struct Code {
    std::optional<uint32_t> slot;  // none: the module's entry point
    uint64_t startNs, endNs;
    uint32_t depth;
    bool returned;
  };
  struct Wait {
    std::string device;
    uint64_t startNs, endNs;
  };
  std::vector<Code> code;
  std::vector<Wait> waits;
};

struct ProcessorMm7 {
  uint32_t index;
  uint32_t socket;
  uint64_t mm7;
};

// The firmware's wait on the ME: its polls from the first to the last, and whether
// the ME was ready when the boot ended.
struct MeWait {
  uint32_t polls = 0;
  uint64_t firstNs = 0, lastNs = 0;  // from the boot's start
  bool readyAtEnd = false;
  // Polled and never ready: the firmware gave up on it.
  bool NeverReady() const { return polls != 0 && !readyAtEnd; }
};

struct BootReport {
  uint32_t number = 1;
  sim::BootOutcome outcome;
  EFI_STATUS entryStatus = EFI_SUCCESS;
  std::vector<std::string> ppis;  // registry form, in installation order
  std::vector<std::string> ppiNames;
  uint16_t registryHobLength = 0;
  uint32_t registryAddress = 0;
  std::array<std::optional<uint32_t>, 16> registrySlots{};
  std::vector<ProcessorMm7> mm7;
  std::vector<HookCall> hooks;
  std::array<std::string, 25> screen{};        // VGA text screen
  std::array<uint16_t, 80 * 25> vgaCells{};    // the same page as attribute << 8 | character
  std::array<std::string, 25> serialScreen{};  // what a terminal on the serial line shows
  std::vector<uint8_t> serialBytes;            // every byte the UART sent
  uint16_t uartDivisor = 0;
  uint8_t uartLineControl = 0;
  bool uartFifoEnabled = false;
  std::array<uint8_t, 128> cmos{};
  std::vector<StatusCode> statusCodes;
  // i = socket * 8 + channel. Enabled: CoreHost's channel-enabled bytes as the boot
  // left them (MemorySettings leaves the channel on and a DIMM sits in it); trained:
  // every DIMM of the channel trained.
  std::array<bool, 16> channelsEnabled{};
  std::array<bool, 16> channelsTrained{};
  std::vector<PcdSet> pcdsSet;
  uint32_t resetSystemCalls = 0;  // ResetSystem2 calls the foundation served
  EFI_RESET_TYPE lastResetType = EfiResetCold;
  Timeline timeline;
  std::vector<std::array<uint8_t, 16>> sel;  // the records the BMC stored during this boot
  FlashProtectSection flashProtect;
  BoardConfigSection boardConfig;
  BootFigures figures;
  TpmSection tpm;
  MeWait me;
};

// "never got ready: polled 503 times over 504.465 ms" when the firmware gave up on
// the ME; empty otherwise.
std::string MeWaitText(const BootReport &boot);

// What one boot left, read before the board is reset: the firmware's state, the
// hardware's, and the BMC's records stored since the boot started.
BootReport CollectBootReport(uint32_t number, sim::FirmwareSession &firmware, sim::Board &board,
                             const sim::BootOutcome &outcome);

// Boots `board` once as the core boots it (foundation, the other modules, module
// entry, the core's entry and boot flow) and reports it.
BootReport RunReportedBoot(sim::Board &board, const sim::FirmwareSetup &setup, uint32_t number);

// Every boot of a scenario on a board built from it. A board that cannot be built as
// the scenario says (its swtpm ends as it starts) runs no boot: with `refusal` given,
// that is said there and nothing is returned.
std::vector<BootReport> RunScenarioReports(const sim::Scenario &scenario, std::string *refusal = nullptr);

// The parts of a boot's text report shown beyond its summary (how the boot ended,
// the screen rows that hold text, the SEL records, the CMOS records, the PCDs set,
// the memory channels and the reset).
enum class Section : uint8_t {
  Hooks,
  Screens,
  Ppis,
  Registry,
  StatusCodes,
  Sel,
  Cmos,
  Msrs,
  BoardConfig,
  Tpm,
  Figures,
  Devices,
  Count
};
struct SectionInfo {
  Section section;
  const char *name;  // as --show takes it
  const char *what;
};
const std::array<SectionInfo, static_cast<size_t>(Section::Count)> &Sections();
using SectionSet = std::array<bool, static_cast<size_t>(Section::Count)>;
inline SectionSet AllSections() {
  SectionSet all;
  all.fill(true);
  return all;
}
// "screens,figures": the sections named; an empty string on success, else a message
// naming the word it did not know.
std::string ParseSections(const std::string &list, SectionSet &sections);

// Bytes as lowercase hex, two digits each, nothing between them.
std::string HexBytes(const uint8_t *bytes, size_t count);

std::string TextReport(const BootReport &boot, const SectionSet &sections = {});
nlohmann::json JsonReport(const BootReport &boot);

// A scenario's heading and every boot, as text; as one JSON object with `scenario`
// and `boots`.
std::string ScenarioText(const sim::Scenario &scenario, const std::vector<BootReport> &boots,
                         const SectionSet &sections = {});
nlohmann::json ScenarioJson(const sim::Scenario &scenario, const std::vector<BootReport> &boots);

}  // namespace boardsim
