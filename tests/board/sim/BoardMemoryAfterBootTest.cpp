// SPDX-License-Identifier: BSD-2-Clause-Patent
// After a whole boot the board's memory handed to the thread's next boot cleared
// reads zero again, in both regions; handed out with the last boots' leftovers (as
// RunScenario's boots take it), it reads zero wherever the boot was given nothing
// once the boot has ended. Either way the boot's fault checks take any byte of
// memory that no one was given and that is not zero for a write to memory that is
// gone. The boots here end every way a region is given back: run to their end after
// PEI moved to permanent memory, reset before it moved, resumed from S3, and with
// the TPM's state saved; and by hand, taking more or less memory than the boot
// before.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Arch.h"
#include "pei/PeiFoundation.h"
#include "scenario/BootRunner.h"
#include "scenario/MemoryRegion.h"
#include "scenario/Scenarios.h"

namespace {

bool ReadsZero(const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

class BoardMemoryAfterBootTest : public testing::TestWithParam<const char *> {};

TEST_P(BoardMemoryAfterBootTest, BothRegionsTheNextBootIsHandedReadZero) {
  const sim::Scenario scenario = *sim::BuiltInScenario(GetParam());
  {
    sim::Board board(scenario.board);
    sim::RunScenario(scenario, board);
  }
  // The region of each size that the thread's next boot is handed, given back as it
  // was taken, so that the regions the thread keeps stay as they were.
  const sim::FirmwareSetup setup;
  for (const size_t size : {size_t{setup.temporaryMemorySize}, size_t{setup.permanentMemorySize}}) {
    const sim::MemoryRegion region(size);
    EXPECT_TRUE(ReadsZero(region.data(), size)) << "the region of " << size << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, BoardMemoryAfterBootTest,
                         testing::Values("healthy", "dimm-failure", "s3-resume", "tpm-state-save"));

// The first byte of [from, to) of `base` that is not `value`, or `to`.
uint32_t FirstOther(const uint8_t *base, uint32_t from, uint32_t to, uint8_t value) {
  for (uint32_t i = from; i < to; ++i)
    if (base[i] != value) return i;
  return to;
}

// What a boot takes: HOB data at the bottom, pages at the top, whether PEI moves to
// permanent memory, and pages taken there after the move; every byte taken is
// written, as the modules write what they are given.
struct Take {
  uint16_t hobBytes;
  UINTN pages;
  bool moves;
  UINTN pagesAfterMove;
};

// A byte written into memory no one was given: this far below the lowest byte taken
// from the top, in the temporary region once the boot has taken its memory there, or
// in the permanent one after the move.
struct Stray {
  uint32_t below;
  bool afterMove;
};

// One boot by hand on a session that takes the board's memory with leftovers, settled
// as RunScenario settles a boot's end. Returns what the checks found:
// the first byte no one was given that is not zero in the region PEI is in (and,
// once it moved, not stale fill or zero as the move left it in the temporary region).
std::string BootTaking(sim::Board &board, const Take &take, Stray stray = {0, false}) {
  sim::FirmwareSession session(board, {}, sim::MemoryRegion::HandOut::WithLeftovers);
  session.StartFoundation();
  const EFI_PEI_SERVICES **ps = &session.pei().ServicesPointer;
  const auto pages = [&](UINTN count, uint8_t value) {
    EFI_PHYSICAL_ADDRESS at = 0;
    EXPECT_EQ((*ps)->AllocatePages(ps, EfiBootServicesData, count, &at), EFI_SUCCESS);
    std::memset(Arch::AddressToPointer(static_cast<uint32_t>(at)), value, count * 4096);
  };
  void *hob = nullptr;
  EXPECT_EQ((*ps)->CreateHob(ps, EFI_HOB_TYPE_GUID_EXTENSION, take.hobBytes, &hob), EFI_SUCCESS);
  std::memset(static_cast<uint8_t *>(hob) + 8, 0x3C, take.hobBytes - 8u);
  pages(take.pages, 0xC3);
  const pei::PeiCoreInstance &p = session.pei();
  if (stray.below != 0 && !stray.afterMove) p.RegionBase[p.FreeTop - stray.below] = 0x77;
  if (take.moves) {
    session.InstallPermanentMemory();
    EXPECT_TRUE(p.Migrated);
    if (take.pagesAfterMove != 0) pages(take.pagesAfterMove, 0x5C);
    if (stray.below != 0 && stray.afterMove) p.RegionBase[p.FreeTop - stray.below] = 0x77;
  }
  session.SettleLeftovers();
  std::string found;
  const uint32_t free = FirstOther(p.RegionBase, p.HobEnd + 8, p.FreeTop, 0);
  if (free != p.FreeTop) found += "free memory written at " + std::to_string(free) + "; ";
  if (p.Migrated) {
    const uint32_t below = FirstOther(p.StaleBase, 0, p.StaleBottom, pei::STALE_FILL);
    const uint32_t between = FirstOther(p.StaleBase, p.StaleBottom, p.StaleTop, 0);
    const uint32_t above = FirstOther(p.StaleBase, p.StaleTop, p.StaleSize, pei::STALE_FILL);
    if (below != p.StaleBottom || between != p.StaleTop || above != p.StaleSize)
      found += "temporary memory not as the move left it";
  }
  return found;
}

TEST(BoardMemoryLeftoversTest, MemoryNoOneWasGivenReadsZeroWhateverTheBootBeforeTook) {
  // Each boot takes less than the one before at one end or the other, or more, with
  // and without the move, so that the leftovers of the boot before lie in memory no
  // one was given in this boot, in either region.
  const Take boots[] = {
      {0x4000, 64, true, 8}, {0x100, 16, true, 0},   {0x4000, 64, false, 0},
      {0x100, 8, false, 0},  {0x4000, 64, true, 16}, {0x4000, 64, false, 0},
      {0x100, 4, true, 2},   {0x8000, 96, true, 0},  {0x100, 2, true, 0},
  };
  sim::Board board;
  for (size_t i = 0; i < std::size(boots); ++i) EXPECT_EQ(BootTaking(board, boots[i]), "") << "boot " << i + 1;
}

TEST(BoardMemoryLeftoversTest, AWriteWhereTheBootWasGivenNothingIsStillFound) {
  sim::Board board;
  // Where the boot before left its bytes: pages it took that this boot did not, in
  // the stale fill of the temporary region, and in permanent memory after the move.
  // The boot after each takes those pages again, and finds nothing.
  const struct {
    bool moves;
    Stray stray;
  } cases[] = {{false, {4096, false}}, {true, {4096, false}}, {true, {4096, true}}};
  for (const auto &c : cases) {
    EXPECT_EQ(BootTaking(board, {0x100, 64, true, 0}), "");
    EXPECT_NE(BootTaking(board, {0x100, 8, c.moves, 0}, c.stray), "")
        << (c.moves ? "moved" : "not moved") << ", written " << (c.stray.afterMove ? "after" : "before") << " the move";
  }
  EXPECT_EQ(BootTaking(board, {0x100, 64, true, 0}), "");
}

}  // namespace
