// SPDX-License-Identifier: BSD-2-Clause-Patent
// Sending bytes: bursts of one FIFO's worth after the transmitter reports empty,
// and what a write returns when it cannot send.
#include <map>

#include "SerialFixture.h"

namespace {

using sim::AccessKind;

class SerialPortWriteTest : public SerialBoardTest {
 protected:
  void Open(std::map<uint8_t, uint8_t> cmos = {}) {
    boardConfig.cmos = std::move(cmos);
    board();
    ASSERT_EQ(SerialPortInitialize(), EFI_SUCCESS);
    machine().ClearTrace();
  }

  // The write as the bus saw it: runs of line-status reads and of THR writes.
  struct Run {
    bool thr;
    size_t length;
    uint8_t lastLsr;
  };
  std::vector<Run> Runs() {
    std::vector<Run> runs;
    for (const auto &a : machine().Trace()) {
      const bool lsr = a.kind == AccessKind::PortRead && a.address == 0x3FD;
      const bool thr = a.kind == AccessKind::PortWrite && a.address == 0x3F8;
      if (!lsr && !thr) continue;
      if (runs.empty() || runs.back().thr != thr) runs.push_back({thr, 0, 0});
      ++runs.back().length;
      if (lsr) runs.back().lastLsr = static_cast<uint8_t>(a.value);
    }
    return runs;
  }
};

TEST_F(SerialPortWriteTest, FortyBytesGoOutAsBurstsOfSixteenSixteenAndEight) {
  struct Case {
    const char *name;
    std::map<uint8_t, uint8_t> cmos;
  };
  const Case cases[] = {{"115200", {}}, {"9600", {{0x76, 1}, {0x77, 3}}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sim::BoardConfig bc;
    bc.cmos = c.cmos;
    sim::Board board(bc);
    sim::ScopedMachine scoped(board.machine());
    ASSERT_EQ(SerialPortInitialize(), EFI_SUCCESS);
    board.machine().ClearTrace();

    std::string text;
    for (int i = 0; i < 40; ++i) text += static_cast<char>('A' + i % 26);
    EXPECT_EQ(SerialPortWrite(reinterpret_cast<const uint8_t *>(text.data()), 40), 40u);

    std::vector<size_t> bursts;
    bool waitedBefore = false;
    uint8_t lastLsr = 0;
    for (const auto &a : board.machine().Trace()) {
      if (a.kind == AccessKind::PortRead && a.address == 0x3FD) {
        waitedBefore = true;
        lastLsr = static_cast<uint8_t>(a.value);
      } else if (a.kind == AccessKind::PortWrite && a.address == 0x3F8) {
        if (waitedBefore) {
          // Each burst starts only once the transmitter reported itself empty.
          EXPECT_EQ(lastLsr & 0x60, 0x60);
          bursts.push_back(0);
        }
        ++bursts.back();
        waitedBefore = false;
      }
    }
    EXPECT_EQ(bursts, std::vector<size_t>({16, 16, 8}));
    EXPECT_EQ(board.uart().SentBytes(), Bytes(text));
    EXPECT_EQ(board.uart().DroppedBytes(), 0u);
  }
}

TEST_F(SerialPortWriteTest, ANothingWriteWaitsForTheTransmitterAndReturnsZero) {
  Open();
  ASSERT_EQ(Write("0123456789abcdef"), 16u);
  machine().ClearTrace();
  const uint8_t byte = 0;
  EXPECT_EQ(SerialPortWrite(&byte, 0), 0u);
  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(runs[0].thr);
  EXPECT_GT(runs[0].length, 1u);  // the previous burst was still draining
  EXPECT_EQ(runs[0].lastLsr & 0x60, 0x60);
  EXPECT_TRUE(uart().TransmitterEmpty());
}

TEST_F(SerialPortWriteTest, NothingIsTouchedWithoutABufferOrOnceTheConsoleIsOff) {
  Open();
  EXPECT_EQ(SerialPortWrite(nullptr, 10), 0u);
  EXPECT_TRUE(machine().Trace().empty());
  SerialUsable = 0;
  EXPECT_EQ(Write("0123456789"), 0u);
  EXPECT_TRUE(machine().Trace().empty());
  EXPECT_TRUE(uart().SentBytes().empty());
}

TEST_F(SerialPortWriteTest, AStuckTransmitterFailsTheWriteButNotTheConsole) {
  Open();
  // The transmitter hangs after the first burst.
  uart().faults().transmitterStuckAfter = 16;
  std::string text(40, '*');
  EXPECT_EQ(Write(text), 0u);
  EXPECT_EQ(uart().SentBytes().size(), 16u);
  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].length, 16u);
  EXPECT_EQ(runs[2].length, 65536u);
  EXPECT_EQ(SerialUsable, 1);

  // A zero-length write gives up after the same bound.
  machine().ClearTrace();
  const uint8_t byte = 0;
  EXPECT_EQ(SerialPortWrite(&byte, 0), 0u);
  EXPECT_EQ(Count(AccessKind::PortRead, 0x3FD), 65536u);

  // Once the transmitter runs again, so does the console.
  uart().faults().transmitterStuckAfter.reset();
  EXPECT_EQ(Write("back"), 4u);
  EXPECT_EQ(uart().SentBytes().size(), 20u);
}

}  // namespace
