// SPDX-License-Identifier: BSD-2-Clause-Patent
// The foundation's start-up, its fault plan, and the services and standard PPIs other
// than the PPI database and memory: status codes, reset, Stall, variables, PCDs, MP
// services and CPU I/O.
#include <cstring>
#include <functional>

#include "ArchMp.h"
#include "board/pei/PeiFixture.h"

namespace {

// Start-up is left to each test: nothing here calls Start() on its own, because some tests first
// put PCDs or variables into config, and one spoils the instance's memory, before the core comes
// up. The services pointer and look-ups through Get are used only after that call.
class PeiServicesTest : public PeiTest {
 protected:
  // Get casts what Locate returns, so nothing checks that Ppi is the interface belonging to guid;
  // the caller must pair them. A PPI that is not installed comes back as null, which the cast
  // keeps.
  template <typename Ppi>
  Ppi *Get(const EFI_GUID &guid) {
    return static_cast<Ppi *>(Locate(guid));
  }
};

TEST_F(PeiServicesTest, StartupPublishesTheServicesBelowTheIdtAndTheStandardPpis) {
  // The boot runner reuses one instance across boots: start-up must not trust it.
  std::memset(static_cast<void *>(core.get()), 0xCC, sizeof(pei::PeiCoreInstance));
  // With every byte preset to 0xCC, a field that start-up forgot would read as garbage rather than
  // zero, which is what gives the zero count and the unarmed fault checked below their meaning.
  Start();

  const sim::Processor &bsp = machine.Current();
  // On IA-32 the PI specification keeps the PEI services pointer in the four bytes just below the
  // IDT base, so the slot is read as a 32-bit address and compared with ps in that form.
  const uint32_t slot = *static_cast<const uint32_t *>(Arch::AddressToPointer(bsp.idtBase - 4));
  EXPECT_EQ(slot, Arch::PointerToAddress(ps));
  EXPECT_EQ(pei::PeiCoreFromServices(ps), core.get());
  EXPECT_EQ((*ps)->Hdr.Signature, PEI_SERVICES_SIGNATURE);
  EXPECT_EQ((*ps)->Hdr.HeaderSize, sizeof(EFI_PEI_SERVICES));

  for (const EFI_GUID *guid :
       {&STALL_PPI_GUID, &READ_ONLY_VARIABLE2_PPI_GUID, &PI_PCD_PPI_GUID, &PCD_PPI_GUID, &MP_SERVICES_PPI_GUID})
    EXPECT_NE(Locate(*guid), nullptr) << guid->Data1;
  // No InstallPeiMemory call has been made yet, so the PPI that announces permanent memory must
  // still be missing.
  EXPECT_FALSE(Installed(MEMORY_DISCOVERED_PPI_GUID));
  EXPECT_EQ(core->StatusCodeCount, 0u);
  EXPECT_FALSE(core->Faults[0].armed);

  // Exactly the hand-off table fits, leaving nothing for the HOB that ends the list. Start-up
  // reports this by returning null instead of a services pointer.
  config.TemporarySize = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
  EXPECT_EQ(pei::PeiCoreStartup(core.get(), config), nullptr) << "no room for the end-of-list HOB";
}

TEST_F(PeiServicesTest, CpuIoReachesTheBus) {
  Start();
  const EFI_PEI_CPU_IO_PPI *io = (*ps)->CpuIo;
  io->IoWrite8(ps, io, 0x80, 0xEC);
  EXPECT_EQ(io->IoRead8(ps, io, 0x1234), 0xFF) << "an unclaimed port reads all ones";
  uint16_t words[] = {0x1111, 0x2222};
  // The count is in units of the width, not bytes, and the port advances by the width: word 0 goes
  // to 0x500 and word 1 to 0x502, where the trace is checked.
  EXPECT_EQ(io->Io.Write(ps, io, EfiPeiCpuIoWidthUint16, 0x500, 2, words), EFI_SUCCESS);

  const auto post = machine.TraceOf(sim::AccessKind::PortWrite, 0x80);
  ASSERT_EQ(post.size(), 1u);
  EXPECT_EQ(post[0].value, 0xECu);
  const auto second = machine.TraceOf(sim::AccessKind::PortWrite, 0x502);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].value, 0x2222u);
  EXPECT_EQ(second[0].width, 2u);
}

