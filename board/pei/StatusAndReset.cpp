// SPDX-License-Identifier: BSD-2-Clause-Patent
// Status codes, kept for whoever inspects the boot afterwards, and the platform reset
// through the PCH's reset control register.
#include "Arch.h"
#include "PeiCoreInternal.h"

namespace pei {

namespace {

// RST_CNT, the PCH reset control register in I/O space.
constexpr uint16_t RST_CNT = 0xCF9;
constexpr uint8_t RST_CNT_SYS_RST = 1u << 1;                         // reset the platform, not only the processor
constexpr uint8_t RST_CNT_RST_CPU = 1u << 2;                         // 0 -> 1 starts the reset
constexpr uint8_t RST_CNT_FULL_RST = 1u << 3;                        // power-cycle: a cold reset
constexpr uint8_t RST_CNT_WARM = RST_CNT_SYS_RST | RST_CNT_RST_CPU;  // 0x06
constexpr uint8_t RST_CNT_COLD = RST_CNT_FULL_RST | RST_CNT_SYS_RST | RST_CNT_RST_CPU;  // 0x0E

}  // namespace

EFI_STATUS EFIAPI PeiReportStatusCode(const EFI_PEI_SERVICES **services, EFI_STATUS_CODE_TYPE type,
                                      EFI_STATUS_CODE_VALUE value, uint32_t instanceNumber, const EFI_GUID *callerId,
                                      const EFI_STATUS_CODE_DATA * /*data*/) {
  PeiCoreInstance *instance = PeiCoreFromServices(services);
  EFI_STATUS status;
  if (PeiServiceFault(instance, Service::ReportStatusCode, &status)) return status;
  // Codes beyond the record's capacity are counted, so a flood is still visible.
  const uint32_t index = instance->StatusCodeCount++;
  if (index >= MAX_STATUS_CODES) return EFI_SUCCESS;
  StatusCodeRecord &r = instance->StatusCodes[index];
  r.Type = type;
  r.Value = value;
  r.Instance = instanceNumber;
  r.HasCallerId = callerId != nullptr;
  r.CallerId = callerId != nullptr ? *callerId : EFI_GUID{};
  return EFI_SUCCESS;
}

void EFIAPI PeiResetSystem2(EFI_RESET_TYPE resetType, EFI_STATUS /*resetStatus*/, UINTN /*dataSize*/,
                            void * /*resetData*/) {
  // The reset is recorded before it happens: on the board nothing runs after it.
  if (PeiCoreInstance *instance = PeiCoreFromIdt()) {
    ++instance->ResetCount;
    instance->LastResetType = resetType;
  }
  // A foundation whose reset does not take (the fault plan's choice) hands control
  // back, as a broken ResetSystem2 would.
  if (PeiCoreInstance *instance = PeiCoreFromIdt(); instance != nullptr && instance->ResetSystem2Returns) return;
  // RST_CNT knows cold and warm only; shutdown and platform-specific requests get
  // the warm reset, which every board supports.
  Arch::IoWrite8(RST_CNT, resetType == EfiResetCold ? RST_CNT_COLD : RST_CNT_WARM);
  Arch::CpuDeadLoop();
}

EFI_STATUS EFIAPI PeiResetSystem(const EFI_PEI_SERVICES ** /*services*/) {
  PeiResetSystem2(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  return EFI_DEVICE_ERROR;
}

}  // namespace pei
