// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "memerror/ResetAndStatus.h"

#include "Arch.h"
#include "CoreHost.h"
#include "FieldAccess.h"
#include "PointerRegistry.h"
#include "services/ExtraCallbacks.h"
#include "services/PeiServicesAccess.h"
#include "services/Registry.h"

namespace {

// RST_CNT, the PCH's reset control register: SYS_RST | RST_CPU, a warm reset.
constexpr uint16_t RESET_CONTROL_PORT = 0xCF9;
constexpr uint8_t RESET_CONTROL_WARM = 0x06;
constexpr uint32_t RESET_OVERRIDE_ARGUMENT = 2;

constexpr uint8_t MAJOR_NO_MEMORY = 0xE8;
constexpr uint8_t MAJOR_2A = 0x2A;
constexpr uint8_t MAJOR_17 = 0x17;
constexpr uint8_t MINOR_18 = 0x18;
constexpr uint8_t MAJOR_NONE_USEFUL = 0xEB;

void ReportThrough(const EFI_PEI_SERVICES **services, uint32_t value, const EFI_GUID *callerId) {
  if (services == nullptr) return;
  (void)(*services)->ReportStatusCode(services, MEMORY_ERROR_STATUS_TYPE, value, 0, callerId, nullptr);
}

}  // namespace

uint32_t ResetPlatform() {
  // Without the services pointer there is no table to offer the reset to and no
  // ResetSystem2: the reset register alone still resets the board.
  const EFI_PEI_SERVICES **services = GetPeiServices();
  if (services != nullptr) {
    // The first instance of the GUID: another module's table installed before ours
    // is the one that may take the reset over.
    const auto *hooks = static_cast<const MemoryInitHooks *>(LocatePpiOrNull(MEMORY_INIT_HOOKS_PPI_GUID));
    if (hooks != nullptr) {
      const uint32_t result = hooks->Slot[HookSlot::ResetOverride](RESET_OVERRIDE_ARGUMENT, 0, 0, 0, 0, 0);
      if (result != HOOK_NOT_HANDLED) return result;
    }
    (*services)->ResetSystem2(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
  }
  Arch::IoWrite8(RESET_CONTROL_PORT, RESET_CONTROL_WARM);
  return EFI_DEVICE_ERROR;
}

void ReportMemoryStatusCode(uint32_t value) { ReportThrough(GetPeiServices(), value, &MEMORY_STATUS_CALLER_ID); }

uint32_t EFIAPI ReportFatalStatus(uint32_t major, uint32_t minor, uint32_t, uint32_t, uint32_t, uint32_t) {
  const auto code = static_cast<uint8_t>(major);
  const auto detail = static_cast<uint8_t>(minor);
  if (code == MAJOR_NO_MEMORY || code == MAJOR_2A || (code == MAJOR_17 && detail == MINOR_18)) {
    const void *coreHost = RegistryReadSlot(RegistrySlot::CoreHost);
    if (coreHost != nullptr) {
      auto **services = static_cast<const EFI_PEI_SERVICES **>(ReadPointerField(coreHost, CoreHostField::PeiServices));
      ReportThrough(services, STATUS_SOFTWARE_MEMORY_FATAL, nullptr);
    }
    ReportMemoryStatusCode(STATUS_MEMORY_NONE_DETECTED);
  }
  if (code == MAJOR_NONE_USEFUL) ReportMemoryStatusCode(STATUS_MEMORY_NONE_USEFUL);
  RunPlainCallbacks(Slot20ExtraCallbacks, major, minor, 0);
  return HOOK_NOT_HANDLED;
}