// Adds one per processor that runs it, so an unchanged counter shows that a refused StartupAllAPs
// started no processor.
void EFIAPI CountRun(void *counter) { ++*static_cast<uint32_t *>(counter); }

// Each service, failing on its second call only: the first and third act, the second
// returns the planned status and leaves the state it would have changed alone.
TEST_F(PeiServicesTest, EveryServiceFollowsTheFaultPlan) {
  // One PCD without a token space, token 1, four bytes wide, so that the Set32 row below has
  // something it can write.
  const pei::PcdEntry pcds[] = {{nullptr, 1, 4, 0}};
  config.Pcds = pcds;
  config.PcdCount = 1;
  Start();
  Listener listener = MakeListener(TEST_PPI_A);
  EFI_PEI_PPI_DESCRIPTOR ppi = OnePpi(TEST_PPI_A, nullptr);
  // Re-installing needs a descriptor that is already in the database. Replacing this one by itself
  // leaves the database as it was, so the call can be made three times.
  EFI_PEI_PPI_DESCRIPTOR *stall = &core->StandardPpiDescriptors[0];
  uint32_t apRuns = 0;
  // Rows that write a value pass ++n, so a refused call carries a different value from the one
  // before it and would show if it acted. SetBootMode, for example, writes 1, is refused with 2,
  // then writes 3.
  uint32_t n = 0;
  void *out = nullptr;
  // Filled by the AllocatePages row and used by the later FreePages row, so those two rows must
  // keep their order.
  EFI_PHYSICAL_ADDRESS page = 0;
  EFI_BOOT_MODE mode = 0;
  UINTN size = 0;
  auto *variable = Get<EFI_PEI_READ_ONLY_VARIABLE2_PPI>(READ_ONLY_VARIABLE2_PPI_GUID);
  auto *pcd = Get<PCD_PPI>(PCD_PPI_GUID);
  auto *stallPpi = Get<EFI_PEI_STALL_PPI>(STALL_PPI_GUID);
  auto *mp = Get<EFI_PEI_MP_SERVICES_PPI>(MP_SERVICES_PPI_GUID);

  using pei::Service;
  // A row needs a call that can be repeated and, where the effect is visible, a reading of it. The
  // call need not succeed when it is let through; it only must not return the planned EFI_ABORTED.
  struct Case {
    Service service;
    std::function<EFI_STATUS()> call;
    std::function<uint64_t()> state;  // what the call changes; null: nothing to see
  };
  const Case cases[] = {
      {Service::InstallPpi, [&] { return (*ps)->InstallPpi(ps, &ppi); }, [&] { return core->PpiCount; }},
      {Service::ReInstallPpi, [&] { return (*ps)->ReInstallPpi(ps, stall, stall); }, nullptr},
      {Service::LocatePpi, [&] { return (*ps)->LocatePpi(ps, &STALL_PPI_GUID, 0, nullptr, &out); }, nullptr},
      {Service::NotifyPpi, [&] { return (*ps)->NotifyPpi(ps, &listener.Descriptor); },
       [&] { return core->NotifyCount; }},
      {Service::GetBootMode, [&] { return (*ps)->GetBootMode(ps, &mode); }, nullptr},
      {Service::SetBootMode, [&] { return (*ps)->SetBootMode(ps, ++n); }, [&] { return core->BootMode; }},
      {Service::GetHobList, [&] { return (*ps)->GetHobList(ps, &out); }, nullptr},
      {Service::CreateHob, [&] { return (*ps)->CreateHob(ps, EFI_HOB_TYPE_GUID_EXTENSION, 24, &out); },
       [&] { return core->HobEnd; }},
      {Service::InstallPeiMemory,
       [&] { return (*ps)->InstallPeiMemory(ps, Arch::PointerToAddress(permanent.data()), permanent.size() - ++n); },
       [&] { return core->PermanentLength; }},
      {Service::AllocatePages, [&] { return (*ps)->AllocatePages(ps, EfiBootServicesData, 1, &page); },
       [&] { return core->FreeTop; }},
      {Service::AllocatePool, [&] { return (*ps)->AllocatePool(ps, 8, &out); }, [&] { return core->FreeTop; }},
      {Service::ReportStatusCode, [&] { return (*ps)->ReportStatusCode(ps, 1, 2, 0, nullptr, nullptr); },
       [&] { return core->StatusCodeCount; }},
      {Service::FreePages, [&] { return (*ps)->FreePages(ps, page, 1); }, nullptr},
      {Service::GetVariable,
       [&] { return variable->GetVariable(variable, u"Setup", &TEST_PPI_A, nullptr, &size, nullptr); }, nullptr},
      {Service::PcdSet, [&] { return pcd->Set32(1, ++n); }, [&] { return core->PcdTable[0].Value; }},
      {Service::Stall, [&] { return stallPpi->Stall(ps, stallPpi, 10); }, [&] { return machine.clock().NowNs(); }},
      {Service::StartupAllAPs, [&] { return mp->StartupAllAPs(ps, mp, CountRun, FALSE, 0, &apRuns); },
       [&] { return apRuns; }},
  };
  // A service added to the enumeration stops this from compiling until the table gets a row more.
  static_assert(sizeof(cases) / sizeof(cases[0]) == static_cast<size_t>(Service::Count));

  for (const Case &c : cases) {
    const char *name = pei::ServiceName(c.service);
    ASSERT_NE(name, nullptr);
    // Skip one call, then fail one. Arming anew for each row restarts the skipping, whatever the
    // previous row used up.
    pei::PeiFailService(core.get(), c.service, EFI_ABORTED, 1, 1);
    const uint32_t callsBefore = Calls(c.service);
    EXPECT_NE(c.call(), EFI_ABORTED) << name << ": the first call is skipped";
    // Read after the first call has acted, so the comparison covers the refused call alone.
    const uint64_t stateBefore = c.state ? c.state() : 0;
    EXPECT_EQ(c.call(), EFI_ABORTED) << name;
    if (c.state) {
      EXPECT_EQ(c.state(), stateBefore) << name << ": a failing call must not act";
    }
    EXPECT_NE(c.call(), EFI_ABORTED) << name << ": count 1 fails one call";
    // The refused call is counted as well: three calls, three more on the counter.
    EXPECT_EQ(Calls(c.service), callsBefore + 3) << name;
  }

  // Count 0: every call from the first failing one on.
  pei::PeiFailService(core.get(), Service::LocatePpi, EFI_DEVICE_ERROR);
  for (int i = 0; i < 3; ++i) EXPECT_EQ((*ps)->LocatePpi(ps, &STALL_PPI_GUID, 0, nullptr, &out), EFI_DEVICE_ERROR);
}

