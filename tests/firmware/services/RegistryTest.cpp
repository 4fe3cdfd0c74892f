// SPDX-License-Identifier: BSD-2-Clause-Patent
// The pointer registry: its HOB and MM7, slot publication, validation, the records
// the module fills itself, and the registry following its HOB into permanent memory.
#include <vector>

#include "Arch.h"
#include "BoardFixture.h"
#include "BaseMemory.h"
#include "EnvironmentInfo.h"
#include "FieldAccess.h"
#include "PlatformPolicy.h"
#include "services/PeiServicesAccess.h"
#include "services/Registry.h"
#include "memcore/MemoryInitCore.h"

namespace {

// The platform environment module's HOB.
constexpr EFI_GUID ENVIRONMENT_HOB = Guid("bea8d1f4-c2fd-4d74-bdf2-b7b54034d7c0");

// The registry HOB's name, as every module of the boot looks it up.
constexpr EFI_GUID REGISTRY_HOB = Guid("a6a8d25b-fab2-411a-9877-fe9fe407c7ba");

class RegistryTest : public BoardTest {
 protected:
  uint64_t Mm7(uint32_t processor) { return machine().Processors()[processor].mm7; }
  RegistryBlock *Block() { return static_cast<RegistryBlock *>(Arch::AddressToPointer(static_cast<uint32_t>(Mm7(0)))); }
  uint32_t NotifyCount() { return pei().NotifyCount; }
  bool InRegion(const void *p, const uint8_t *base, uint32_t size) { return p >= base && p < base + size; }
};

TEST_F(RegistryTest, AttachWithoutHobCreatesAZeroedRegistryAndLoadsMm7) {
  StartFoundation();
  ASSERT_EQ(RegistryAttach(), EFI_SUCCESS);

  EFI_HOB_GUID_TYPE *hob = session().FindHob(REGISTRY_HOB);
  ASSERT_NE(hob, nullptr);
  EXPECT_EQ(hob->Header.HobLength, 344);
  EXPECT_TRUE(IsZeroMem(GuidHobData(hob), 320));
  EXPECT_EQ(Mm7(0), uint64_t{Arch::PointerToAddress(GuidHobData(hob))}) << "data address, high half zero";
  EXPECT_EQ(NotifyCount(), 1u) << "the creator registers the refresh";
}

TEST_F(RegistryTest, AttachToAnExistingHobCreatesNothingAndRegistersNothing) {
  StartFoundation();
  // The memory-init core runs first here and creates the registry itself.
  ASSERT_EQ(pei::PeiDispatchModule(&pei(), memcore::MemCoreEntryPoint), EFI_SUCCESS);
  EFI_HOB_GUID_TYPE *hob = session().FindHob(REGISTRY_HOB);
  const uint32_t notifies = NotifyCount();
  const uint32_t hobsCreated = pei().ServiceCalls[static_cast<uint32_t>(pei::Service::CreateHob)];
  machine().Processors()[0].mm7 = 0;

  ASSERT_EQ(RegistryAttach(), EFI_SUCCESS);
  EXPECT_EQ(pei().ServiceCalls[static_cast<uint32_t>(pei::Service::CreateHob)], hobsCreated);
  EXPECT_EQ(NotifyCount(), notifies);
  EXPECT_EQ(Mm7(0), uint64_t{Arch::PointerToAddress(GuidHobData(hob))});
}

// A registry whose refresh cannot be registered would stay behind in cache-as-RAM
// when memory is discovered, with MM7 naming it: it is retired at once instead, and
// the next attach builds one that follows.
TEST_F(RegistryTest, AttachThatCannotRegisterTheRefreshLeavesNoRegistryBehind) {
  StartFoundation();
  machine().Processors()[0].mm7 = 0x1234;
  pei::PeiFailService(&pei(), pei::Service::NotifyPpi, EFI_OUT_OF_RESOURCES, 0, 1);
  EXPECT_EQ(RegistryAttach(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(session().FindHob(REGISTRY_HOB), nullptr);
  EXPECT_EQ(Mm7(0), 0x1234u);

  ASSERT_EQ(RegistryAttach(), EFI_SUCCESS);
  EFI_HOB_GUID_TYPE *hob = session().FindHob(REGISTRY_HOB);
  ASSERT_NE(hob, nullptr);
  EXPECT_EQ(Mm7(0), uint64_t{Arch::PointerToAddress(GuidHobData(hob))});
}

// Without MP services yet, the refresh leaves the other processors to a notification;
// when that cannot be registered it says so.
TEST_F(RegistryTest, ARefreshThatCannotWaitForMpServicesReportsIt) {
  StartFirmware();  // MP services come only with permanent memory
  ASSERT_EQ(LocatePpiOrNull(MP_SERVICES_PPI_GUID), nullptr);
  const EFI_PEI_SERVICES **ps = GetPeiServices();
  pei::PeiFailService(&pei(), pei::Service::NotifyPpi, EFI_OUT_OF_RESOURCES, 0, 1);
  EXPECT_EQ(RegistryRefresh(ps, nullptr, nullptr), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(RegistryRefresh(ps, nullptr, nullptr), EFI_SUCCESS);
}

TEST_F(RegistryTest, AttachWhenCreateHobFailsLeavesMm7Unchanged) {
  StartFoundation();
  machine().Processors()[0].mm7 = 0x1234;
  pei::PeiFailService(&pei(), pei::Service::CreateHob, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(RegistryAttach(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Mm7(0), 0x1234u);
}

TEST_F(RegistryTest, SettingASlotInstallsItsPpiOnceAndLaterSetsOnlyRepointIt) {
  StartFoundation();
  ASSERT_EQ(RegistryAttach(), EFI_SUCCESS);
  uint8_t first[4] = {}, second[4] = {};
  const uint32_t ppisBefore = pei().PpiCount;

  RegistrySetSlot(Block(), 5, first);
  EXPECT_EQ(pei().PpiCount, ppisBefore + 1);
  EXPECT_EQ(LocatePpiOrNull(REGISTRY_SLOT_GUIDS[5]), first);

  RegistrySetSlot(Block(), 5, second);
  EXPECT_EQ(pei().PpiCount, ppisBefore + 1) << "no second installation";
  EXPECT_EQ(LocatePpiOrNull(REGISTRY_SLOT_GUIDS[5]), second);
  EXPECT_EQ(Block()->Slot[5], uint64_t{Arch::PointerToAddress(second)});
  EXPECT_EQ(Block()->Descriptor[5].Flags, 0x80000010u);
}

// A fake HOB in test memory: the block is its data.
struct FakeHob {
  alignas(8) uint8_t bytes[GUID_HOB_HEADER_SIZE + sizeof(RegistryBlock)] = {};
  FakeHob(const EFI_GUID &name, uint16_t length) {
    auto *hob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(bytes);
    hob->Header.HobType = EFI_HOB_TYPE_GUID_EXTENSION;
    hob->Header.HobLength = length;
    hob->Name = name;
  }
  const RegistryBlock *block() const { return reinterpret_cast<const RegistryBlock *>(bytes + GUID_HOB_HEADER_SIZE); }
};

TEST_F(RegistryTest, ValidateAcceptsTheGuidWithRoomOrTheLengthAndHaltsOtherwise) {
  constexpr EFI_GUID other = Guid("00112233-4455-6677-8899-aabbccddeeff");
  const FakeHob guid(REGISTRY_HOB, REGISTRY_HOB_LENGTH);
  const FakeHob guidLonger(REGISTRY_HOB, REGISTRY_HOB_LENGTH + 8);
  const FakeHob guidTooShort(REGISTRY_HOB, 280);
  const FakeHob lengthOnly(other, REGISTRY_HOB_LENGTH);
  const FakeHob neither(other, 0x40);
  machine();  // the dead loop ends on the board's machine

  EXPECT_EQ(EndOf([&] { RegistryValidate(guid.block()); }), sim::BootEnd::None);
  EXPECT_EQ(EndOf([&] { RegistryValidate(guidLonger.block()); }), sim::BootEnd::None);
  EXPECT_EQ(EndOf([&] { RegistryValidate(lengthOnly.block()); }), sim::BootEnd::None);
  EXPECT_EQ(EndOf([&] { RegistryValidate(guidTooShort.block()); }), sim::BootEnd::DeadLoop);
  EXPECT_EQ(EndOf([&] { RegistryValidate(neither.block()); }), sim::BootEnd::DeadLoop);
  EXPECT_EQ(EndOf([&] { RegistryValidate(nullptr); }), sim::BootEnd::DeadLoop);
  // A block whose HOB would start at address 0.
  EXPECT_EQ(EndOf([&] {
              RegistryValidate(static_cast<const RegistryBlock *>(Arch::AddressToPointer(GUID_HOB_HEADER_SIZE)));
            }),
            sim::BootEnd::DeadLoop);
}

// Another module's HOB with the registry's name and 256 data bytes: the module halts
// at entry rather than take it as room for the 320-byte block, and the HOB after it
// keeps its header.
TEST_F(RegistryTest, ARegistryHobTooShortForTheBlockHaltsAndNothingIsWrittenPastIt) {
  StartFoundation();
  const EFI_PEI_SERVICES **ps = GetPeiServices();
  void *shortHob = nullptr;
  ASSERT_EQ((*ps)->CreateHob(ps, EFI_HOB_TYPE_GUID_EXTENSION, 280, &shortHob), EFI_SUCCESS);
  static_cast<EFI_HOB_GUID_TYPE *>(shortHob)->Name = REGISTRY_HOB;
  void *next = nullptr;
  ASSERT_EQ((*ps)->CreateHob(ps, EFI_HOB_TYPE_GUID_EXTENSION, 32, &next), EFI_SUCCESS);
  const EFI_HOB_GENERIC_HEADER nextHeader = *static_cast<EFI_HOB_GENERIC_HEADER *>(next);

  EXPECT_EQ(EndOf([&] { session().RunModuleEntry(); }), sim::BootEnd::DeadLoop);
  EXPECT_EQ(EndOf([&] { GetCpuIdentity(); }), sim::BootEnd::DeadLoop);
  const auto *after = static_cast<EFI_HOB_GENERIC_HEADER *>(next);
  EXPECT_EQ(after->HobType, nextHeader.HobType);
  EXPECT_EQ(after->HobLength, nextHeader.HobLength);
  // The memory-init core refuses the HOB as well instead of publishing into it.
  EXPECT_EQ(session().RunMemoryInitCoreEntry(), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(after->HobLength, nextHeader.HobLength);
}

TEST_F(RegistryTest, SlotWriteWithoutAnyRegistryHalts) {
  StartFoundation();
  pei::PeiFailService(&pei(), pei::Service::CreateHob, EFI_OUT_OF_RESOURCES);
  // MM7 still holds its reset value: no registry block to publish the record in.
  EXPECT_EQ(EndOf([] { GetCpuIdentity(); }), sim::BootEnd::DeadLoop);
}

// ---- CpuIdentity -------------------------------------------------------------------

struct FamilyCase {
  uint32_t cpuidEax;
  uint8_t code;
  uint8_t stepping;
};

TEST_F(RegistryTest, CpuIdentityFollowsTheCpuidSignature) {
  const FamilyCase cases[] = {
      {0x000806F0, 6, 0}, {0x000A06D4, 8, 4},   {0x000A06E1, 12, 1},
      {0x000A06F2, 9, 2}, {0x000B066F, 10, 15}, {0x000C06F3, 11, 3},
  };
  for (const auto &c : cases) {
    sim::BoardConfig config;
    config.machine.cpuidLeaf1Eax = c.cpuidEax;
    sim::Board board(config);
    sim::FirmwareSession firmware(board, {});
    firmware.StartFirmware();
    CpuIdentity *id = GetCpuIdentity();
    ASSERT_NE(id, nullptr);
    // The record as the processor package's modules read it: at its byte offsets,
    // with the GUID, signature and slot GUID they look for.
    const auto *bytes = reinterpret_cast<const uint8_t *>(id);
    EXPECT_EQ(bytes[0x14], c.code) << std::hex << c.cpuidEax;
    EXPECT_EQ(bytes[0x18], c.stepping) << std::hex << c.cpuidEax;
    EXPECT_EQ(ReadField16(bytes, 0x10), 31);
    EXPECT_EQ(ReadField32(bytes, 0x1B), 0xFA9A3825u);
    EXPECT_TRUE(GuidEqual(*reinterpret_cast<const EFI_GUID *>(bytes), Guid("d0ee5959-bae6-4709-aa2b-55be9057656d")));
    EXPECT_EQ(LocatePpiOrNull(Guid("c0e7a6d2-cf42-4b6f-b5f7-dae21d29ed90")), id);
    EXPECT_EQ(ReadField32(RegistryFromMm7(), 10 * 8), Arch::PointerToAddress(id)) << "slot 10";
  }
}

TEST_F(RegistryTest, CpuIdentityIsBuiltOnceAndReturnedAfterwards) {
  StartFirmware();
  CpuIdentity *first = GetCpuIdentity();
  const uint32_t pools = pei().ServiceCalls[static_cast<uint32_t>(pei::Service::AllocatePool)];
  EXPECT_EQ(GetCpuIdentity(), first);
  EXPECT_EQ(pei().ServiceCalls[static_cast<uint32_t>(pei::Service::AllocatePool)], pools);
}

TEST_F(RegistryTest, UnknownProcessorGetsAFreshAllZeroRecordEveryCall) {
  boardConfig.machine.cpuidLeaf1Eax = 0x00050654;  // a signature this board does not know
  StartFirmware();
  CpuIdentity *first = GetCpuIdentity();
  CpuIdentity *second = GetCpuIdentity();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_TRUE(IsZeroMem(second, sizeof(CpuIdentity)));
  EXPECT_EQ(RegistryReadSlot(10), second);
}

TEST_F(RegistryTest, CpuIdentityAllocationFailureReturnsNullAndLeavesSlot10Alone) {
  StartFirmware();
  pei::PeiFailService(&pei(), pei::Service::AllocatePool, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(GetCpuIdentity(), nullptr);
  EXPECT_EQ(RegistryReadSlot(10), nullptr);
}

// ---- EnvironmentInfo and PlatformSettings -------------------------------------------

TEST_F(RegistryTest, EnvironmentType2OnlyWhenTheHobSaysSo) {
  struct Case {
    bool hob;
    uint8_t type;
    bool expected;
  };
  const Case cases[] = {{false, 0, false}, {true, 0, false}, {true, 1, false}, {true, 2, true}, {true, 3, false}};
  for (const auto &c : cases) {
    sim::Board board;
    sim::FirmwareSession firmware(board, {});
    firmware.StartFirmware();
    if (c.hob) {
      auto *data = static_cast<uint8_t *>(BuildGuidHob(ENVIRONMENT_HOB, 8));
      ASSERT_NE(data, nullptr);
      ZeroMem(data, 8);
      data[EnvironmentInfoField::Type] = c.type;
    }
    EXPECT_EQ(IsEnvironmentType2() == TRUE, c.expected) << "hob " << c.hob << " type " << int(c.type);
    void *info = nullptr;
    EXPECT_EQ(GetEnvironmentInfo(&info), c.hob ? EFI_SUCCESS : EFI_NOT_FOUND);
    EXPECT_EQ(info != nullptr, c.hob);
    EXPECT_EQ(RegistryReadSlot(9), info);
  }
}

// Slot 9 once set is the record: no HOB is looked up, not even one that says otherwise.
TEST_F(RegistryTest, EnvironmentInfoInSlot9IsUsedWithoutTheHob) {
  StartFirmware();
  auto *hob = static_cast<uint8_t *>(BuildGuidHob(ENVIRONMENT_HOB, 8));
  ASSERT_NE(hob, nullptr);
  ZeroMem(hob, 8);  // type 0
  uint8_t record[8] = {0, 2, 0, 0, 0, 0, 0, 0};
  RegistryFromMm7()->Slot[9] = Arch::PointerToAddress(record);
  const uint32_t lookUps = pei().ServiceCalls[static_cast<uint32_t>(pei::Service::GetHobList)];
  void *info = nullptr;
  EXPECT_EQ(GetEnvironmentInfo(&info), EFI_SUCCESS);
  EXPECT_EQ(info, record);
  EXPECT_EQ(IsEnvironmentType2(), TRUE);
  EXPECT_EQ(pei().ServiceCalls[static_cast<uint32_t>(pei::Service::GetHobList)], lookUps);
}

TEST_F(RegistryTest, EnvironmentHobTooShortForItsTypeByteCountsAsAbsent) {
  StartFirmware();
  ASSERT_NE(BuildGuidHob(ENVIRONMENT_HOB, 0), nullptr);  // a header and no data
  void *info = nullptr;
  EXPECT_EQ(GetEnvironmentInfo(&info), EFI_NOT_FOUND);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(IsEnvironmentType2(), FALSE);
}

TEST_F(RegistryTest, PlatformSettingsComeFromThePolicyInSlot8) {
  StartFoundation();
  ASSERT_EQ(RegistryAttach(), EFI_SUCCESS);
  EXPECT_EQ(GetPlatformSettings(), nullptr) << "no policy published yet";
  ASSERT_EQ(pei::PeiDispatchModule(&pei(), memcore::MemCoreEntryPoint), EFI_SUCCESS);
  memcore::CoreRecords records{};
  ASSERT_EQ(memcore::MemCoreLocateRecords(&records), EFI_SUCCESS);
  EXPECT_EQ(GetPlatformSettings(), records.PlatformSettings);
}

// ---- permanent memory ----------------------------------------------------------------

struct MpCase {
  pei::MpServicesInstall install;
  bool apsLoaded;
};

TEST_F(RegistryTest, RegistryFollowsItsHobIntoPermanentMemoryOnEveryProcessor) {
  const MpCase cases[] = {
      {pei::MpServicesInstall::BeforeMemoryDiscovered, true},
      {pei::MpServicesInstall::AfterMemoryDiscovered, true},
      {pei::MpServicesInstall::Never, false},
  };
  for (const auto &c : cases) {
    sim::Board board;
    sim::FirmwareSetup setup;
    setup.mpServices = c.install;
    sim::FirmwareSession firmware(board, setup);
    firmware.StartFirmware();
    memcore::CoreRecords before{};
    ASSERT_EQ(memcore::MemCoreLocateRecords(&before), EFI_SUCCESS);

    firmware.InstallPermanentMemory();

    const auto &cpus = board.machine().Processors();
    const auto *block = static_cast<const RegistryBlock *>(Arch::AddressToPointer(static_cast<uint32_t>(cpus[0].mm7)));
    const auto *perm = firmware.pei().Config.PermanentMemory;
    const uint32_t permSize = firmware.pei().Config.PermanentSize;
    ASSERT_TRUE(InRegion(block, perm, permSize)) << "MM7 follows the moved HOB";
    EXPECT_EQ(block, GuidHobData(firmware.FindHob(REGISTRY_HOB)));

    memcore::CoreRecords after{};
    ASSERT_EQ(memcore::MemCoreLocateRecords(&after), EFI_SUCCESS);
    for (uint32_t slot : {0, 2, 3, 8}) {
      void *p = Arch::AddressToPointer(static_cast<uint32_t>(block->Slot[slot]));
      EXPECT_TRUE(InRegion(p, perm, permSize)) << "slot " << slot;
      EXPECT_EQ(block->Slot[slot] >> 32, 0u);
    }
    EXPECT_EQ(RegistryReadSlot(0), after.CoreHost);
    EXPECT_NE(after.CoreHost, before.CoreHost);
    EXPECT_EQ(GetPlatformSettings(), after.PlatformSettings);
    EXPECT_TRUE(InRegion(after.PlatformSettings, perm, permSize));

    for (size_t i = 1; i < cpus.size(); ++i)
      EXPECT_EQ(cpus[i].mm7, c.apsLoaded ? cpus[0].mm7 : 0u) << "processor " << i;
    if (c.apsLoaded) {
      // All processors at once, and a call that waits for every one of them.
      EXPECT_EQ(firmware.pei().LastStartupAllAPs.SingleThread, FALSE);
      EXPECT_EQ(firmware.pei().LastStartupAllAPs.TimeoutInMicroSeconds, 0u);
    }
    for (const auto &v : board.machine().Violations()) ADD_FAILURE() << v;
  }
}

// When the module could not build the registry, the memory-init core builds it: as
// its creator the core follows it into permanent memory, on every processor.
TEST_F(RegistryTest, RegistryTheCoreCreatedFollowsItsHobIntoPermanentMemory) {
  sim::Board board;
  sim::FirmwareSession firmware(board, sim::FirmwareSetup{});
  firmware.StartFoundation();
  ASSERT_EQ(firmware.RunMemoryInitCoreEntry(), EFI_SUCCESS);
  EFI_HOB_GUID_TYPE *before = firmware.FindHob(REGISTRY_HOB);
  ASSERT_NE(before, nullptr);

  firmware.InstallPermanentMemory();

  EFI_HOB_GUID_TYPE *after = firmware.FindHob(REGISTRY_HOB);
  ASSERT_NE(after, nullptr);
  ASSERT_NE(after, before);
  const auto *block = static_cast<const RegistryBlock *>(GuidHobData(after));
  for (const auto &cpu : board.machine().Processors())
    EXPECT_EQ(cpu.mm7, uint64_t{Arch::PointerToAddress(block)}) << "processor " << cpu.index;
  memcore::CoreRecords records{};
  ASSERT_EQ(memcore::MemCoreLocateRecords(&records), EFI_SUCCESS);
  EXPECT_EQ(RegistryReadSlot(0), records.CoreHost);
}

}  // namespace
