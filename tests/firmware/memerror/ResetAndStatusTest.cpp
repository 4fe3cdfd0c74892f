// SPDX-License-Identifier: BSD-2-Clause-Patent
// Fatal status codes (slot 20) as the status-code listeners receive them, and the
// platform reset: the slot-15 override, ResetSystem2 and the reset register.
#include "Arch.h"
#include "firmware/memerror/RecoveryFixture.h"
#include "memerror/ResetAndStatus.h"
#include "services/PeiServicesAccess.h"

namespace {

// MemoryInitHooks as the memory-init core looks it up.
constexpr EFI_GUID MEMORY_INIT_HOOKS_PPI_NAME = Guid("e7a19242-a532-210f-7d3a-42bc17189421");

using sim::AccessKind;
using sim::BootEnd;

class ResetAndStatusTest : public RecoveryTest {};

struct ReportedCode {
  uint32_t value;
  bool callerId;
};

TEST_F(ResetAndStatusTest, FatalStatusSlotReportsTheCodesOfNoUsableMemory) {
  struct Case {
    uint32_t major, minor;
    std::vector<ReportedCode> codes;
  };
  const std::vector<ReportedCode> noMemory = {{0x030F1002, false}, {0x00051009, true}};
  const Case cases[] = {
      {0xE8, 0x00, noMemory},   {0x17, 0x18, noMemory}, {0x17, 0x19, {}},        {0xEB, 0x42, {{0x0005100A, true}}},
      {0x2A, 0x07, noMemory},   {0x31, 0x00, {}},       {0x1E8, 0x00, noMemory},  // only the low byte counts
      {0x117, 0x218, noMemory},
  };
  Boot();
  for (const auto &c : cases) {
    const uint32_t before = pei().StatusCodeCount;
    EXPECT_EQ(CallHook(20, c.major, c.minor), HOOK_NOT_HANDLED);
    ASSERT_EQ(pei().StatusCodeCount - before, c.codes.size()) << std::hex << c.major;
    for (size_t i = 0; i < c.codes.size(); ++i) {
      const auto &r = pei().StatusCodes[before + i];
      EXPECT_EQ(r.Type, 0x80000002u);
      EXPECT_EQ(r.Value, c.codes[i].value) << std::hex << c.major;
      EXPECT_EQ(r.Instance, 0u);
      EXPECT_EQ(r.HasCallerId, c.codes[i].callerId);
      if (c.codes[i].callerId) {
        EXPECT_TRUE(GuidEqual(r.CallerId, Guid("b894c949-a1f8-41c1-a7c0-df523ad91c15")));
      }
    }
  }
}

TEST_F(ResetAndStatusTest, AFailingStatusCodeServiceChangesNothing) {
  Boot();
  pei::PeiFailService(&pei(), pei::Service::ReportStatusCode, EFI_DEVICE_ERROR);
  EXPECT_EQ(CallHook(20, 0xE8, 0), HOOK_NOT_HANDLED);
}

TEST_F(ResetAndStatusTest, ResetGoesThroughResetSystem2AndThenTheResetRegister) {
  Boot();
  EXPECT_EQ(EndOf([] { ResetPlatform(); }), BootEnd::WarmReset);
  EXPECT_EQ(pei().ResetCount, 1u);
  EXPECT_EQ(pei().LastResetType, EfiResetWarm);

  // A ResetSystem2 that comes back: the module writes 6 to 0xCF9 itself.
  pei().ResetSystem2Returns = true;
  machine().ClearTrace();
  EXPECT_EQ(EndOf([] { ResetPlatform(); }), BootEnd::WarmReset);
  const auto writes = machine().TraceOf(AccessKind::PortWrite, 0xCF9);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].value, 0x06u);

  // A board whose reset line is held: the module says so.
  board().resetControl().faults().ignoreResets = true;
  uint32_t result = 0;
  EXPECT_EQ(EndOf([&] { result = ResetPlatform(); }), BootEnd::None);
  EXPECT_EQ(result, EFI_DEVICE_ERROR);
}

TEST_F(ResetAndStatusTest, WithoutTheServicesPointerTheResetRegisterStillResets) {
  Boot();
  pei().IdtServicesSlot = 0;  // no PEI services pointer below the IDT
  machine().ClearTrace();
  EXPECT_EQ(EndOf([] { ResetPlatform(); }), BootEnd::WarmReset);
  EXPECT_EQ(pei().ResetCount, 0u);
  const auto writes = machine().TraceOf(AccessKind::PortWrite, 0xCF9);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].value, 0x06u);
}

// Another module's hook table, installed before this module's: its slot 15 is the
// one consulted.
uint32_t g_overrideArgument;
uint32_t TakeResetOver(uint32_t a1, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  g_overrideArgument = a1;
  return 0;
}
uint32_t Nothing(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return HOOK_NOT_HANDLED; }

TEST_F(ResetAndStatusTest, AnEarlierHookTableWhoseSlot15TakesTheResetOverStopsIt) {
  MemoryInitHooks earlier{};
  earlier.Revision = MEMORY_INIT_HOOKS_REVISION;
  for (auto &slot : earlier.Slot) slot = Nothing;
  earlier.Slot[HookSlot::ResetOverride] = TakeResetOver;
  const EFI_PEI_PPI_DESCRIPTOR descriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                             &MEMORY_INIT_HOOKS_PPI_NAME, &earlier};
  StartFoundation();
  const EFI_PEI_SERVICES **ps = GetPeiServices();
  ASSERT_EQ((*ps)->InstallPpi(ps, &descriptor), EFI_SUCCESS);
  ASSERT_EQ(session().RunModuleEntry(), EFI_SUCCESS);

  uint32_t result = 1;
  EXPECT_EQ(EndOf([&] { result = ResetPlatform(); }), BootEnd::None);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(g_overrideArgument, 2u);
  EXPECT_EQ(pei().ResetCount, 0u);
}

}  // namespace
