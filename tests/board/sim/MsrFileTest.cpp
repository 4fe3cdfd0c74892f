// SPDX-License-Identifier: BSD-2-Clause-Patent
// The processors' MSR files where the board gives them rules: the flash-protection
// lock holds until a cold reset, processors without the feature have no such MSRs,
// and CPUID leaf 0xB tells each processor its socket.
#include <gtest/gtest.h>

#include "Arch.h"
#include "ArchMp.h"
#include "scenario/Board.h"

namespace {

// The steps build on each other: 0x3 goes in and locks the register, so the 0x0 after it is
// dropped and logged. Violations add up over the test, 1 after that write and 3 after the two
// digest writes, so a new step that faults shifts the counts below it.
TEST(MsrFile, ALockedMsr110RejectsWritesUntilAColdReset) {
  sim::Board board;
  sim::ScopedMachine current(board.machine());
  auto &m = board.machine();
  Arch::WriteMsr(0x114, 0x5678);
  EXPECT_TRUE(m.Violations().empty()) << "the digest is loaded before the lock";
  Arch::WriteMsr(0x110, 0x3);
  Arch::WriteMsr(0x110, 0x0);
  EXPECT_EQ(Arch::ReadMsr(0x110), 0x3u) << "the write to the locked MSR is dropped";
  ASSERT_EQ(m.Violations().size(), 1u);
  EXPECT_NE(m.Violations()[0].find("locked"), std::string::npos);
  // The lock takes the digest MSRs with it: a digest after the lock faults too.
  for (const uint32_t digest : {0x111u, 0x114u}) {
    Arch::WriteMsr(digest, 0x1234);
    // Both passes read 0x114, the only digest MSR loaded before the lock; for 0x111 the violation
    // text is the evidence.
    EXPECT_EQ(Arch::ReadMsr(0x114), 0x5678u);
  }
  ASSERT_EQ(m.Violations().size(), 3u);
  EXPECT_NE(m.Violations()[1].find("WRMSR 0x111 while MSR 0x110 is locked"), std::string::npos) << m.Violations()[1];
  EXPECT_NE(m.Violations()[2].find("WRMSR 0x114 while MSR 0x110 is locked"), std::string::npos) << m.Violations()[2];
  Arch::WriteMsr(0x11F, 0x1);
  EXPECT_EQ(m.Violations().size(), 3u) << "MSR 0x11F is not part of the lock";

  board.Reset(sim::BootEnd::WarmReset);
  EXPECT_EQ(Arch::ReadMsr(0x110), 0x3u) << "a warm reset keeps the lock";
  board.Reset(sim::BootEnd::ColdReset);
  EXPECT_EQ(Arch::ReadMsr(0x110), 0u) << "a cold reset clears it";
  EXPECT_NE(Arch::ReadMsr(0xCE) & (1ull << 35), 0u) << "the feature bit is the processor's, not state";
  // A value that sticks after the cold reset shows that the lock went too, not just the stored
  // bits.
  Arch::WriteMsr(0x110, 0x2);
  EXPECT_EQ(Arch::ReadMsr(0x110), 0x2u);
}

TEST(MsrFile, TheLockIsPerProcessorAndABoardCanArriveLocked) {
  sim::BoardConfig config;
  // The value 0x1 is enough to lock: the write of 0x3 further down is refused.
  config.machine.msrs[0x110] = 0x1;
  sim::Board board(config);
  sim::ScopedMachine current(board.machine());
  for (const auto &cpu : board.machine().Processors()) EXPECT_EQ(cpu.msrs.at(0x110), 0x1u) << cpu.index;
  // The callback gets nothing from the test, so the lambda captures nothing and the context is
  // null. The write lands on processor 3, and the violation must name that processor and its
  // socket, which ties the test to the default board's topology.
  ArchMp::RunOnProcessor(
      3, [](void *) { Arch::WriteMsr(0x110, 0x3); }, nullptr);
  EXPECT_EQ(board.machine().Violations().size(), 1u);
  EXPECT_NE(board.machine().Violations()[0].find("processor 3 (socket 1)"), std::string::npos);
}

TEST(MsrFile, ProcessorsWithoutTheFeatureHaveNoProtectionMsrs) {
  sim::MachineConfig config;
  config.flashProtectFeature = false;
  sim::Machine machine(config);
  sim::ScopedMachine current(machine);
  EXPECT_EQ(Arch::ReadMsr(0xCE) & (1ull << 35), 0u);
  Arch::WriteMsr(0x112, 1);
  Arch::WriteMsr(0x11F, 1);
  ASSERT_EQ(machine.Violations().size(), 1u) << "0x11F is not part of the feature";
  EXPECT_NE(machine.Violations()[0].find("without flash protection"), std::string::npos);
}

TEST(MsrFile, CpuidLeafBGivesEachProcessorItsSocket) {
  sim::MachineConfig config;
  config.sockets = 4;
  config.processorsPerSocket = 3;
  sim::Machine machine(config);
  sim::ScopedMachine current(machine);
  for (const auto &cpu : machine.Processors()) {
    // CPUID answers for the current processor, so each one is selected before it is asked.
    machine.SetCurrent(cpu.index);
    const auto core = Arch::Cpuid(0xB, 1);
    // EAX bits 4:0 give the shift that turns the x2APIC ID in EDX into a socket number. Three
    // processors need at least two ID bits; with a shift of 2, socket 1 starts at ID 4, and 4 >> 2
    // = 1, so IDs have gaps between sockets.
    EXPECT_EQ(core.Edx >> (core.Eax & 0x1F), cpu.socket) << cpu.index;
    EXPECT_EQ(core.Ebx, 3u);
    // Leaf 1 has room for eight bits of the ID only, hence the mask on EDX.
    EXPECT_EQ(Arch::Cpuid(1).Ebx >> 24, core.Edx & 0xFF);
  }
}

}  // namespace
