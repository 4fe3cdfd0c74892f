// SPDX-License-Identifier: BSD-2-Clause-Patent
// HOBs, pool and pages in temporary memory, and what migration to permanent memory
// does to them and to the pointers the PPI database holds.
#include <algorithm>
#include <cstring>

#include "board/pei/PeiFixture.h"

namespace {

constexpr EFI_GUID TEST_HOB = Guid("0e5b1a7c-3f1d-4b8e-a2c4-6d9f0b1e2a03");

class PeiMemoryTest : public PeiTest {
 protected:
  void SetUp() override { Start(); }
  EFI_HOB_HANDOFF_INFO_TABLE *Phit() {
    void *list = nullptr;
    EXPECT_EQ((*ps)->GetHobList(ps, &list), EFI_SUCCESS);
    return static_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(list);
  }
  uint32_t FreeBytes() { return static_cast<uint32_t>(Phit()->EfiFreeMemoryTop - Phit()->EfiFreeMemoryBottom); }
  EFI_HOB_GUID_TYPE *GuidHob(uint16_t length) {
    void *hob = nullptr;
    if ((*ps)->CreateHob(ps, EFI_HOB_TYPE_GUID_EXTENSION, length, &hob) != EFI_SUCCESS) return nullptr;
    auto *guidHob = static_cast<EFI_HOB_GUID_TYPE *>(hob);
    guidHob->Name = TEST_HOB;
    return guidHob;
  }
  static bool AllBytes(const void *p, size_t size, uint8_t value) {
    const auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < size; ++i)
      if (b[i] != value) return false;
    return true;
  }
};

