// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory-init core's per-socket MSR service: what CoreHost offers the board's
// modules, and which processors a write reaches.
#include "Arch.h"
#include "BoardFixture.h"
#include "CoreHost.h"
#include "CoreMsrService.h"
#include "FieldAccess.h"
#include "memcore/MemoryInitCore.h"
#include "memcore/SocketMsrService.h"

namespace {

class SocketMsrServiceTest : public BoardTest {
 protected:
  void SetUp() override {
    boardConfig.machine.sockets = 4;
    StartFirmware();
  }
  uint64_t Msr(uint32_t cpu, uint32_t index) {
    const auto &msrs = machine().Processors()[cpu].msrs;
    auto it = msrs.find(index);
    return it == msrs.end() ? 0 : it->second;
  }
};

TEST_F(SocketMsrServiceTest, CoreHostCarriesTheTableAndItsContext) {
  memcore::CoreRecords r{};
  ASSERT_EQ(memcore::MemCoreLocateRecords(&r), EFI_SUCCESS);
  const auto *table = static_cast<const CoreMsrServiceTable *>(ReadPointerField(r.CoreHost, 0x58F54));
  ASSERT_NE(table, nullptr);
  EXPECT_NE(ReadPointerField(r.CoreHost, 0x58F58), nullptr);
  EXPECT_EQ(table->WriteSocketMsr(2, 0x11F, 0x1, 0x80000000u), EFI_SUCCESS);
  for (const auto &cpu : machine().Processors())
    EXPECT_EQ(Msr(cpu.index, 0x11F), cpu.socket == 2 ? 0x8000000000000001ull : 0u) << "processor " << cpu.index;
}

TEST_F(SocketMsrServiceTest, ASocketWithNoProcessorsGetsNothing) {
  const size_t before = machine().TraceOf(sim::AccessKind::MsrWrite, 0x11F).size();
  EXPECT_EQ(memcore::WriteSocketMsrOnEveryProcessor(5, 0x11F, 1, 0), EFI_NOT_FOUND);
  EXPECT_EQ(machine().TraceOf(sim::AccessKind::MsrWrite, 0x11F).size(), before);
  EXPECT_EQ(machine().CurrentIndex(), 0u) << "the caller is back on the boot processor";
}

}  // namespace
