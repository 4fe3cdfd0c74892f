// SPDX-License-Identifier: BSD-2-Clause-Patent
// boardsim's TPM section: the TPM as the boot left it (family, interface, life-cycle
// phase, saved state), the commands it received during the boot with its answers,
// and the ACPI power-management writes made before a reset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Efi.h"
#include "scenario/Board.h"

namespace boardsim {

struct TpmExchange {
  std::vector<uint8_t> command;
  std::vector<uint8_t> response;
  uint16_t sender = sim::TPM_SENDER_FIRMWARE;  // a hook slot, or a sim::TpmSender
};

struct TpmSection {
  std::string family;
  bool partAbsent = false;  // nothing decodes the TPM's registers
  std::string interface;
  std::string backend;  // "model" or "swtpm 127.0.0.1:PORT"
  std::string tisState;
  std::string phase;  // model only
  bool stateSaved = false;
  std::string shutdownType;  // model only: "" when none since start-up
  uint32_t routing = 0;      // the register at 0xFED30800
  std::vector<TpmExchange> exchanges;
  std::vector<sim::PortWriteRecord> pmWrites;
  // The TPM driver module's entry status ("EFI_SUCCESS", ...); empty when the boot
  // did not dispatch it.
  std::string driverEntry;
};

// "EFI_SUCCESS", "EFI_NOT_FOUND", ... or the value in hex.
std::string EfiStatusText(EFI_STATUS status);

// Read from the board after the boot ran, before it is reset.
TpmSection CollectTpmSection(sim::Board &board);
std::string TpmSectionText(const TpmSection &tpm);
nlohmann::json TpmSectionJson(const TpmSection &tpm);

// "slot 4 (SaveTpmState)", "the TPM driver module", "the operating system", ...
std::string TpmSenderName(uint16_t sender);

// "TPM2_Shutdown(TPM_SU_CLEAR)", "TPM_SaveState", ... for a command's bytes.
std::string TpmCommandName(const std::vector<uint8_t> &command);
// "TPM_SUCCESS", "TPM_RC_INITIALIZE", ... for a response's code (hex when unknown).
std::string TpmResponseName(const std::vector<uint8_t> &response);

}  // namespace boardsim
