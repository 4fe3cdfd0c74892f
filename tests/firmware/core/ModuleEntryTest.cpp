// SPDX-License-Identifier: BSD-2-Clause-Patent
// The module's entry point: constructors, then MemoryInitHooks, and how each failing
// foundation service changes the outcome.
#include "Arch.h"
#include "BoardFixture.h"
#include "PointerRegistry.h"
#include "core/HookTable.h"
#include "core/ModuleEntry.h"
#include "services/PeiServicesAccess.h"

namespace {

// The registry HOB's name, as every module of the boot looks it up.
constexpr EFI_GUID REGISTRY_HOB = Guid("a6a8d25b-fab2-411a-9877-fe9fe407c7ba");

// MemoryInitHooks as the memory-init core looks it up.
constexpr EFI_GUID MEMORY_INIT_HOOKS_PPI_NAME = Guid("e7a19242-a532-210f-7d3a-42bc17189421");

class ModuleEntryTest : public BoardTest {
 protected:
  EFI_STATUS RunEntry() { return session().RunModuleEntry(); }
};

// What a memory-init core notified of the hook table's installation finds at that
// moment: it may call hooks from the notification itself.
struct AtInstall {
  bool notified;
  uint64_t mm7;
  uint32_t fifoControlWrites;
};
AtInstall g_atInstall;
sim::Board *g_board;

EFI_STATUS EFIAPI RecordAtInstall(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *, void *) {
  g_atInstall = {true, g_board->machine().Processors()[0].mm7, g_board->uart().WriteCount(sim::UartRegister::Fcr)};
  return EFI_SUCCESS;
}

TEST_F(ModuleEntryTest, TheHookTableIsInstalledOnlyAfterTheRegistryAndTheConsoleAreUp) {
  StartFoundation();
  g_atInstall = {};
  g_board = &board();
  const EFI_PEI_NOTIFY_DESCRIPTOR notify = {
      EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &MEMORY_INIT_HOOKS_PPI_NAME,
      RecordAtInstall};
  const EFI_PEI_SERVICES **ps = GetPeiServices();
  ASSERT_EQ((*ps)->NotifyPpi(ps, &notify), EFI_SUCCESS);

  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  ASSERT_TRUE(g_atInstall.notified);
  EXPECT_EQ(g_atInstall.mm7, uint64_t{Arch::PointerToAddress(GuidHobData(session().FindHob(REGISTRY_HOB)))});
  EXPECT_EQ(g_atInstall.fifoControlWrites, 2u) << "the UART was programmed before the install";
}

TEST_F(ModuleEntryTest, PublishesTheHookTableAndTheRegistry) {
  StartFoundation();
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);

  EXPECT_EQ(LocatePpiOrNull(Guid("e7a19242-a532-210f-7d3a-42bc17189421")), &MemoryInitHooksPpi);
  EXPECT_EQ(MemoryInitHooksPpi.Revision, 8u);
  EXPECT_NE(session().FindHob(REGISTRY_HOB), nullptr);
  EXPECT_NE(machine().Processors()[0].mm7, 0u);
}

struct ServiceFailure {
  pei::Service service;
  EFI_STATUS entryResult;
  bool registryCreated;
};

// Each service the entry point uses, failing in turn: only InstallPpi's failure is
// the entry's own; the constructors' failures are not examined.
TEST_F(ModuleEntryTest, FoundationFailuresSweep) {
  const ServiceFailure cases[] = {
      {pei::Service::GetHobList, EFI_SUCCESS, true},  // lookup fails: treated as absent, created
      {pei::Service::CreateHob, EFI_SUCCESS, false},
      {pei::Service::NotifyPpi, EFI_SUCCESS, false},  // a registry that could not follow memory is retired
      {pei::Service::InstallPpi, EFI_OUT_OF_RESOURCES, true},
  };
  for (const auto &c : cases) {
    sim::Board board;
    sim::FirmwareSession firmware(board, {});
    firmware.StartFoundation();
    pei::PeiFailService(&firmware.pei(), c.service, EFI_OUT_OF_RESOURCES);
    const sim::BootOutcome outcome =
        sim::Catch([&] { EXPECT_EQ(firmware.RunModuleEntry(), c.entryResult) << pei::ServiceName(c.service); });
    EXPECT_EQ(outcome.end, sim::BootEnd::None) << pei::ServiceName(c.service);
    firmware.pei().Faults[static_cast<uint32_t>(c.service)].armed = false;
    EXPECT_EQ(firmware.FindHob(REGISTRY_HOB) != nullptr, c.registryCreated) << pei::ServiceName(c.service);
    // Without a registry MM7 keeps its reset value.
    EXPECT_EQ(board.machine().Processors()[0].mm7 != 0, c.registryCreated) << pei::ServiceName(c.service);
  }
}

}  // namespace