TEST_F(PeiServicesTest, StatusCodesAreRecordedAndAFloodIsCounted) {
  Start();
  const EFI_GUID caller = TEST_PPI_B;
  ASSERT_EQ((*ps)->ReportStatusCode(ps, 0x80000006, 0x0303100A, 0, &caller, nullptr), EFI_SUCCESS);
  ASSERT_EQ((*ps)->ReportStatusCode(ps, 0x00000001, 0x00051001, 7, nullptr, nullptr), EFI_SUCCESS);

  // Records are kept in the order reported. The caller GUID is compared by value, and a null
  // caller is marked by HasCallerId rather than by a special GUID.
  const pei::StatusCodeRecord &first = core->StatusCodes[0];
  EXPECT_EQ(first.Type, 0x80000006u);
  EXPECT_EQ(first.Value, 0x0303100Au);
  EXPECT_TRUE(first.HasCallerId);
  EXPECT_TRUE(GuidEqual(first.CallerId, caller));
  EXPECT_EQ(core->StatusCodes[1].Instance, 7u);
  EXPECT_FALSE(core->StatusCodes[1].HasCallerId);

  // Two codes are already recorded, so i equals the index each new one would take. The total
  // reaches MAX_STATUS_CODES + 5, but the last slot still holds the value MAX_STATUS_CODES - 1:
  // later codes are counted without overwriting earlier ones.
  for (uint32_t i = 2; i < pei::MAX_STATUS_CODES + 5; ++i) (*ps)->ReportStatusCode(ps, 1, i, 0, nullptr, nullptr);
  EXPECT_EQ(core->StatusCodeCount, pei::MAX_STATUS_CODES + 5);
  EXPECT_EQ(core->StatusCodes[pei::MAX_STATUS_CODES - 1].Value, pei::MAX_STATUS_CODES - 1);
}

