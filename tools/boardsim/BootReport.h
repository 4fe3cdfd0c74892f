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
#include "boardsim/TpmReport.h"

namespace boardsim {

struct HookCall {
  uint32_t slot;
  std::array<uint32_t, 6> args;
  std::optional<uint32_t> result;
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
  FlashProtectSection flashProtect;
  BoardConfigSection boardConfig;
  BootFigures figures;
  TpmSection tpm;
};

// Boots `board` once: foundation, module entry, memory-init core, permanent memory,
// then every hook slot once with its sample arguments. What the hardware shows is
// read as the boot left it, before the board is reset.
BootReport RunSampleBoot(sim::Board &board, const sim::FirmwareSetup &setup, uint32_t number);

std::string TextReport(const BootReport &boot);
nlohmann::json JsonReport(const BootReport &boot);

}  // namespace boardsim
