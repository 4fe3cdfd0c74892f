// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "me/MeReadiness.h"

#include "Arch.h"
#include "BaseMemory.h"
#include "FieldAccess.h"
#include "MePpis.h"
#include "SetupCache.h"
#include "me/MeStatus.h"
#include "services/PciReads.h"
#include "services/PeiServicesAccess.h"
#include "services/Registry.h"
#include "services/SetupVariables.h"

namespace {

// The first and second interfaces' status register 1 at their fixed places (bus 0,
// device 22), whatever MeLocationPpi says.
constexpr uint64_t FIXED_STATUS1 = 0x000B0040;
constexpr uint64_t FIXED_SECOND_STATUS1 = 0x000B1040;

// ---- the kind query ---------------------------------------------------------------
constexpr uint32_t KIND_REQUEST = 0x000011F0;  // group 0xF0, command 0x11
constexpr uint32_t KIND_REQUEST_LENGTH = 4;
constexpr uint32_t KIND_RESPONSE_LENGTH = 8;
constexpr uint32_t RESPONSE_FLAG = 1u << 15;
constexpr uint32_t GROUP_MASK = 0xFF;
constexpr uint32_t GROUP = 0xF0;
constexpr uint32_t COMMAND_SHIFT = 8;
constexpr uint32_t COMMAND_MASK = 0x7F;
constexpr uint32_t COMMAND = 0x11;
constexpr uint32_t ME_CLIENT = 0xDEFA001D;
constexpr uint32_t CODE_MASK = 0x7;
constexpr uint32_t DETAIL_SHIFT = 3;
constexpr uint32_t DETAIL_MASK = 0xFF;
constexpr uint8_t CODE_KIND_1_OR_F = 1;
constexpr uint8_t DETAIL_KIND_F = 3;
constexpr uint8_t CODE_KIND_1 = 2;
constexpr uint8_t CODE_KIND_3 = 3;

// ---- records ----------------------------------------------------------------------
constexpr uint8_t ABSENT_CODE = 0xFF;
constexpr uint8_t ABSENT_DETAIL = 0;
constexpr uint8_t KIND_7_CODE = 1;
constexpr uint8_t KIND_7_DETAIL = 7;

// ---- MeRcConfiguration ------------------------------------------------------------
constexpr uint32_t ME_RC_SIZE = 0x10B;
constexpr uint32_t ME_RC_STORED_FLAG = 0x73;
constexpr uint32_t ME_RC_FLAG_OVERRIDE = 0x7F;
static_assert(ME_RC_SIZE == SETUP_VARIABLES[SetupIndex::MeRcConfiguration].Size);

bool MeDisabled() { return (Arch::MmioRead32(ME_DISABLE_REGISTER) & ME_DISABLE_BIT) != 0; }

// Another module's HOB of the name that cannot hold the record is no record, and
// the search goes on past it: the record this module creates comes after it, and
// stopping at the short one would record the kind again on every call.
void *BootInfo() {
  EFI_HOB_GUID_TYPE *hob = FindGuidHob(ME_BOOT_INFO_HOB_GUID);
  while (hob != nullptr && hob->Header.HobLength < ME_BOOT_INFO_HOB_LENGTH)
    hob = FindGuidHobInList(NextHob(&hob->Header), ME_BOOT_INFO_HOB_GUID);
  return hob == nullptr ? nullptr : GuidHobData(hob);
}

bool RecordKind(uint32_t kind, uint8_t code, uint8_t detail) {
  void *data = BuildGuidHob(ME_BOOT_INFO_HOB_GUID, ME_BOOT_INFO_HOB_LENGTH - GUID_HOB_HEADER_SIZE);
  if (data == nullptr) return false;
  WriteField32(data, MeBootInfoField::Kind, kind);
  WriteField8(data, MeBootInfoField::KindCode, code);
  WriteField8(data, MeBootInfoField::KindDetail, detail);
  return true;
}

uint32_t KindFromAnswer(uint32_t data) {
  const auto code = static_cast<uint8_t>(data & CODE_MASK);
  const auto detail = static_cast<uint8_t>((data >> DETAIL_SHIFT) & DETAIL_MASK);
  if (code == CODE_KIND_1_OR_F) return detail == DETAIL_KIND_F ? ME_KIND_F : ME_KIND_1;
  if (code == CODE_KIND_1) return ME_KIND_1;
  if (code == CODE_KIND_3) return ME_KIND_3;
  return ME_KIND_UNDETERMINED;
}

}  // namespace

uint32_t MeQueryKind(uint8_t *code, uint8_t *detail) {
  if (MeStatus3FieldIsZero()) {
    *code = KIND_7_CODE;
    *detail = KIND_7_DETAIL;
    return ME_KIND_7;
  }
  const auto *ppi = static_cast<const ME_MESSAGE_PPI *>(LocatePpiOrNull(ME_MESSAGE_PPI_GUID));
  if (ppi == nullptr) return ME_KIND_UNDETERMINED;
  uint32_t mode = 0;
  if (EFI_ERROR(MeGetOperatingMode(&mode)) || (mode != 0 && mode != 4 && mode != 0x0F)) return ME_KIND_UNDETERMINED;

  const uint32_t request = KIND_REQUEST;
  uint32_t response[KIND_RESPONSE_LENGTH / 4] = {0, 0};
  uint32_t length = KIND_RESPONSE_LENGTH;
  if (EFI_ERROR(ppi->MeSendReceive(ppi, ME_CLIENT, 0, 3, 0, 7, &request, KIND_REQUEST_LENGTH, response, &length, 0, 0)))
    return ME_KIND_UNDETERMINED;
  const uint32_t header = response[0];
  if ((header & RESPONSE_FLAG) == 0 || (header & GROUP_MASK) != GROUP ||
      ((header >> COMMAND_SHIFT) & COMMAND_MASK) != COMMAND || length != KIND_RESPONSE_LENGTH)
    return ME_KIND_UNDETERMINED;
  const uint32_t data = response[1];
  if (code != nullptr) *code = static_cast<uint8_t>(data & CODE_MASK);
  if (detail != nullptr) *detail = static_cast<uint8_t>((data >> DETAIL_SHIFT) & DETAIL_MASK);
  return KindFromAnswer(data);
}