TEST_F(PeiServicesTest, ResetWritesTheResetControlPortAndEndsTheBoot) {
  Start();
  struct Case {
    std::function<void()> reset;
    EFI_RESET_TYPE recorded;
    uint8_t port;
  } cases[] = {
      {[&] { (*ps)->ResetSystem2(EfiResetCold, EFI_SUCCESS, 0, nullptr); }, EfiResetCold, 0x0E},
      {[&] { (*ps)->ResetSystem2(EfiResetWarm, EFI_SUCCESS, 0, nullptr); }, EfiResetWarm, 0x06},
      {[&] { (*ps)->ResetSystem2(EfiResetShutdown, EFI_SUCCESS, 0, nullptr); }, EfiResetShutdown, 0x06},
      {[&] { (*ps)->ResetSystem(ps); }, EfiResetCold, 0x0E},
  };
  for (const auto &c : cases) {
    // The trace would otherwise keep the previous case's write, and the check for exactly one
    // write would fail from the second case on.
    machine.ClearTrace();
    const uint32_t resets = core->ResetCount;
    sim::BootEnd end = sim::BootEnd::None;
    // A reset does not return to its caller; the simulation leaves it by throwing BootEnded. If
    // the call did return, end would stay None and the check below would fail.
    try {
      c.reset();
    } catch (const sim::BootEnded &ended) {
      end = ended.reason;
    }
    // A bare machine has no reset device: the dead loop after the write ends the boot.
    EXPECT_EQ(end, sim::BootEnd::DeadLoop) << c.recorded;
    const auto writes = machine.TraceOf(sim::AccessKind::PortWrite, 0xCF9);
    ASSERT_EQ(writes.size(), 1u) << c.recorded;
    EXPECT_EQ(writes[0].value, c.port) << c.recorded;
    EXPECT_EQ(core->ResetCount, resets + 1);
    EXPECT_EQ(core->LastResetType, c.recorded);
  }
}

