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
#include "board/BootRunner.h"
#include "board/Scenarios.h"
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

struct ProcessorMm7 {
  uint32_t index;
  uint32_t socket;
  uint64_t mm7;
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
  // CoreHost's channel-enabled bytes as the boot left them, i = socket * 8 + channel.
  std::array<bool, 16> channelsTrained{};
  std::vector<std::array<uint8_t, 16>> sel;  // the records the BMC stored during this boot
  FlashProtectSection flashProtect;
  BoardConfigSection boardConfig;
  BootFigures figures;
  TpmSection tpm;
};

// What one boot left, read before the board is reset: the firmware's state, the
// hardware's, and the BMC's records stored since the boot started.
BootReport CollectBootReport(uint32_t number, sim::FirmwareSession &firmware, sim::Board &board,
                             const sim::BootOutcome &outcome);

// Boots `board` once as the core boots it (foundation, the other modules, module
// entry, the core's entry and boot flow) and reports it.
BootReport RunReportedBoot(sim::Board &board, const sim::FirmwareSetup &setup, uint32_t number);

// Every boot of a scenario on a board built from it.
std::vector<BootReport> RunScenarioReports(const sim::Scenario &scenario);

std::string TextReport(const BootReport &boot);
nlohmann::json JsonReport(const BootReport &boot);

// A scenario's heading and every boot, as text; as one JSON object with `scenario`
// and `boots`.
std::string ScenarioText(const sim::Scenario &scenario, const std::vector<BootReport> &boots);
nlohmann::json ScenarioJson(const sim::Scenario &scenario, const std::vector<BootReport> &boots);

}  // namespace boardsim
