// The module's entry point: constructors, then MemoryInitHooks, and how each failing
// foundation service changes the outcome.
#include "BoardFixture.h"
#include "PointerRegistry.h"
#include "core/HookTable.h"
#include "core/ModuleEntry.h"
#include "services/PeiServicesAccess.h"

namespace {

class ModuleEntryTest : public BoardTest {
 protected:
  EFI_STATUS RunEntry() { return session().RunModuleEntry(); }
};

TEST_F(ModuleEntryTest, PublishesTheHookTableAndTheRegistry) {
  StartFoundation();
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);

  EXPECT_EQ(LocatePpiOrNull(MEMORY_INIT_HOOKS_PPI_GUID), &MemoryInitHooksPpi);
  EXPECT_EQ(MemoryInitHooksPpi.Revision, 8u);
  EXPECT_NE(session().FindHob(POINTER_REGISTRY_HOB_GUID), nullptr);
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
      {pei::Service::NotifyPpi, EFI_SUCCESS, true},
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
    EXPECT_EQ(firmware.FindHob(POINTER_REGISTRY_HOB_GUID) != nullptr, c.registryCreated) << pei::ServiceName(c.service);
    // Without a registry MM7 keeps its reset value.
    EXPECT_EQ(board.machine().Processors()[0].mm7 != 0, c.registryCreated) << pei::ServiceName(c.service);
  }
}

}  // namespace
