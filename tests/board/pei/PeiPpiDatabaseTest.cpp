// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PPI database as modules see it: instance order, what a descriptor list must
// look like, absent PPIs, and when notifications run.
#include <utility>

#include "board/pei/PeiFixture.h"

namespace {

class PeiPpiDatabaseTest : public PeiTest {
 protected:
  void SetUp() override { Start(); }
  EFI_STATUS Install(const EFI_PEI_PPI_DESCRIPTOR *list) { return (*ps)->InstallPpi(ps, list); }
  EFI_STATUS Notify(const Listener &l) { return (*ps)->NotifyPpi(ps, &l.Descriptor); }
};

int interfaceA1, interfaceA2, interfaceA3, interfaceB;

TEST_F(PeiPpiDatabaseTest, InstancesAreFoundInInstallationOrderThroughTheCallersDescriptor) {
  EFI_PEI_PPI_DESCRIPTOR list[] = {
      {EFI_PEI_PPI_DESCRIPTOR_PPI, &TEST_PPI_A, &interfaceA1},
      {EFI_PEI_PPI_DESCRIPTOR_PPI, &TEST_PPI_B, &interfaceB},
      {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &TEST_PPI_A, &interfaceA2},
  };
  ASSERT_EQ(Install(list), EFI_SUCCESS);

  EXPECT_EQ(Locate(TEST_PPI_A, 0), &interfaceA1);
  EXPECT_EQ(Locate(TEST_PPI_A, 1), &interfaceA2);
  EXPECT_EQ(Locate(TEST_PPI_B, 0), &interfaceB);
  void *ppi = &interfaceB;
  EXPECT_EQ((*ps)->LocatePpi(ps, &TEST_PPI_A, 2, nullptr, &ppi), EFI_NOT_FOUND);
  EXPECT_EQ(ppi, &interfaceB) << "a failed look-up leaves the output alone";

  EFI_PEI_PPI_DESCRIPTOR *descriptor = nullptr;
  ASSERT_EQ((*ps)->LocatePpi(ps, &TEST_PPI_A, 1, &descriptor, &ppi), EFI_SUCCESS);
  EXPECT_EQ(descriptor, &list[2]);

  // Modules retarget an installed PPI by writing its descriptor.
  list[0].Ppi = &interfaceA3;
  EXPECT_EQ(Locate(TEST_PPI_A, 0), &interfaceA3);
}

TEST_F(PeiPpiDatabaseTest, AMalformedListInstallsNothing) {
  EFI_PEI_PPI_DESCRIPTOR withoutPpiFlag[] = {
      {EFI_PEI_PPI_DESCRIPTOR_PPI, &TEST_PPI_A, &interfaceA1},
      {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &TEST_PPI_B, &interfaceB},
  };
  const uint32_t before = core->PpiCount;
  EXPECT_EQ(Install(withoutPpiFlag), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Install(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(core->PpiCount, before);
  EXPECT_FALSE(Installed(TEST_PPI_A));

  Listener withoutNotifyType = MakeListener(TEST_PPI_A, 0);
  EXPECT_EQ(Notify(withoutNotifyType), EFI_INVALID_PARAMETER);
  EXPECT_EQ(core->NotifyCount, 0u);
}

TEST_F(PeiPpiDatabaseTest, AFullDatabaseRefusesTheNextPpi) {
  EFI_PEI_PPI_DESCRIPTOR d = OnePpi(TEST_PPI_A, &interfaceA1);
  while (core->PpiCount < pei::MAX_PPIS) ASSERT_EQ(Install(&d), EFI_SUCCESS);
  EXPECT_EQ(Install(&d), EFI_OUT_OF_RESOURCES);

  Listener l = MakeListener(TEST_PPI_B);
  while (core->NotifyCount < pei::MAX_NOTIFIES) ASSERT_EQ(Notify(l), EFI_SUCCESS);
  EXPECT_EQ(Notify(l), EFI_OUT_OF_RESOURCES);
}

TEST_F(PeiPpiDatabaseTest, AnAbsentPpiIsNeitherFoundNorAnnounced) {
  pei::PeiMakePpiAbsent(core.get(), &TEST_PPI_A);
  pei::PeiMakePpiAbsent(core.get(), &PCD_PPI_GUID);
  Listener l = MakeListener(TEST_PPI_A);
  ASSERT_EQ(Notify(l), EFI_SUCCESS);

  EFI_PEI_PPI_DESCRIPTOR d = OnePpi(TEST_PPI_A, &interfaceA1);
  EXPECT_EQ(Install(&d), EFI_SUCCESS) << "the installer is not told";
  EXPECT_FALSE(Installed(TEST_PPI_A));
  EXPECT_FALSE(Installed(PCD_PPI_GUID)) << "also when it was installed before";
  EXPECT_EQ(l.Count, 0u);
}

// The foundation keeps a record of each PPI a module asked for, once, in the order
// first asked (the fault sweep makes them absent in turn): a polling loop's repeats
// add nothing, and past the record's room each ask of a PPI it could not keep is
// still counted.
TEST_F(PeiPpiDatabaseTest, EachPpiAskedForIsRecordedOnceInTheOrderFirstAsked) {
  auto guid = [](uint32_t n) { return EFI_GUID{0x5EC00000u + n, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}}; };
  const uint32_t before = core->LocatedPpiCount;
  ASSERT_LT(before + 3, pei::MAX_LOCATED_PPIS);
  for (uint32_t n : {0u, 1u, 0u, 0u, 2u, 1u, 2u, 2u}) Locate(guid(n), 0);
  ASSERT_EQ(core->LocatedPpiCount, before + 3);
  for (uint32_t n = 0; n < 3; ++n) EXPECT_TRUE(GuidEqual(core->LocatedPpis[before + n], guid(n))) << n;

  uint32_t n = 3;
  while (core->LocatedPpiCount < pei::MAX_LOCATED_PPIS) Locate(guid(n++), 0);
  Locate(guid(n), 0);
  Locate(guid(n), 0);
  EXPECT_EQ(core->LocatedPpiCount, pei::MAX_LOCATED_PPIS + 2) << "the one not kept, asked twice";
  Locate(guid(n - 1), 0);
  Locate(guid(1), 0);
  EXPECT_EQ(core->LocatedPpiCount, pei::MAX_LOCATED_PPIS + 2) << "kept ones are not counted again";
  EXPECT_TRUE(GuidEqual(core->LocatedPpis[pei::MAX_LOCATED_PPIS - 1], guid(n - 1)));
}

// A module may ask with a GUID it copied to its stack, the same buffer holding another
// GUID the next time: each is found and recorded as the GUID it holds.
TEST_F(PeiPpiDatabaseTest, AGuidBufferReusedForAnotherPpiIsAskedForWhatItHolds) {
  EFI_PEI_PPI_DESCRIPTOR list[] = {
      {EFI_PEI_PPI_DESCRIPTOR_PPI, &TEST_PPI_A, &interfaceA1},
      {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &TEST_PPI_B, &interfaceB},
  };
  ASSERT_EQ(Install(list), EFI_SUCCESS);
  const uint32_t before = core->LocatedPpiCount;
  EFI_GUID asked{};
  for (const auto &[guid, expected] : {std::pair{&TEST_PPI_A, &interfaceA1},
                                       {&TEST_PPI_B, &interfaceB},
                                       {&TEST_PPI_A, &interfaceA1},
                                       {&TEST_PPI_B, &interfaceB}}) {
    asked = *guid;
    void *ppi = nullptr;
    ASSERT_EQ((*ps)->LocatePpi(ps, &asked, 0, nullptr, &ppi), EFI_SUCCESS);
    EXPECT_EQ(ppi, expected);
  }
  ASSERT_EQ(core->LocatedPpiCount, before + 2);
  EXPECT_TRUE(GuidEqual(core->LocatedPpis[before], TEST_PPI_A));
  EXPECT_TRUE(GuidEqual(core->LocatedPpis[before + 1], TEST_PPI_B));
}

// A PI PEI core announces a PPI to a callback whether the PPI came before or after
// the registration; those already there are announced before NotifyPpi returns.
TEST_F(PeiPpiDatabaseTest, ACallbackHearsOfEveryInstanceInInstallationOrder) {
  EFI_PEI_PPI_DESCRIPTOR a1 = OnePpi(TEST_PPI_A, &interfaceA1);
  EFI_PEI_PPI_DESCRIPTOR a2 = OnePpi(TEST_PPI_A, &interfaceA2);
  EFI_PEI_PPI_DESCRIPTOR a3 = OnePpi(TEST_PPI_A, &interfaceA3);
  EFI_PEI_PPI_DESCRIPTOR b = OnePpi(TEST_PPI_B, &interfaceB);
  ASSERT_EQ(Install(&a1), EFI_SUCCESS);
  ASSERT_EQ(Install(&b), EFI_SUCCESS);
  ASSERT_EQ(Install(&a2), EFI_SUCCESS);

  Listener l = MakeListener(TEST_PPI_A);
  ASSERT_EQ(Notify(l), EFI_SUCCESS);
  ASSERT_EQ(l.Count, 2u);
  EXPECT_EQ(l.Seen[0], &interfaceA1);
  EXPECT_EQ(l.Seen[1], &interfaceA2);

  ASSERT_EQ(Install(&a3), EFI_SUCCESS);
  ASSERT_EQ(l.Count, 3u);
  EXPECT_EQ(l.Seen[2], &interfaceA3);

  // Re-installation announces the new interface too.
  EFI_PEI_PPI_DESCRIPTOR replacement = OnePpi(TEST_PPI_A, &interfaceB);
  ASSERT_EQ((*ps)->ReInstallPpi(ps, &a1, &replacement), EFI_SUCCESS);
  EXPECT_EQ(Locate(TEST_PPI_A, 0), &interfaceB);
  ASSERT_EQ(l.Count, 4u);
  EXPECT_EQ(l.Seen[3], &interfaceB);
  EXPECT_EQ((*ps)->ReInstallPpi(ps, &a1, &replacement), EFI_NOT_FOUND) << "a1 is no longer installed";
}

// A callback that registers another listener for the same PPI: the newcomer hears
// of it once, as an already installed PPI, not a second time from the installation.
Listener *lateListener;
EFI_STATUS EFIAPI RegisterLateListener(const EFI_PEI_SERVICES **services, const EFI_PEI_NOTIFY_DESCRIPTOR *d,
                                       void *ppi) {
  Listener::Record(services, d, ppi);
  return (*services)->NotifyPpi(services, &lateListener->Descriptor);
}

// A polling loop's look-ups are answered from where the PPI was found before, or
// from the PPIs installed since it was not; a re-installation can put an instance of
// a GUID in front of where it was, or where it was looked for in vain.
TEST_F(PeiPpiDatabaseTest, ALookUpAfterAReInstallationFindsTheFirstInstanceAsTheDatabaseHoldsIt) {
  EFI_PEI_PPI_DESCRIPTOR b = OnePpi(TEST_PPI_B, &interfaceB);
  EFI_PEI_PPI_DESCRIPTOR a = OnePpi(TEST_PPI_A, &interfaceA1);
  EXPECT_EQ(Locate(TEST_PPI_B), nullptr);
  ASSERT_EQ(Install(&b), EFI_SUCCESS);
  EXPECT_EQ(Locate(TEST_PPI_B), &interfaceB) << "installed since it was not found";
  ASSERT_EQ(Install(&a), EFI_SUCCESS);
  EXPECT_EQ(Locate(TEST_PPI_A), &interfaceA1);
  EXPECT_EQ(Locate(TEST_PPI_A), &interfaceA1) << "asked again";
  EFI_PEI_PPI_DESCRIPTOR inFront = OnePpi(TEST_PPI_A, &interfaceA2);
  ASSERT_EQ((*ps)->ReInstallPpi(ps, &b, &inFront), EFI_SUCCESS);
  EXPECT_EQ(Locate(TEST_PPI_A, 0), &interfaceA2);
  EXPECT_EQ(Locate(TEST_PPI_A, 1), &interfaceA1);
  EXPECT_EQ(Locate(TEST_PPI_B), nullptr);
  ASSERT_EQ((*ps)->ReInstallPpi(ps, &inFront, &b), EFI_SUCCESS);
  EXPECT_EQ(Locate(TEST_PPI_B), &interfaceB) << "back where it was looked for in vain";
}

TEST_F(PeiPpiDatabaseTest, AListenerRegisteredByACallbackHearsOnce) {
  Listener late = MakeListener(TEST_PPI_A);
  lateListener = &late;
  Listener first = MakeListener(TEST_PPI_A, EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK, RegisterLateListener);
  ASSERT_EQ(Notify(first), EFI_SUCCESS);

  EFI_PEI_PPI_DESCRIPTOR a = OnePpi(TEST_PPI_A, &interfaceA1);
  ASSERT_EQ(Install(&a), EFI_SUCCESS);
  EXPECT_EQ(first.Count, 1u);
  EXPECT_EQ(late.Count, 1u);
}

Listener *dispatchListener;
EFI_PEI_PPI_DESCRIPTOR dispatchedPpi = OnePpi(TEST_PPI_B, &interfaceB);
EFI_STATUS EFIAPI ModuleInstallingB(void *, const EFI_PEI_SERVICES **services) {
  const EFI_STATUS status = (*services)->InstallPpi(services, &dispatchedPpi);
  return dispatchListener->Count == 0 ? status : EFI_ABORTED;  // not yet: the module still runs
}

TEST_F(PeiPpiDatabaseTest, ADispatchNotificationWaitsForTheModuleToReturn) {
  Listener l = MakeListener(TEST_PPI_B, EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH);
  dispatchListener = &l;
  ASSERT_EQ(Notify(l), EFI_SUCCESS);

  ASSERT_EQ(pei::PeiDispatchModule(core.get(), ModuleInstallingB), EFI_SUCCESS);
  ASSERT_EQ(l.Count, 1u);
  EXPECT_EQ(l.Seen[0], &interfaceB);
}

}  // namespace
