// A board with its TPM, for the TPM state save: the TPM driver's stand-in, the
// TpmInstancePcd, the reset request in PlatformHost, and what the TPM interface and
// the power-management block saw.
#pragma once

#include <vector>

#include "Arch.h"
#include "BoardFixture.h"
#include "PlatformHost.h"
#include "TpmInterfaces.h"
#include "memcore/MemoryInitCore.h"
#include "ppis/TpmDriver.h"
#include "tpm/TisRegs.h"

class TpmBoardTest : public BoardTest {
 protected:
  // TpmInstancePcd names `family` (the PCD's buffer lives in the fixture).
  void NameTpmFamily(const EFI_GUID &family) {
    instance_ = family;
    SetPcdPointer();
  }

  // Foundation, module and memory-init core, then the TPM driver, which starts the
  // TPM and publishes its PPI and HOB.
  EFI_STATUS StartWithTpmDriver() {
    StartFirmware();
    return pei::PeiDispatchModule(&pei(), ppis::TpmDriverEntryPoint);
  }

  void SetResetRequest(uint8_t value) {
    memcore::CoreRecords records{};
    memcore::MemCoreLocateRecords(&records);
    ASSERT_NE(records.PlatformHost, nullptr);
    records.PlatformHost[PlatformHostField::ResetRequest] = value;
  }

  // Everything the TPM saw from here on starts now.
  void ForgetTraffic() {
    machine().ClearTrace();
    board().acpiPm().ClearWrites();
  }

  std::vector<sim::Access> WritesTo(uint32_t address) const {
    std::vector<sim::Access> out;
    for (const auto &a : board_const().machine().Trace())
      if (a.kind == sim::AccessKind::MmioWrite && a.address == address) out.push_back(a);
    return out;
  }
  // Every access to the TPM's registers, in order.
  std::vector<sim::Access> TpmAccesses() const {
    std::vector<sim::Access> out;
    for (const auto &a : board_const().machine().Trace())
      if ((a.kind == sim::AccessKind::MmioRead || a.kind == sim::AccessKind::MmioWrite) &&
          a.address - sim::TpmTis::BASE < sim::TpmTis::SIZE)
        out.push_back(a);
    return out;
  }
  size_t TpmWriteCount() const {
    size_t n = 0;
    for (const auto &a : TpmAccesses()) n += a.kind == sim::AccessKind::MmioWrite;
    return n;
  }
  // The last value written to TPM_STS_0.
  int LastStatusWrite() const {
    const auto writes = WritesTo(TisReg::STS);
    return writes.empty() ? -1 : static_cast<int>(writes.back().value);
  }

 private:
  sim::Board &board_const() const { return const_cast<TpmBoardTest *>(this)->board(); }
  void SetPcdPointer() {
    session().SetPcd(&TPM_PCD_TOKEN_SPACE_GUID, PCD_TPM_INSTANCE_TOKEN, sizeof instance_,
                     Arch::PointerToAddress(&instance_));
  }
  EFI_GUID instance_{};
};

inline const std::vector<uint8_t> TPM12_SAVE_STATE_BYTES = {0x00, 0xC1, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x98};
inline std::vector<uint8_t> Tpm2ShutdownBytes(uint8_t type) {
  return {0x80, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x01, 0x45, 0x00, type};
}