uint32_t MeGetKind() {
  if (MeDisabled()) return ME_KIND_ABSENT;
  const uint32_t s1 = PciRead32(FIXED_STATUS1);
  if (void *record = BootInfo()) {
    const uint32_t kind = ReadField32(record, MeBootInfoField::Kind);
    if (MeStatus1::State(s1) == MeStatus1::STATE_ABSENT && kind != ME_KIND_ABSENT && kind != ME_KIND_3 &&
        kind != ME_KIND_7) {
      WriteField32(record, MeBootInfoField::Kind, ME_KIND_ABSENT);
      return ME_KIND_ABSENT;
    }
    return kind;
  }

  uint32_t kind;
  uint8_t code = 0, detail = 0;
  if (MeDisabled()) {
    kind = ME_KIND_ABSENT;
    code = ABSENT_CODE;
    detail = ABSENT_DETAIL;
  } else if (MeStatus3FieldIsZero()) {
    kind = ME_KIND_7;
    code = KIND_7_CODE;
    detail = KIND_7_DETAIL;
  } else if (MeStatus1::State(s1) == MeStatus1::STATE_ABSENT) {
    kind = ME_KIND_ABSENT;
    code = ABSENT_CODE;
    detail = ABSENT_DETAIL;
  } else {
    kind = MeQueryKind(&code, &detail);
    if (kind == ME_KIND_UNDETERMINED) return ME_KIND_UNDETERMINED;
  }
  if (!RecordKind(kind, code, detail)) return ME_KIND_UNDETERMINED;

  // The state may have moved on while the kind was found: the record's rule applies.
  (void)MeGetKind();
  void *record = BootInfo();
  return record == nullptr ? ME_KIND_UNDETERMINED : ReadField32(record, MeBootInfoField::Kind);
}

BOOLEAN MeIsKind1() { return MeGetKind() == ME_KIND_1 ? TRUE : FALSE; }

EFI_STATUS MeReadinessWait(uint32_t *flagClear) {
  if (flagClear == nullptr) return EFI_INVALID_PARAMETER;
  if (MeDisabled()) return EFI_ABORTED;
  if (!MeIsKind1()) return EFI_UNSUPPORTED;
  uint32_t budget = IsEnvironmentType2() ? ME_WAIT_POLLS_ENVIRONMENT_2 : ME_WAIT_POLLS;

  const EFI_PEI_SERVICES **services = GetPeiServices();
  EFI_BOOT_MODE bootMode = BOOT_WITH_FULL_CONFIGURATION;
  EFI_STATUS status = (*services)->GetBootMode(services, &bootMode);
  if (EFI_ERROR(status)) return status;

  // A shorter variable leaves the flag and override bytes as cleared here.
  uint8_t meRc[ME_RC_SIZE];
  ZeroMem(meRc, sizeof meRc);
  const EFI_STATUS variableStatus = ReadSetupVariable(SETUP_VARIABLES[SetupIndex::MeRcConfiguration], meRc);
  const uint8_t stored = EFI_ERROR(variableStatus) ? 0 : meRc[ME_RC_STORED_FLAG];
  const uint8_t override = EFI_ERROR(variableStatus) ? 0 : meRc[ME_RC_FLAG_OVERRIDE];

  uint8_t meFlag = 0;
  if (bootMode == BOOT_ON_S4_RESUME) {
    if (EFI_ERROR(variableStatus)) return EFI_NOT_FOUND;
    meFlag = stored;
    status = variableStatus;
  } else if (bootMode == BOOT_ON_S3_RESUME) {
    if (EFI_ERROR(variableStatus)) return variableStatus;
    meFlag = stored;
    status = variableStatus;
  } else {
    const auto *stall = static_cast<const EFI_PEI_STALL_PPI *>(LocatePpiOrNull(STALL_PPI_GUID));
    uint32_t s1 = PciRead32(FIXED_STATUS1);
    uint32_t s2 = PciRead32(FIXED_SECOND_STATUS1);
    for (;;) {
      if (!MeIsKind1()) return EFI_UNSUPPORTED;
      if ((s1 & MeStatus1::ERROR_MASK) != 0) return EFI_UNSUPPORTED;
      if (MeIsKind1() && !MeStatus1StateIsTwo()) {
        const uint32_t r = MeReadSecondStatus1();
        if (r != ME_REGISTER_UNREADABLE && (r & ME_SECOND_READY) != 0) {
          meFlag = override != 0 ? stored : ((s2 & ME_SECOND_FLAG_CLEAR) == 0 ? 1 : 0);
          status = EFI_SUCCESS;
          break;
        }
      }
      if (MeStatus1::State(s1) >= MeStatus1::STATE_TWO) return EFI_UNSUPPORTED;
      if (budget == 0) return EFI_TIMEOUT;
      --budget;
      if (stall != nullptr && !IsEnvironmentType2()) stall->Stall(GetPeiServices(), stall, ME_WAIT_STALL_US);
      s1 = PciRead32(FIXED_STATUS1);
      s2 = PciRead32(FIXED_SECOND_STATUS1);
    }
  }
  *flagClear = meFlag == 0 ? 1 : 0;
  return status;
}
