// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tpm/TpmSaveState.h"

#include "Arch.h"
#include "FieldAccess.h"
#include "PlatformHost.h"
#include "PointerRegistry.h"
#include "TpmInterfaces.h"
#include "services/PeiServicesAccess.h"
#include "services/Registry.h"
#include "tpm/AcpiPmRegs.h"
#include "tpm/TisRegs.h"
#include "tpm/TisTransport.h"

namespace {

// TPM_SaveState: tag TPM_TAG_RQU_COMMAND, paramSize 10, ordinal TPM_ORD_SaveState.
constexpr uint8_t TPM12_SAVE_STATE[TPM_HEADER_SIZE] = {0x00, 0xC1, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x98};

// TPM2_Shutdown: tag TPM_ST_NO_SESSIONS, commandSize 12, TPM_CC_Shutdown, then the
// 16-bit shutdown type.
constexpr uint32_t TPM2_SHUTDOWN_SIZE = 12;
constexpr uint8_t TPM2_SHUTDOWN_HEADER[TPM_HEADER_SIZE] = {0x80, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x01, 0x45};

uint32_t ResponseCode(const uint8_t *response) {
  const uint8_t *p = response + TPM_HEADER_CODE;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint8_t ResetRequest() {
  const void *platformHost = RegistryReadSlot(RegistrySlot::PlatformHost);
  return platformHost == nullptr ? 0 : ReadField8(platformHost, PlatformHostField::ResetRequest);
}

bool IsResume(EFI_BOOT_MODE mode) { return mode == BOOT_ON_S3_RESUME || mode == BOOT_ON_S4_RESUME; }

// TpmInstancePcd names `family`. Read afresh on every call, through the PI PCD PPI.
bool TpmInstanceIs(const EFI_GUID &family) {
  const auto *pcd = static_cast<const EFI_PEI_PCD_PPI *>(LocatePpiOrNull(PI_PCD_PPI_GUID));
  if (pcd == nullptr) return false;
  const void *instance = pcd->GetPtr(&TPM_PCD_TOKEN_SPACE_GUID, PCD_TPM_INSTANCE_TOKEN);
  if (instance == nullptr) return false;
  EFI_GUID named;
  CopyMem(&named, instance, sizeof named);
  return GuidEqual(named, family);
}

// A pending reset must not be answered by a wake event, and a power-button press
// latched before the reset would power the board straight off again after it.
void QuietPowerManagementEvents() {
  Arch::IoWrite16(AcpiPmReg::PM1_STS, PM1_STS_PWRBTN);
  Arch::IoWrite16(AcpiPmReg::PM1_EN, 0);
  Arch::IoWrite32(AcpiPmReg::REG_7C, 0);
}

}  // namespace

EFI_STATUS Tpm12SendSaveState() {
  uint8_t response[TPM_HEADER_SIZE] = {};
  uint32_t responseSize = sizeof response;
  const uint32_t interface = TisDetectInterface();
  if (interface == TIS_INTERFACE_CRB || interface == TIS_INTERFACE_NONE) return EFI_DEVICE_ERROR;
  const EFI_STATUS status = TisExecute(TPM12_SAVE_STATE, response, &responseSize);
  if (EFI_ERROR(status)) return status;
  return ResponseCode(response) != 0 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

EFI_STATUS Tpm2SendShutdown(uint16_t shutdownType) {
  uint8_t command[TPM2_SHUTDOWN_SIZE];
  CopyMem(command, TPM2_SHUTDOWN_HEADER, sizeof TPM2_SHUTDOWN_HEADER);
  command[TPM_HEADER_SIZE] = static_cast<uint8_t>(shutdownType >> 8);
  command[TPM_HEADER_SIZE + 1] = static_cast<uint8_t>(shutdownType);

  EFI_HOB_GUID_TYPE *hob = FindGuidHob(TPM2_DEVICE_INTERFACE_HOB_GUID);
  if (hob == nullptr || GuidHobDataSize(hob) < TPM2_DEVICE_INTERFACE_SIZE) return EFI_UNSUPPORTED;
  TPM2_SUBMIT_COMMAND submit = nullptr;
  CopyMem(&submit, static_cast<const uint8_t *>(GuidHobData(hob)) + Tpm2DeviceInterfaceField::Tpm2Submit,
          sizeof submit);
  if (submit == nullptr) return EFI_UNSUPPORTED;

  // All ones until the driver writes them: a code it did not hand back is no success.
  uint8_t response[TPM_HEADER_SIZE];
  SetMem(response, sizeof response, 0xFF);
  uint32_t responseSize = sizeof response;
  const EFI_STATUS status = submit(sizeof command, command, &responseSize, response);
  if (EFI_ERROR(status)) return status;
  return responseSize < TPM_HEADER_SIZE || ResponseCode(response) != 0 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

uint32_t EFIAPI TpmSaveStateHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  // A failing GetBootMode leaves the normal boot mode: the hook then acts only on a
  // pending reset.
  EFI_BOOT_MODE bootMode = BOOT_WITH_FULL_CONFIGURATION;
  const EFI_PEI_SERVICES **services = GetPeiServices();
  (*services)->GetBootMode(services, &bootMode);

  if (ResetRequest() != 0) QuietPowerManagementEvents();
  if (!(bootMode == BOOT_ON_S3_RESUME || ResetRequest() != 0 || bootMode == BOOT_ON_S4_RESUME)) return 0;
  if (LocatePpiOrNull(TPM_READY_PPI_GUID) == nullptr) return 0;

  if (TpmInstanceIs(TPM_INSTANCE_TPM12_GUID)) {
    Tpm12SendSaveState();
    return 0;
  }
  if (TpmInstanceIs(TPM_INSTANCE_TPM20_GUID)) {
    const uint32_t routing = Arch::MmioRead32(TPM_ROUTING_REGISTER);
    if (((routing >> TPM_ROUTING_SHIFT) & TPM_ROUTING_MASK) == TPM_ROUTING_NONE) return 0;
    Tpm2SendShutdown(IsResume(bootMode) ? TPM_SU_STATE : TPM_SU_CLEAR);
  }
  return 0;
}