TEST_F(PeiMemoryTest, TheHobListStartsWithThePhitAtTheBottomOfTemporaryMemory) {
  EFI_HOB_HANDOFF_INFO_TABLE *phit = Phit();
  EXPECT_TRUE(Within(phit, temporary));
  EXPECT_LT(Arch::PointerToAddress(phit) - Arch::PointerToAddress(temporary.data()), 8u);
  EXPECT_EQ(phit->Header.HobType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(phit->Header.HobLength, sizeof(EFI_HOB_HANDOFF_INFO_TABLE));
  EXPECT_EQ(phit->EfiMemoryTop, Arch::PointerToAddress(temporary.data()) + temporary.size());
  auto *end = NextHob(&phit->Header);
  EXPECT_EQ(end->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
  EXPECT_EQ(phit->EfiEndOfHobList, Arch::PointerToAddress(end));
}

TEST_F(PeiMemoryTest, CreateHobKeepsHobsAlignedAndLeavesDataUncleared) {
  EFI_HOB_GUID_TYPE *registry = GuidHob(0x158);
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(registry->Header.HobType, EFI_HOB_TYPE_GUID_EXTENSION);
  EXPECT_EQ(registry->Header.HobLength, 0x158);
  EXPECT_TRUE(AllBytes(GuidHobData(registry), 0x158 - GUID_HOB_HEADER_SIZE, pei::HOB_DATA_FILL));
  EXPECT_EQ(FindGuidHobInList(Phit(), TEST_HOB), registry);
  auto *end = NextHob(&registry->Header);
  EXPECT_EQ(end->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
  EXPECT_EQ(Phit()->EfiEndOfHobList, Arch::PointerToAddress(end));

  // 30 is what the ME boot information asks for: rounded to 32 so the HOB behind it
  // (and every field a reader takes from it) stays 8-byte aligned.
  void *me = nullptr;
  ASSERT_EQ((*ps)->CreateHob(ps, EFI_HOB_TYPE_GUID_EXTENSION, 30, &me), EFI_SUCCESS);
  EFI_HOB_GENERIC_HEADER header{}, after{};
  std::memcpy(&header, me, sizeof(header));
  std::memcpy(&after, static_cast<uint8_t *>(me) + 32, sizeof(after));
  EXPECT_EQ(header.HobLength, 32);
  EXPECT_EQ(after.HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);

  void *hob = nullptr;
  EXPECT_EQ((*ps)->CreateHob(ps, EFI_HOB_TYPE_GUID_EXTENSION, 7, &hob), EFI_INVALID_PARAMETER);
}

TEST_F(PeiMemoryTest, PoolAndPagesComeFromTheTopAlignedAndNeverTwice) {
  auto *first = static_cast<uint8_t *>(Pool(13));
  auto *second = static_cast<uint8_t *>(Pool(1));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Arch::PointerToAddress(first) % 8, 0u);
  EXPECT_EQ(Arch::PointerToAddress(second) % 8, 0u);
  EXPECT_LE(second + 8, first) << "the second block lies wholly below the first";
  EXPECT_TRUE(AllBytes(first, 13, pei::POOL_FILL));
  EXPECT_TRUE(Within(first + 12, temporary));

  EFI_PHYSICAL_ADDRESS pages = 0;
  ASSERT_EQ((*ps)->AllocatePages(ps, EfiBootServicesData, 2, &pages), EFI_SUCCESS);
  EXPECT_EQ(pages % 4096, 0u);
  EXPECT_LE(pages + 2 * 4096, Arch::PointerToAddress(second));
  EXPECT_TRUE(AllBytes(Arch::AddressToPointer(static_cast<uint32_t>(pages)), 2 * 4096, pei::POOL_FILL));
  EXPECT_EQ(Phit()->EfiFreeMemoryTop, pages);
  EXPECT_EQ((*ps)->FreePages(ps, pages, 2), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS again = 0;
  ASSERT_EQ((*ps)->AllocatePages(ps, EfiBootServicesData, 1, &again), EFI_SUCCESS);
  EXPECT_LT(again, pages) << "freed pages are not handed out again";
}

TEST_F(PeiMemoryTest, HobsAndPoolMeetWithoutOverlapping) {
  const uint32_t hobRoom = 0x160;
  // Pool comes in pieces of at most one pool HOB's size; the last piece is the lowest.
  uint8_t *pool = nullptr;
  while (FreeBytes() > hobRoom) {
    pool = static_cast<uint8_t *>(Pool(std::min<uint32_t>(FreeBytes() - hobRoom, 0xFFF0)));
    ASSERT_NE(pool, nullptr);
  }
  ASSERT_EQ(FreeBytes(), hobRoom);

  EXPECT_EQ(GuidHob(hobRoom + 8), nullptr);
  ASSERT_NE(GuidHob(hobRoom), nullptr);
  EXPECT_EQ(FreeBytes(), 0u);
  EXPECT_EQ(pool[0], pei::POOL_FILL) << "the last HOB ends where pool begins";

  void *hob = nullptr;
  void *more = nullptr;
  EFI_PHYSICAL_ADDRESS page = 0;
  EXPECT_EQ((*ps)->CreateHob(ps, EFI_HOB_TYPE_GUID_EXTENSION, 8, &hob), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ((*ps)->AllocatePool(ps, 1, &more), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ((*ps)->AllocatePages(ps, EfiBootServicesData, 1, &page), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ((*ps)->AllocatePool(ps, 0xFFFFFFFFu, &more), EFI_OUT_OF_RESOURCES);
}

// A PI core keeps pool in a memory-pool HOB, so pool ends at what a 16-bit HobLength
// covers even with memory to spare: a record as large as CoreHost needs pages.
TEST_F(PeiMemoryTest, PoolEndsWhereOneHobEndsAndLargerRecordsTakePages) {
  ASSERT_GT(FreeBytes(), 0x20000u);
  void *p = nullptr;
  EXPECT_EQ((*ps)->AllocatePool(ps, 0xFFF1, &p), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ((*ps)->AllocatePool(ps, 0x10000, &p), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ((*ps)->AllocatePool(ps, 0xFFF0, &p), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS pages = 0;
  EXPECT_EQ((*ps)->AllocatePages(ps, EfiBootServicesData, 0x11000 / 4096, &pages), EFI_SUCCESS);
}

TEST_F(PeiMemoryTest, InstallPeiMemoryTakesOnlyARangeThatHoldsTheTemporaryRegion) {
  const uint64_t base = Arch::PointerToAddress(permanent.data());
  struct Case {
    uint64_t begin;
    uint64_t length;
    EFI_STATUS expected;
  } cases[] = {
      {base - 4096, permanent.size(), EFI_INVALID_PARAMETER},  // starts below
      {base + 4096, permanent.size(), EFI_INVALID_PARAMETER},  // ends above
      {base, temporary.size() / 2, EFI_INVALID_PARAMETER},     // too small to move into
      {base + 4096, permanent.size() - 4096, EFI_SUCCESS},
  };
  for (const auto &c : cases) {
    EXPECT_EQ((*ps)->InstallPeiMemory(ps, c.begin, c.length), c.expected) << std::hex << c.begin - base;
    EXPECT_EQ(core->MemoryInstalled, c.expected == EFI_SUCCESS);
  }
}

// What the board's modules leave in temporary memory: a descriptor in pool whose GUID
// and interface are in pool too, a descriptor of their own pointing at pool, a
// descriptor with nothing in the region, and a HOB.
struct Interface {
  uint32_t Signature;
};

Listener *memoryListener;
bool mpAtMemoryDiscovered;
EFI_STATUS EFIAPI OnMemoryDiscovered(const EFI_PEI_SERVICES **services, const EFI_PEI_NOTIFY_DESCRIPTOR *d, void *ppi) {
  void *mp = nullptr;
  mpAtMemoryDiscovered = (*services)->LocatePpi(services, &MP_SERVICES_PPI_GUID, 0, nullptr, &mp) == EFI_SUCCESS;
  return Listener::Record(services, d, ppi);
}

const Interface flashInterface{0xF1A5};
const EFI_PEI_PPI_DESCRIPTOR flashDescriptor = OnePpi(TEST_PPI_B, const_cast<Interface *>(&flashInterface));

TEST_F(PeiMemoryTest, MigrationMovesTheUsedRegionAndConvertsPointersIntoIt) {
  auto *guid = static_cast<EFI_GUID *>(Pool(sizeof(EFI_GUID)));
  *guid = TEST_PPI_A;
  auto *interface = static_cast<Interface *>(Pool(sizeof(Interface)));
  interface->Signature = 0x1234;
  auto *inPool = static_cast<EFI_PEI_PPI_DESCRIPTOR *>(Pool(sizeof(EFI_PEI_PPI_DESCRIPTOR)));
  *inPool = OnePpi(*guid, interface);
  EFI_PEI_PPI_DESCRIPTOR outside = OnePpi(TEST_PPI_A, interface);
  ASSERT_EQ((*ps)->InstallPpi(ps, inPool), EFI_SUCCESS);
  ASSERT_EQ((*ps)->InstallPpi(ps, &outside), EFI_SUCCESS);
  ASSERT_EQ((*ps)->InstallPpi(ps, &flashDescriptor), EFI_SUCCESS);

  auto *notifyInPool = static_cast<Listener *>(Pool(sizeof(Listener)));
  *notifyInPool = MakeListener(*guid);
  ASSERT_EQ((*ps)->NotifyPpi(ps, &notifyInPool->Descriptor), EFI_SUCCESS);
  Listener memory =
      MakeListener(MEMORY_DISCOVERED_PPI_GUID, EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK, OnMemoryDiscovered);
  memoryListener = &memory;
  ASSERT_EQ((*ps)->NotifyPpi(ps, &memory.Descriptor), EFI_SUCCESS);

  EFI_HOB_GUID_TYPE *hob = GuidHob(GUID_HOB_HEADER_SIZE + 8);
  ASSERT_NE(hob, nullptr);
  std::memset(GuidHobData(hob), 0x3C, 8);

  ASSERT_EQ(InstallAllPermanentMemory(), EFI_SUCCESS);
  EXPECT_EQ(memory.Count, 0u) << "nothing moves before the dispatcher migrates";
  const uint32_t oldBase = Arch::PointerToAddress(Phit());
  pei::PeiMigrateToPermanentMemory(core.get());
  const uint32_t newBase = Arch::PointerToAddress(Phit());

  // The HOB list is in permanent memory and walks to the moved HOB.
  EFI_HOB_HANDOFF_INFO_TABLE *phit = Phit();
  EXPECT_TRUE(Within(phit, permanent));
  EXPECT_EQ(phit->EfiMemoryBottom, Arch::PointerToAddress(phit));
  EFI_HOB_GUID_TYPE *movedHob = FindGuidHobInList(phit, TEST_HOB);
  ASSERT_NE(movedHob, nullptr);
  EXPECT_TRUE(Within(movedHob, permanent));
  EXPECT_TRUE(AllBytes(GuidHobData(movedHob), 8, 0x3C));

  // The descriptor in pool, its GUID and its interface were all converted.
  EFI_PEI_PPI_DESCRIPTOR *descriptor = nullptr;
  void *ppi = nullptr;
  ASSERT_EQ((*ps)->LocatePpi(ps, &TEST_PPI_A, 0, &descriptor, &ppi), EFI_SUCCESS);
  EXPECT_TRUE(Within(descriptor, permanent));
  EXPECT_TRUE(Within(descriptor->Guid, permanent));
  EXPECT_TRUE(GuidEqual(*descriptor->Guid, TEST_PPI_A));
  ASSERT_TRUE(Within(ppi, permanent));
  EXPECT_EQ(static_cast<Interface *>(ppi)->Signature, 0x1234u);
  // A descriptor outside the region keeps its place; its interface moved with pool.
  EXPECT_EQ(Locate(TEST_PPI_A, 1), ppi);
  EXPECT_EQ(outside.Guid, &TEST_PPI_A);
  // Nothing in the region: untouched.
  EXPECT_EQ(Locate(TEST_PPI_B), &flashInterface);
  EXPECT_EQ(flashDescriptor.Guid, &TEST_PPI_B);

  // Everything that was handed out of the temporary region is stale now: the HOB
  // list and pool. What was never handed out is left as it was.
  EXPECT_TRUE(AllBytes(Arch::AddressToPointer(oldBase), sizeof(EFI_HOB_HANDOFF_INFO_TABLE), pei::STALE_FILL));
  EXPECT_TRUE(AllBytes(GuidHobData(hob), 8, pei::STALE_FILL));
  EXPECT_TRUE(AllBytes(notifyInPool, sizeof(Listener), pei::STALE_FILL));
  EXPECT_TRUE(AllBytes(inPool, sizeof(EFI_PEI_PPI_DESCRIPTOR), pei::STALE_FILL));
  for (size_t i = 0; i < temporary.size(); ++i) {
    if (temporary[i] != pei::STALE_FILL && temporary[i] != 0) {
      ADD_FAILURE() << "temporary byte " << i << " holds " << int(temporary[i]);
      break;
    }
  }

  // The notify descriptor in pool was moved too: a new instance still reaches it.
  Interface late{0};
  EFI_PEI_PPI_DESCRIPTOR lateDescriptor = OnePpi(TEST_PPI_A, &late);
  ASSERT_EQ((*ps)->InstallPpi(ps, &lateDescriptor), EFI_SUCCESS);
  auto *movedListener =
      static_cast<Listener *>(Arch::AddressToPointer(newBase + (Arch::PointerToAddress(notifyInPool) - oldBase)));
  EXPECT_EQ(movedListener->Count, 3u) << "two before migration, one after";
  EXPECT_EQ(movedListener->Seen[2], &late);

  EXPECT_EQ(memory.Count, 1u);
  pei::PeiMigrateToPermanentMemory(core.get());
  EXPECT_EQ(memory.Count, 1u) << "migration happens once";
  EXPECT_TRUE(mpAtMemoryDiscovered) << "configured before memory";

  EXPECT_TRUE(Within(Pool(16), permanent));
}

// Pages a module took and gave back before memory was installed are no one's: the
// move leaves them behind (permanent memory there holds what it held), while what
// lies around them moves and all of the old region goes stale. Pages the PPI
// database still leads into move all the same.
TEST_F(PeiMemoryTest, PagesGivenBackBeforeTheMoveStayBehind) {
  const auto pages = [&](UINTN count, uint8_t fill) {
    EFI_PHYSICAL_ADDRESS at = 0;
    EXPECT_EQ((*ps)->AllocatePages(ps, EfiBootServicesData, count, &at), EFI_SUCCESS);
    std::memset(Arch::AddressToPointer(static_cast<uint32_t>(at)), fill, count * 4096);
    return static_cast<uint8_t *>(Arch::AddressToPointer(static_cast<uint32_t>(at)));
  };
  const auto give = [&](uint8_t *at, UINTN count) {
    EXPECT_EQ((*ps)->FreePages(ps, Arch::PointerToAddress(at), count), EFI_SUCCESS);
  };
  auto *above = static_cast<uint8_t *>(Pool(16));
  std::memset(above, 0x11, 16);
  uint8_t *first = pages(1, 0x22);
  give(first, 1);
  uint8_t *second = pages(2, 0x33);  // just below the first
  give(second, 2);
  uint8_t *kept = pages(1, 0x44);
  uint8_t *late = pages(1, 0x66);
  auto *below = static_cast<uint8_t *>(Pool(16));
  std::memset(below, 0x55, 16);
  give(late, 1);  // taken before pool that is still used: not left behind
  ASSERT_EQ(InstallAllPermanentMemory(), EFI_SUCCESS);
  const uint32_t oldBase = Arch::PointerToAddress(Phit());
  pei::PeiMigrateToPermanentMemory(core.get());
  const uint32_t newBase = Arch::PointerToAddress(Phit());
  const auto moved = [&](const uint8_t *p) {
    return static_cast<const uint8_t *>(Arch::AddressToPointer(newBase + (Arch::PointerToAddress(p) - oldBase)));
  };
  EXPECT_TRUE(AllBytes(moved(above), 16, 0x11));
  EXPECT_TRUE(AllBytes(moved(first), 4096, 0)) << "given back: left behind";
  EXPECT_TRUE(AllBytes(moved(second), 2 * 4096, 0)) << "given back: left behind";
  EXPECT_TRUE(AllBytes(moved(kept), 4096, 0x44));
  EXPECT_TRUE(AllBytes(moved(late), 4096, 0x66)) << "given back after more was taken: moved";
  EXPECT_TRUE(AllBytes(moved(below), 16, 0x55));
  for (const uint8_t *p : {first, second, kept}) EXPECT_TRUE(AllBytes(p, 4096, pei::STALE_FILL));
}

TEST_F(PeiMemoryTest, PagesGivenBackThatThePpiDatabaseLeadsIntoMove) {
  EFI_PHYSICAL_ADDRESS at = 0;
  ASSERT_EQ((*ps)->AllocatePages(ps, EfiBootServicesData, 1, &at), EFI_SUCCESS);
  auto *lent = static_cast<uint8_t *>(Arch::AddressToPointer(static_cast<uint32_t>(at)));
  auto *interface = reinterpret_cast<uint32_t *>(lent + 64);
  *interface = 0x1234;
  auto *descriptor = reinterpret_cast<EFI_PEI_PPI_DESCRIPTOR *>(lent);
  *descriptor = OnePpi(TEST_PPI_A, interface);
  ASSERT_EQ((*ps)->InstallPpi(ps, descriptor), EFI_SUCCESS);
  ASSERT_EQ((*ps)->FreePages(ps, at, 1), EFI_SUCCESS);

  ASSERT_EQ(InstallAllPermanentMemory(), EFI_SUCCESS);
  pei::PeiMigrateToPermanentMemory(core.get());
  auto *found = static_cast<const uint32_t *>(Locate(TEST_PPI_A));
  ASSERT_TRUE(Within(found, permanent));
  EXPECT_EQ(*found, 0x1234u);
}

TEST_F(PeiMemoryTest, MpServicesArriveAsConfigured) {
  struct Case {
    pei::MpServicesInstall install;
    bool beforeMemory;
    bool atMemoryDiscovered;
    bool afterMigration;
  } cases[] = {
      {pei::MpServicesInstall::BeforeMemoryDiscovered, true, true, true},
      {pei::MpServicesInstall::AfterMemoryDiscovered, false, false, true},
      {pei::MpServicesInstall::Never, false, false, false},
  };
  for (const auto &c : cases) {
    config.MpServices = c.install;
    Start();
    EXPECT_EQ(Installed(MP_SERVICES_PPI_GUID), c.beforeMemory);
    Listener memory =
        MakeListener(MEMORY_DISCOVERED_PPI_GUID, EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK, OnMemoryDiscovered);
    memoryListener = &memory;
    Listener mp = MakeListener(MP_SERVICES_PPI_GUID);
    ASSERT_EQ((*ps)->NotifyPpi(ps, &memory.Descriptor), EFI_SUCCESS);
    ASSERT_EQ((*ps)->NotifyPpi(ps, &mp.Descriptor), EFI_SUCCESS);
    ASSERT_EQ(InstallAllPermanentMemory(), EFI_SUCCESS);
    pei::PeiMigrateToPermanentMemory(core.get());

    EXPECT_EQ(memory.Count, 1u);
    EXPECT_EQ(mpAtMemoryDiscovered, c.atMemoryDiscovered);
    EXPECT_EQ(Installed(MP_SERVICES_PPI_GUID), c.afterMigration);
    EXPECT_EQ(mp.Count, c.afterMigration ? 1u : 0u);
  }
}

}  // namespace
