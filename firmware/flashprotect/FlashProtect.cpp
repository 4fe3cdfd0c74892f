// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "flashprotect/FlashProtect.h"

#include "Arch.h"
#include "BaseMemory.h"
#include "CoreHost.h"
#include "CoreMsrService.h"
#include "FieldAccess.h"
#include "FlashProtectBuildSettings.h"
#include "PlatformPcds.h"
#include "PlatformPolicy.h"
#include "PointerRegistry.h"
#include "flashprotect/FlashProtectConfig.h"
#include "flashprotect/FlashProtectRegs.h"
#include "services/PeiServicesAccess.h"
#include "services/Registry.h"
#include "services/SetupVariables.h"

namespace {

uint32_t Low(uint64_t v) { return static_cast<uint32_t>(v); }
uint32_t High(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
uint64_t Join(uint32_t high, uint32_t low) { return uint64_t{high} << 32 | low; }

// Bit 0 clear vetoes protection. Without the PCD PPI the veto stands, as it does
// for a PCD the database does not hold (it reads 0).
uint32_t ReadVetoPcd() {
  const auto *pcd = static_cast<const EFI_PEI_PCD_PPI *>(LocatePpiOrNull(PI_PCD_PPI_GUID));
  if (pcd == nullptr) return 0;
  return pcd->Get32(&FLASH_PROTECT_PCD_TOKEN_SPACE_GUID, PCD_FLASH_PROTECT_VETO);
}

void WriteOnPresentSockets(uint32_t msr, uint64_t value) {
  for (uint8_t socket = 0; socket < FLASH_PROTECT_MAX_SOCKETS; ++socket)
    if (IsSocketPresent(socket)) WriteSocketMsr(socket, msr, value);
}

// Only a cold reset clears the lock; the next boot then finds MSR 0x110 unlocked.
void ColdReset(const EFI_PEI_SERVICES **services) { (*services)->ResetSystem2(EfiResetCold, EFI_SUCCESS, 0, nullptr); }

// The digest goes to the executing processor only, eight bytes per MSR, first
// byte in the low bits.
void LoadDigest(const uint8_t *digest) {
  for (uint32_t i = 0; i < FLASH_PROTECT_DIGEST_MSRS; ++i) {
    const uint32_t low = ReadField32(digest, 8 * i);
    const uint32_t high = ReadField32(digest, 8 * i + 4);
    Arch::WriteMsr(MSR_FLASH_PROTECT_DIGEST_0 + i, Join(high, low));
  }
}

// The bytes the layout leaves open are cleared too, so nothing of the HOB
// service's memory reaches later phases.
void BuildFlashProtectHob(const FlashProtectConfig &config) {
  auto *data = static_cast<uint8_t *>(BuildGuidHob(FLASH_PROTECT_HOB_GUID, FLASH_PROTECT_HOB_DATA_SIZE));
  if (data == nullptr) return;
  ZeroMem(data, FLASH_PROTECT_HOB_DATA_SIZE);
  uint32_t size = config.PlatformData.Size;
  if (size > FLASH_PROTECT_PLATFORM_DATA_ROOM) size = FLASH_PROTECT_PLATFORM_DATA_ROOM;
  if (size != 0) CopyMem(data + FlashProtectHobField::PlatformData, &config.PlatformData, size);
  CopyMem(data + FlashProtectHobField::Header, &config.Header, sizeof config.Header);
  WriteField16(data, FlashProtectHobField::FlashSizeMib, static_cast<uint16_t>(config.FlashSize >> 20));
  WriteField16(data, FlashProtectHobField::FixedSizeMib, FLASH_PROTECT_HOB_FIXED_SIZE_MIB);
  CopyMem(data + FlashProtectHobField::Extension, &config.Extension, sizeof config.Extension);
  WriteField32(data, FlashProtectHobField::Field318Low, Low(config.Field318));
  WriteField32(data, FlashProtectHobField::Field318High, High(config.Field318));
}

void EnableProtection(const EFI_PEI_SERVICES **services, EFI_HOB_GUID_TYPE *requiredHob, uint8_t subOption) {
  // The record is published as a PPI for the rest of PEI, so it lives in pool, not
  // on this stack. Without pool there is no record to publish or hand over, but the
  // flash is still protected: with the build's default digest, as when the record
  // could not be published.
  void *buffer = nullptr;
  if (EFI_ERROR((*services)->AllocatePool(services, sizeof(FlashProtectConfig), &buffer))) buffer = nullptr;
  auto *config = static_cast<FlashProtectConfig *>(buffer);
  if (config != nullptr) BuildFlashProtectConfig(config, subOption);
  // A HOB too short for the field is left alone rather than written past its end.
  if (GuidHobDataSize(requiredHob) >= FLASH_PROTECT_REQUIRED_HOB_MIN_DATA)
    WriteField32(GuidHobData(requiredHob), FLASH_PROTECT_REQUIRED_HOB_REGION_SIZE, FLASH_PROTECT_REGION_SIZE_MIB);

  const uint64_t control = Arch::ReadMsr(MSR_FLASH_PROTECT_CONTROL);
  if ((Low(control) & FLASH_PROTECT_CONTROL_LOCK) != 0) {
    // Locked by an earlier boot: only a cold reset unlocks it, and only a lock that
    // left protection off is wrong now.
    if ((Low(control) & FLASH_PROTECT_CONTROL_ENABLE) == 0) {
      ColdReset(services);
      return;
    }
  } else {
    LoadDigest(config != nullptr ? config->Digest : FLASH_PROTECT_DEFAULT_DIGEST);
    uint32_t v = Low(control) | FLASH_PROTECT_CONTROL_LOCK | FLASH_PROTECT_CONTROL_ENABLE;
    const void *settings = GetPlatformSettings();
    if (settings != nullptr && ReadField8(settings, PlatformSettingsField::FlashProtectOption) > 1)
      v |= FLASH_PROTECT_CONTROL_OPTION;
    WriteOnPresentSockets(MSR_FLASH_PROTECT_CONTROL, Join(High(control), v));
  }
  if (config != nullptr) BuildFlashProtectHob(*config);
}

void DisableProtection(const EFI_PEI_SERVICES **services) {
  const uint64_t control = Arch::ReadMsr(MSR_FLASH_PROTECT_CONTROL);
  if ((Low(control) & FLASH_PROTECT_CONTROL_LOCK) != 0) {
    if ((Low(control) & FLASH_PROTECT_CONTROL_ENABLE) != 0) ColdReset(services);
    return;
  }
  // Locked off, so that nothing later in the boot can turn protection on.
  const uint32_t v = (Low(control) & ~FLASH_PROTECT_CONTROL_ENABLE) | FLASH_PROTECT_CONTROL_LOCK;
  WriteOnPresentSockets(MSR_FLASH_PROTECT_CONTROL, Join(High(control), v));
}

}  // namespace

uint32_t EFIAPI FlashProtectHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  // Without the services pointer there is no variable to read, as without the PPI.
  const EFI_PEI_SERVICES **services = GetPeiServices();
  if (services == nullptr) return EFI_NOT_FOUND;
  void *ppi = nullptr;
  EFI_STATUS status = (*services)->LocatePpi(services, &READ_ONLY_VARIABLE2_PPI_GUID, 0, nullptr, &ppi);
  if (EFI_ERROR(status)) return status;
  if (ppi == nullptr) return EFI_NOT_FOUND;
  const auto *variables = static_cast<const EFI_PEI_READ_ONLY_VARIABLE2_PPI *>(ppi);

