// SPDX-License-Identifier: BSD-2-Clause-Patent
// The 16550 model: when it answers at 0x3F8, the divisor latch, and a transmitter
// whose line status follows its FIFO draining at the programmed rate.
#include <gtest/gtest.h>

#include "DevicePaths.h"

namespace {

using sim::Uart16550;

// Several names share a port. LCR bit 7 switches 0x3F8 and 0x3F9 between data and interrupt enable
// on one side and the divisor latch on the other; 0x3FA is IIR when read and FCR when written.
constexpr uint16_t THR = 0x3F8, DLL = 0x3F8, IER = 0x3F9, DLM = 0x3F9, IIR = 0x3FA, FCR = 0x3FA, LCR = 0x3FB,
                   LSR = 0x3FD, SCR = 0x3FF;

class Uart16550Test : public ::testing::Test {
 protected:
  // Opens the route to the UART first; without it the ports float and writes are lost.
  Uart16550Test() { devicetest::OpenSerialPath(board); }
  uint8_t In(uint16_t port) { return static_cast<uint8_t>(board.machine().PortRead(port, 1)); }
  void Out(uint16_t port, uint8_t value) { board.machine().PortWrite(port, 1, value); }
  // LCR 0x80 exposes the divisor latch, the two halves go in, and the final LCR write sets the
  // framing. That value needs bit 7 clear, or later THR writes would land in the latch. Divisor
  // 0x0C01 is written as 0x01 to DLL and 0x0C to DLM.
  void Program(uint16_t divisor, uint8_t lcr, bool fifo) {
    Out(LCR, 0x80), Out(DLL, divisor & 0xFF), Out(DLM, divisor >> 8), Out(LCR, lcr);
    Out(FCR, fifo ? 0x01 : 0x00);
  }
  // Takes an absolute time, which must not lie in the past: the subtraction is unsigned and would
  // wrap to a huge step.
  void AdvanceTo(uint64_t ns) { board.machine().clock().Advance(ns - board.machine().clock().NowNs()); }

