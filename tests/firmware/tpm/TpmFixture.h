// SPDX-License-Identifier: BSD-2-Clause-Patent
// A board with its TPM, for the TPM state save: the TPM driver's stand-in, the
// TpmInstancePcd, the reset request in PlatformHost, and what the TPM interface and
// the power-management block saw. A TpmRig is one board and its firmware; table
// tests make one per case.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Arch.h"
#include "memcore/CoreRecordLayout.h"
#include "pei/BoardPcdDatabase.h"
#include "PlatformHost.h"
#include "TpmInterfaces.h"
#include "scenario/Board.h"
#include "BoardFixture.h"
#include "scenario/BootRunner.h"
#include "memcore/MemoryInitCore.h"
#include "pei/PeiFoundation.h"
#include "ppis/TpmDriver.h"
#include "services/PeiServicesAccess.h"
#include "tpm/TisRegs.h"

// Locality 0 of the TPM's TIS/FIFO interface at its fixed address, and the status
// bits, as the TCG PC Client platform TPM profile places them.
namespace tis {
inline constexpr uint32_t ACCESS = 0xFED40000;
inline constexpr uint32_t STS = 0xFED40018;
inline constexpr uint32_t BURST_COUNT_LOW = 0xFED40019;
inline constexpr uint32_t BURST_COUNT_HIGH = 0xFED4001A;
inline constexpr uint32_t DATA_FIFO = 0xFED40024;
inline constexpr uint8_t STS_VALID = 0x80;
inline constexpr uint8_t STS_COMMAND_READY = 0x40;
inline constexpr uint8_t STS_EXPECT = 0x08;
}  // namespace tis

class TpmRig : public BoardRig {
 public:
  void UseTpm20() {
    boardConfig.tpm.family = sim::TpmFamily::Tpm20;
    boardConfig.tpm.interface = sim::TpmInterfaceKind::PtpFifo;
    NameTpmFamily(board_pcd::TPM_INSTANCE_TPM20);
  }
  void UseTpm12() {
    boardConfig.tpm.family = sim::TpmFamily::Tpm12;
    boardConfig.tpm.interface = sim::TpmInterfaceKind::Tis;
    NameTpmFamily(board_pcd::TPM_INSTANCE_TPM12);
  }
  // TpmInstancePcd names `family` (the PCD's buffer lives in the rig).
  void NameTpmFamily(const EFI_GUID &family) {
    instance_ = family;
    const pei::PcdEntry pcd{&board_pcd::TPM_TOKEN_SPACE, board_pcd::TPM_INSTANCE, sizeof instance_,
                            Arch::PointerToAddress(&instance_)};
    if (hasSession())
      session().SetPcd(pcd.TokenSpace, pcd.Token, pcd.Size, pcd.Value);
    else
      firmwareSetup.pcds.push_back(pcd);
  }

  // Foundation, module and memory-init core, then the TPM driver, which starts the
  // TPM and publishes its PPI and HOB. Returns the driver's status.
  EFI_STATUS StartWithTpmDriver() {
    session().StartFirmware();
    return pei::PeiDispatchModule(&pei(), ppis::TpmDriverEntryPoint);
  }
  uint32_t CallHook(uint32_t slot) { return session().CallHook(slot); }

  void SetResetRequest(uint8_t value) {
    memcore::CoreRecords records{};
    memcore::MemCoreLocateRecords(&records);
    ASSERT_NE(records.PlatformHost, nullptr);
    records.PlatformHost[core_records::PlatformHost::RESET_REQUEST] = value;
  }

  // Everything the hardware saw from here on starts now.
  void ForgetTraffic() {
    machine().ClearTrace();
    board().acpiPm().ClearWrites();
  }

  std::vector<sim::Access> WritesTo(uint32_t address) { return machine().TraceOf(sim::AccessKind::MmioWrite, address); }
  // Every access to the TPM's registers, in order.
  std::vector<sim::Access> TpmAccesses() {
    std::vector<sim::Access> out;
    for (const auto &a : machine().Trace())
      if ((a.kind == sim::AccessKind::MmioRead || a.kind == sim::AccessKind::MmioWrite) &&
          a.address - sim::TpmTis::BASE < sim::TpmTis::SIZE)
        out.push_back(a);
    return out;
  }
  bool TpmWritten() {
    for (const auto &a : TpmAccesses())
      if (a.kind == sim::AccessKind::MmioWrite) return true;
    return false;
  }
  // The values written to TPM_STS_0, in order.
  std::vector<uint64_t> StatusWrites() {
    std::vector<uint64_t> out;
    for (const auto &a : WritesTo(tis::STS)) out.push_back(a.value);
    return out;
  }
  std::vector<sim::PortWriteRecord> PmWrites() { return board().acpiPm().Writes(); }

 private:
  EFI_GUID instance_{};
};

class TpmBoardTest : public ::testing::Test, public TpmRig {};

inline const std::vector<uint8_t> TPM12_SAVE_STATE_BYTES = {0x00, 0xC1, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x98};
inline std::vector<uint8_t> Tpm2ShutdownBytes(uint8_t type) {
  return {0x80, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x01, 0x45, 0x00, type};
}

// The ACPI PM writes of a pending reset, in order.
inline const std::vector<sim::PortWriteRecord> PM_QUIETING = {
    {0x500, 2, 0x0100}, {0x502, 2, 0x0000}, {0x57C, 4, 0x00000000}};
inline bool SameWrites(const std::vector<sim::PortWriteRecord> &a, const std::vector<sim::PortWriteRecord> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].port != b[i].port || a[i].width != b[i].width || a[i].value != b[i].value) return false;
  return true;
}