TEST_F(PeiServicesTest, StallAdvancesTheMachineClock) {
  Start();
  auto *stall = Get<EFI_PEI_STALL_PPI>(STALL_PPI_GUID);
  // Only the difference is compared, so time that passed before the stall does not matter:
  // 2,000,000 microseconds are 2,000,000,000 nanoseconds.
  const uint64_t before = machine.clock().NowNs();
  ASSERT_EQ(stall->Stall(ps, stall, 2'000'000), EFI_SUCCESS);
  EXPECT_EQ(machine.clock().NowNs() - before, 2'000'000'000u);
  EXPECT_EQ(core->StalledMicroseconds, 2'000'000u);
}

// The two GUIDs differ only in their last byte, so a comparison that stops short would return the
// wrong "Setup".
constexpr EFI_GUID SETUP_GUID = Guid("ec87d643-eba4-4bb5-a1e5-3f3e36b20da9");
constexpr EFI_GUID OTHER_GUID = Guid("ec87d643-eba4-4bb5-a1e5-3f3e36b20daa");

TEST_F(PeiServicesTest, GetVariableMatchesNameAndGuidAndReportsTheSizeNeeded) {
  const uint8_t setup[] = {1, 2, 3, 4};
  const uint8_t other[] = {9, 8};
  const pei::VariableEntry variables[] = {
      {u"Setup", SETUP_GUID, 7, setup, sizeof(setup)},
      {u"Setup", OTHER_GUID, 3, other, sizeof(other)},
  };
  config.Variables = variables;
  config.VariableCount = 2;
  Start();
  auto *v = Get<EFI_PEI_READ_ONLY_VARIABLE2_PPI>(READ_ONLY_VARIABLE2_PPI_GUID);

  // sizeOut is the variable's length on success and when the buffer is too small (3 offered, 4
  // needed). On the other failures the size stays at the 16 passed in. "Setu" and "SetupX" catch a
  // match on a mere prefix in either direction.
  struct Case {
    const CHAR16 *name;
    const EFI_GUID *guid;
    UINTN size;
    EFI_STATUS status;
    UINTN sizeOut;
    const uint8_t *data;
  } cases[] = {
      {u"Setup", &SETUP_GUID, 16, EFI_SUCCESS, 4, setup},
      {u"Setup", &OTHER_GUID, 16, EFI_SUCCESS, 2, other},
      {u"Setup", &SETUP_GUID, 3, EFI_BUFFER_TOO_SMALL, 4, nullptr},
      {u"Setu", &SETUP_GUID, 16, EFI_NOT_FOUND, 16, nullptr},
      {u"SetupX", &SETUP_GUID, 16, EFI_NOT_FOUND, 16, nullptr},
      {u"Setup", &TEST_PPI_A, 16, EFI_NOT_FOUND, 16, nullptr},
      {nullptr, &SETUP_GUID, 16, EFI_INVALID_PARAMETER, 16, nullptr},
      {u"Setup", nullptr, 16, EFI_INVALID_PARAMETER, 16, nullptr},
  };
  for (const auto &c : cases) {
    uint8_t buffer[16] = {};
    UINTN size = c.size;
    EXPECT_EQ(v->GetVariable(v, c.name, c.guid, nullptr, &size, buffer), c.status);
    EXPECT_EQ(size, c.sizeOut);
    if (c.data != nullptr) {
      EXPECT_EQ(std::memcmp(buffer, c.data, c.sizeOut), 0);
    }
  }

  uint32_t attributes = 0;
  UINTN size = 16;
  uint8_t buffer[16];
  EXPECT_EQ(v->GetVariable(v, u"Setup", &SETUP_GUID, &attributes, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(attributes, 7u);
  // Attributes may be null, as in the loop above, but the size may not.
  EXPECT_EQ(v->GetVariable(v, u"Setup", &SETUP_GUID, nullptr, nullptr, buffer), EFI_INVALID_PARAMETER);
}

constexpr EFI_GUID SPACE_A = Guid("a7852dc8-1688-1707-1688-978014978014");
constexpr EFI_GUID SPACE_B = Guid("9e37d253-abf8-4985-8e23-baca10395613");
constexpr uint32_t LOCAL_TOKEN = 0x6F;

TEST_F(PeiServicesTest, PcdsAreKeyedByTokenSpaceAndToken) {
  EFI_GUID tpmFamily = TEST_PPI_A;
  // Token 0x16800036 is in both spaces with different values, so a look-up by token alone would
  // fail. The GUID-sized entry holds the address of tpmFamily as its value, and GetPtr returns
  // that address; tpmFamily must therefore outlive the core's use of the table.
  const pei::PcdEntry pcds[] = {
      {&SPACE_A, 0x16800036, 1, 1},     {&SPACE_B, 0x16800036, 1, 2},
      {&SPACE_A, 0x203, 4, 0x12345678}, {&SPACE_A, 0x3000000F, 1, 0},
      {nullptr, LOCAL_TOKEN, 4, 0},     {&SPACE_B, 0x1000F, sizeof(EFI_GUID), Arch::PointerToAddress(&tpmFamily)},
  };
  config.Pcds = pcds;
  config.PcdCount = 6;
  Start();
  auto *pi = Get<EFI_PEI_PCD_PPI>(PI_PCD_PPI_GUID);
  auto *local = Get<PCD_PPI>(PCD_PPI_GUID);

  EXPECT_EQ(pi->Get8(&SPACE_A, 0x16800036), 1);
  EXPECT_EQ(pi->Get8(&SPACE_B, 0x16800036), 2);
  EXPECT_EQ(pi->Get32(&SPACE_A, 0x203), 0x12345678u);
  EXPECT_EQ(pi->GetSize(&SPACE_A, 0x203), 4u);
  EXPECT_EQ(pi->GetPtr(&SPACE_B, 0x1000F), &tpmFamily);
  EXPECT_EQ(pi->GetSize(&SPACE_B, 0x1000F), sizeof(EFI_GUID));

  // Absent tokens read 0 and cannot be set; a set must match the PCD's width.
  EXPECT_EQ(pi->Get32(&SPACE_A, 0x999), 0u);
  // The token exists, but only in SPACE_A.
  EXPECT_EQ(pi->Get32(&SPACE_B, 0x203), 0u);
  EXPECT_EQ(pi->GetPtr(&SPACE_A, 0x999), nullptr);
  EXPECT_EQ(pi->Set32(&SPACE_A, 0x999, 1), EFI_NOT_FOUND);
  // The local PCD is four bytes wide, so a one-byte set is refused.
  EXPECT_EQ(local->Set8(LOCAL_TOKEN, 1), EFI_INVALID_PARAMETER);

  EXPECT_EQ(pi->SetBool(&SPACE_A, 0x3000000F, TRUE), EFI_SUCCESS);
  EXPECT_EQ(pi->GetBool(&SPACE_A, 0x3000000F), TRUE);
  EXPECT_EQ(local->Set32(LOCAL_TOKEN, 0x00020103), EFI_SUCCESS);
  EXPECT_EQ(local->Get32(LOCAL_TOKEN), 0x00020103u);
  EXPECT_EQ(pi->Get32(&SPACE_A, LOCAL_TOKEN), 0u) << "a local token is not in a named space";
  // The PCD PPI's Ex entries name the token space, as the PI PCD PPI does.
  EXPECT_EQ(local->Get32Ex(&SPACE_A, 0x203), 0x12345678u);
  EXPECT_EQ(local->Set8Ex(&SPACE_B, 0x16800036, 7), EFI_SUCCESS);
  EXPECT_EQ(local->Get8Ex(&SPACE_B, 0x16800036), 7);
  // A null token space selects the local tokens.
  EXPECT_EQ(local->Get32Ex(nullptr, LOCAL_TOKEN), 0x00020103u);

  // With no count given the fault lasts, and it covers setters of both PCD PPIs. The value is then
  // read with PeiPcdValue to show that the refused 5 left 0x00020103 in place.
  pei::PeiFailService(core.get(), pei::Service::PcdSet, EFI_DEVICE_ERROR);
  EXPECT_EQ(local->Set32(LOCAL_TOKEN, 5), EFI_DEVICE_ERROR);
  EXPECT_EQ(pi->SetBool(&SPACE_A, 0x3000000F, FALSE), EFI_DEVICE_ERROR);
  uint64_t value = 0;
  ASSERT_TRUE(pei::PeiPcdValue(core.get(), nullptr, LOCAL_TOKEN, &value));
  EXPECT_EQ(value, 0x00020103u);
  EXPECT_FALSE(pei::PeiPcdValue(core.get(), &SPACE_B, LOCAL_TOKEN, &value));
}

// Count is the next free index. RecordAp does not check it against the eight slots; the machine
// here has three application processors.
struct ApLog {
  uint32_t Processor[8];
  uint32_t ServicesSlot[8];
  uint32_t Count;
};

void EFIAPI RecordAp(void *argument) {
  auto *log = static_cast<ApLog *>(argument);
  // Read on the processor running the procedure, so the slot logged is the one below that
  // processor's own IDT.
  const uint32_t base = Arch::ReadIdtr().Base;
  log->Processor[log->Count] = ArchMp::CurrentProcessor();
  log->ServicesSlot[log->Count] = *static_cast<const uint32_t *>(Arch::AddressToPointer(base - 4));
  ++log->Count;
}

TEST_F(PeiServicesTest, StartupAllApsRunsTheProcedureOnEveryApplicationProcessor) {
  Start();
  auto *mp = Get<EFI_PEI_MP_SERVICES_PPI>(MP_SERVICES_PPI_GUID);
  // The 9 is no valid answer on this machine, so reading 0 shows that WhoAmI wrote it.
  UINTN count = 0, enabled = 0, me = 9;
  ASSERT_EQ(mp->GetNumberOfProcessors(ps, mp, &count, &enabled), EFI_SUCCESS);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(enabled, 4u);
  ASSERT_EQ(mp->WhoAmI(ps, mp, &me), EFI_SUCCESS);
  EXPECT_EQ(me, 0u);

  ApLog log{};
  ASSERT_EQ(mp->StartupAllAPs(ps, mp, RecordAp, FALSE, 0, &log), EFI_SUCCESS);
  // Four processors less the BSP, logged in the order 1, 2, 3.
  ASSERT_EQ(log.Count, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log.Processor[i], i + 1);
    EXPECT_EQ(log.ServicesSlot[i], Arch::PointerToAddress(ps)) << "the services are reachable on the AP";
  }
  EXPECT_EQ(machine.CurrentIndex(), 0u);

  // Makes processor 2 the caller for one call, then hands control back to the BSP.
  machine.SetCurrent(2);
  EXPECT_EQ(mp->StartupAllAPs(ps, mp, RecordAp, FALSE, 0, &log), EFI_DEVICE_ERROR) << "only the BSP starts APs";
  machine.SetCurrent(0);
}

}  // namespace
