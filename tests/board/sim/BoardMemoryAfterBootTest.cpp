// SPDX-License-Identifier: BSD-2-Clause-Patent
// After a whole boot the board's memory handed to the thread's next boot reads zero
// again, in both regions: the next boot's fault checks take any byte of memory
// that no one was given and that is not zero for a write to memory that is gone. The
// boots here end every way a region is given back: run to their end after PEI moved
// to permanent memory, reset before it moved, resumed from S3, and with the TPM's
// state saved.
#include <gtest/gtest.h>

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

}  // namespace