  // A variable shorter than the layout leaves the rest of the buffer as cleared
  // here, not as whatever the stack held.
  uint8_t setup[ORVEX_SETUP_SIZE];
  ZeroMem(setup, sizeof setup);
  UINTN size = sizeof setup;
  status = GetSetupVariable(variables, SETUP_VARIABLES[SetupIndex::OrvexSetup], &size, setup);
  if (EFI_ERROR(status)) return status;
  FlashProtectInit(services, setup);
  return EFI_SUCCESS;
}

void FlashProtectInit(const EFI_PEI_SERVICES **peiServices, uint8_t *setup) {
  const uint32_t pcd = ReadVetoPcd();
  EFI_HOB_GUID_TYPE *requiredHob = FindGuidHob(FLASH_PROTECT_REQUIRED_HOB_GUID);
  if (requiredHob == nullptr) return;

  EFI_BOOT_MODE bootMode = BOOT_WITH_FULL_CONFIGURATION;
  if (!EFI_ERROR((*peiServices)->GetBootMode(peiServices, &bootMode)) && bootMode == BOOT_ON_S3_RESUME &&
      setup[OrvexSetupField::FlashProtectSubOption] != 0 && setup[OrvexSetupField::FlashProtectS3] == 1)
    FlashProtectS3Resume();

  if ((High(Arch::ReadMsr(MSR_PLATFORM_INFO)) & MSR_PLATFORM_INFO_FLASH_PROTECT_HIGH) == 0) return;
  if ((pcd & 1) == 0) setup[OrvexSetupField::FlashProtect] = 0;
  if (setup[OrvexSetupField::FlashProtect] == 0) {
    DisableProtection(peiServices);
  } else {
    EnableProtection(peiServices, requiredHob, setup[OrvexSetupField::FlashProtectSubOption]);
  }
}

void FlashProtectS3Resume() {
  const uint64_t resume = Arch::ReadMsr(MSR_FLASH_PROTECT_RESUME);
  const uint32_t v = (Low(resume) & FLASH_PROTECT_RESUME_KEEP) | FLASH_PROTECT_RESUME_SET;
  WriteOnPresentSockets(MSR_FLASH_PROTECT_RESUME, Join(High(resume), v));
}

BOOLEAN IsSocketPresent(uint8_t socket) {
  // Without PlatformSettings nothing says a socket is absent: each is handed to the
  // core's service, which writes the sockets it has. Skipping them all would leave
  // MSR 0x110 unlocked and the flash writable.
  const void *settings = GetPlatformSettings();
  if (socket >= 32) return FALSE;
  if (settings == nullptr) return TRUE;
  return (ReadField32(settings, PlatformSettingsField::SocketPresentMask) >> socket) & 1 ? TRUE : FALSE;
}

void WriteSocketMsr(uint8_t socket, uint32_t msr, uint64_t value) {
  const void *coreHost = RegistryReadSlot(RegistrySlot::CoreHost);
  if (coreHost == nullptr) return;
  const auto *table =
      static_cast<const CoreMsrServiceTable *>(ReadPointerField(coreHost, CoreHostField::MsrServiceTable));
  if (table == nullptr || ReadPointerField(coreHost, CoreHostField::MsrServiceContext) == nullptr) return;
  if (table->WriteSocketMsr == nullptr) return;
  table->WriteSocketMsr(socket, msr, Low(value), High(value));
}