  sim::Board board;
  Uart16550 &uart = board.uart();
};

TEST_F(Uart16550Test, AnswersAt3F8OnlyWhenBridgeAndSuperIoBothPlaceItThere) {
  struct Case {
    const char *name;
    uint16_t lpcEnables;
    bool active;
    uint16_t base;
    bool absent;
    bool answers;
  };
  const Case cases[] = {
      {"whole path open", devicetest::IOE_COMA | devicetest::IOE_SUPERIO, true, 0x3F8, false, true},
      {"bridge does not decode COM A", devicetest::IOE_SUPERIO, true, 0x3F8, false, false},
      {"serial device inactive", devicetest::IOE_COMA, false, 0x3F8, false, false},
      {"serial device at another base", devicetest::IOE_COMA, true, 0x2F8, false, false},
      {"UART not fitted", devicetest::IOE_COMA, true, 0x3F8, true, false},
  };
  for (const auto &c : cases) {
    devicetest::SetLpcEnables(board, c.lpcEnables);
    devicetest::SetSerialDevice(board, c.active, c.base);
    uart.faults().absent = c.absent;
    // The scratch register simply holds what is written, so reading 0x5A back shows that both
    // directions reach the UART.
    Out(SCR, 0x5A);
    EXPECT_EQ(In(SCR) == 0x5A, c.answers) << c.name;
    // A floating bus reads all ones: the line status then looks empty.
    if (!c.answers) {
      EXPECT_EQ(In(LSR), 0xFF) << c.name;
    }
    Out(THR, 'x');
    EXPECT_EQ(uart.SentBytes().size(), c.answers ? 1u : 0u) << c.name;
    uart.ClearSentBytes();
    Out(SCR, 0);
  }
}

TEST_F(Uart16550Test, TheDivisorLatchSharesItsPortsWithThrAndIer) {
  Program(0x0C01, 0x03, true);
  EXPECT_EQ(uart.Divisor(), 0x0C01);
  EXPECT_EQ(uart.Lcr(), 0x03);
  EXPECT_EQ(uart.Ier(), 0x00);
  // The divisor bytes went to the same two ports as THR and IER, so an empty capture and a zero
  // IER show that the latch took them.
  EXPECT_TRUE(uart.SentBytes().empty());

  // 0x83 is the same framing with the latch bit set, which makes the divisor readable.
  Out(LCR, 0x83);
  EXPECT_EQ(In(DLM), 0x0C);
  EXPECT_EQ(In(DLL), 0x01);
  Out(LCR, 0x03);
  EXPECT_EQ(In(IER), 0x00);
}

TEST_F(Uart16550Test, IirShowsWhetherTheFifosAreEnabled) {
  EXPECT_EQ(In(IIR) & 0xC0, 0x00);
  Out(FCR, 0x01);
  EXPECT_EQ(In(IIR) & 0xC0, 0xC0);
  EXPECT_TRUE(uart.FifoEnabled());
  Out(FCR, 0x00);
  EXPECT_EQ(In(IIR) & 0xC0, 0x00);
}

TEST_F(Uart16550Test, CharacterTimeFollowsDivisorAndFraming) {
  struct Case {
    uint16_t divisor;
    uint8_t lcr;
    uint64_t ns;
  };
  // Time is bits per character times divisor over 115200 seconds, rounded down to a nanosecond.
  // 8E1 at divisor 2 is 11 * 2 / 115200 s, or 190'972 ns. The last row needs half bits: 1 start, 5
  // data and 1.5 stop make 7.5.
  const Case cases[] = {
      {1, 0x03, 86'805},      // 115200 8N1: 10 bits
      {12, 0x03, 1'041'666},  // 9600 8N1
      {2, 0x1B, 190'972},     // 57600 8E1: 11 bits
      {1, 0x07, 95'486},      // 8N2
      {1, 0x04, 65'104},      // 5 data bits, 1.5 stop bits
  };
  for (const auto &c : cases) {
    Program(c.divisor, c.lcr, true);
    EXPECT_EQ(uart.CharacterTimeNs(), c.ns) << c.divisor << "/" << int(c.lcr);
  }
}

TEST_F(Uart16550Test, LineStatusFollowsTheFifoDrainingAtTheBaudRate) {
  for (uint16_t divisor : {1, 12}) {
    Program(divisor, 0x03, true);
    const uint64_t c = uart.CharacterTimeNs();
    uart.ClearSentBytes();
    for (int i = 0; i < 16; ++i) Out(THR, static_cast<uint8_t>('a' + i));
    // The deadlines below count from the first frame. At divisor 1 the FIFO empties about 15 *
    // 86'805 = 1'302'075 ns later; each edge is checked 3000 ns before and after.
    const uint64_t t0 = uart.Frames().front().timeNs;
    // Bit 0x20 means the FIFO is empty and 0x40 that the shift register is empty too.
    EXPECT_EQ(In(LSR) & 0x60, 0x00);

    // The last byte leaves the FIFO for the shift register after fifteen characters,
    // and the line is idle after sixteen.
    AdvanceTo(t0 + 15 * c - 3000);
    EXPECT_EQ(In(LSR) & 0x60, 0x00) << divisor;
    AdvanceTo(t0 + 15 * c + 3000);
    EXPECT_EQ(In(LSR) & 0x60, 0x20) << divisor;
    AdvanceTo(t0 + 16 * c - 3000);
    EXPECT_EQ(In(LSR) & 0x60, 0x20) << divisor;
    AdvanceTo(t0 + 16 * c + 3000);
    EXPECT_EQ(In(LSR) & 0x60, 0x60) << divisor;
    EXPECT_EQ(uart.SentBytes().size(), 16u);
    EXPECT_EQ(uart.DroppedBytes(), 0u);
  }
}

TEST_F(Uart16550Test, BytesBeyondTheFifoAreLost) {
  struct Case {
    bool fifo;
    unsigned accepted;  // shift register + holding register or FIFO
  };
  // With the FIFO, 16 bytes queue behind the one being shifted, so 17 are accepted and 3 dropped.
  // Without it, one waits behind one, and 18 are dropped.
  for (const auto &c : {Case{true, 17}, Case{false, 2}}) {
    Program(1, 0x03, c.fifo);
    uart.ClearSentBytes();
    for (int i = 0; i < 20; ++i) Out(THR, static_cast<uint8_t>(i));
    EXPECT_EQ(uart.SentBytes().size(), c.accepted) << c.fifo;
    EXPECT_EQ(uart.DroppedBytes(), 20 - c.accepted) << c.fifo;
    // Twenty character times outlast the 17 accepted bytes, so the next case starts with an idle
    // transmitter.
    AdvanceTo(board.machine().clock().NowNs() + 20 * uart.CharacterTimeNs());
  }
}

TEST_F(Uart16550Test, AFifoResetTakesBackTheBytesNotYetSent) {
  Program(1, 0x03, true);
  const uint8_t text[] = {'a', 'b', 'c', 'd'};
  for (uint8_t b : text) Out(THR, b);
  Out(FCR, 0x05);  // FIFO on, transmit FIFO reset
  // 'a' had already moved to the shift register, which the FIFO reset does not touch; the three
  // queued bytes vanish from the capture.
  EXPECT_EQ(uart.SentBytes(), std::vector<uint8_t>({'a'}));
  EXPECT_EQ(uart.TransmitFifoLevel(), 0u);
}

TEST_F(Uart16550Test, AStuckTransmitterReportsBusyForEverAndLosesWhatFollows) {
  Program(1, 0x03, true);
  uart.faults().transmitterStuckAfter = 3;
  for (uint8_t b : {'a', 'b', 'c', 'd'}) Out(THR, b);
  // One second is more than 11'000 character times at this rate, so a busy status here cannot be
  // ordinary draining.
  AdvanceTo(board.machine().clock().NowNs() + 1'000'000'000);
  EXPECT_EQ(In(LSR) & 0x60, 0x00);
  EXPECT_EQ(uart.SentBytes(), std::vector<uint8_t>({'a', 'b', 'c'}));
  EXPECT_EQ(uart.DroppedBytes(), 1u);

  // Freed, the transmitter finishes its work.
  uart.faults().transmitterStuckAfter.reset();
  // One millisecond covers about eleven characters, enough for the three that were accepted.
  AdvanceTo(board.machine().clock().NowNs() + 1'000'000);
  EXPECT_EQ(In(LSR) & 0x60, 0x60);
}

TEST_F(Uart16550Test, EveryResetRestoresMasterResetValuesButNotTheCapture) {
  Program(12, 0x1B, true);
  Out(THR, 'z');
  board.Reset(sim::BootEnd::WarmReset);
  EXPECT_EQ(uart.Divisor(), 0u);
  EXPECT_EQ(uart.Lcr(), 0u);
  EXPECT_FALSE(uart.FifoEnabled());
  EXPECT_EQ(uart.SentBytes(), std::vector<uint8_t>({'z'}));
  // The super I/O went back to its power-on state with it: nothing answers.
  EXPECT_FALSE(uart.Answers());
}

}  // namespace
