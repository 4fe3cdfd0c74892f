// SPDX-License-Identifier: BSD-2-Clause-Patent
// The serial console constructor against the board's devices: what the UART then
// sends and with which line setting, when it leaves an already running UART alone,
// and how it gives up on a UART that is not there.
#include <map>

#include "SerialFixture.h"

namespace {

using sim::AccessKind;
using sim::UartRegister;

class SerialPortInitializeTest : public SerialBoardTest {};

TEST_F(SerialPortInitializeTest, CmosSettingsChooseTheDivisorAndLineSettingOfWhatIsSent) {
  struct Case {
    const char *name;
    std::map<uint8_t, uint8_t> cmos;
    uint16_t divisor;
    uint8_t lcr;
  };
  const Case cases[] = {
      {"no settings: 115200 8N1", {}, 1, 0x03},
      {"9600", {{0x76, 1}, {0x77, 3}, {0x78, 0}}, 12, 0x03},
      {"19200 7E1", {{0x76, 1}, {0x77, 4}, {0x78, 0x1A}}, 6, 0x1A},
      {"38400", {{0x76, 1}, {0x77, 5}, {0x78, 0}}, 3, 0x03},
      {"57600 8E1", {{0x76, 1}, {0x77, 6}, {0x78, 0x1B}}, 2, 0x1B},
      {"baud code 0 is 115200", {{0x76, 1}, {0x77, 0}, {0x78, 0}}, 1, 0x03},
      {"baud code 7 is 115200", {{0x76, 1}, {0x77, 7}, {0x78, 0}}, 1, 0x03},
      {"switch 2 ignores the settings", {{0x76, 2}, {0x77, 3}, {0x78, 0x1B}}, 1, 0x03},
      {"only line-control bits 5:0 are used", {{0x76, 1}, {0x77, 3}, {0x78, 0xC3}}, 12, 0x03},
      // Only a zero byte stands for 8N1: 0xC0 is bits 5:0 zero, 5N1.
      {"line control 0xC0 is 5N1", {{0x76, 1}, {0x77, 3}, {0x78, 0xC0}}, 12, 0x00},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sim::Board board([&] {
      sim::BoardConfig bc;
      bc.cmos = c.cmos;
      return bc;
    }());
    sim::ScopedMachine scoped(board.machine());
    SerialUsable = 1;

    EXPECT_EQ(SerialPortInitialize(), EFI_SUCCESS);
    EXPECT_EQ(SerialUsable, 1);
    EXPECT_EQ(SerialPortWrite(reinterpret_cast<const uint8_t *>("OK\r\n"), 4), 4u);

    EXPECT_EQ(board.uart().SentBytes(), Bytes("OK\r\n"));
    for (const auto &frame : board.uart().Frames()) {
      EXPECT_EQ(frame.divisor, c.divisor);
      EXPECT_EQ(frame.lcr, c.lcr);
    }
    EXPECT_TRUE(board.uart().FifoEnabled());
    EXPECT_EQ(board.uart().Ier(), 0);
    EXPECT_EQ(board.uart().Mcr(), 0);
  }
}

TEST_F(SerialPortInitializeTest, AUartAlreadyRunningWithTheSettingsIsLeftAlone) {
  struct Case {
    const char *name;
    std::map<uint8_t, uint8_t> cmos;
    uint16_t divisor;
    uint8_t lcr;
    bool fifo;
    bool leftAlone;
    bool fifoUnusable = false;
    uint16_t divisorAfter = 1;  // what a reprogrammed UART runs at
    uint8_t lcrAfter = 0x03;
  };
  const std::map<uint8_t, uint8_t> at57600e1 = {{0x76, 1}, {0x77, 6}, {0x78, 0x1B}};
  const Case cases[] = {
      {"115200 8N1, FIFOs on", {}, 1, 0x03, true, true},
      {"FIFOs off", {}, 1, 0x03, false, false},
      {"another divisor", {}, 12, 0x03, true, false},
      {"another line setting", {}, 1, 0x1B, true, false},
      {"57600 8E1", at57600e1, 2, 0x1B, true, true},
      // Only bits 5:0 are compared: a set break bit (6) still counts as matching.
      {"57600 8E1 with the break bit set", at57600e1, 2, 0x5B, true, true},
      // IIR bits 7:6 = 10b: an original 16550 whose FIFOs are enabled but unusable.
      {"FIFOs enabled but unusable", {}, 1, 0x03, true, false, true},
      // A line setting that CMOS names (nonzero) and the UART does not run.
      {"57600 8E1 asked, 8N1 running", at57600e1, 2, 0x03, true, false, false, 2, 0x1B},
      {"5N1 (0xC0) asked, 8N1 running", {{0x76, 1}, {0x77, 0}, {0x78, 0xC0}}, 1, 0x03, true, false, false, 1, 0x00},
      {"8N1 asked as 0x03, 8E1 running", {{0x76, 1}, {0x77, 0}, {0x78, 0x03}}, 1, 0x1B, true, false, false, 1, 0x03},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sim::BoardConfig bc;
    bc.cmos = c.cmos;
    bc.uartFaults.fifoUnusable = c.fifoUnusable;
    sim::Board board(bc);
    sim::ScopedMachine scoped(board.machine());
    // An earlier stage left interrupts and modem lines on.
    board.uart().SetRegistersAsIfProgrammed(c.divisor, c.lcr, c.fifo, 0x0F, 0x0B);

    EXPECT_EQ(SerialPortInitialize(), EFI_SUCCESS);

    std::vector<std::pair<unsigned, uint8_t>> writes;
    for (const auto &a : board.machine().Trace()) {
      if (a.kind == AccessKind::PortWrite && a.address >= 0x3F8 && a.address < 0x400)
        writes.emplace_back(a.address - 0x3F8, static_cast<uint8_t>(a.value));
    }
    if (c.leftAlone) {
      // Only the divisor-latch toggle around reading the divisor.
      const std::vector<std::pair<unsigned, uint8_t>> toggles = {{3, c.lcr | 0x80}, {3, c.lcr & 0x7F}};
      EXPECT_EQ(writes, toggles);
      EXPECT_EQ(board.uart().Lcr(), c.lcr);
    } else {
      EXPECT_EQ(board.uart().WriteCount(UartRegister::Dll), 1u);
      EXPECT_EQ(board.uart().WriteCount(UartRegister::Dlm), 1u);
      // FIFOs off then on empties them; the reset bits would cut a character short.
      std::vector<uint8_t> fcr;
      for (const auto &w : writes)
        if (w.first == 2) fcr.push_back(w.second);
      EXPECT_EQ(fcr, (std::vector<uint8_t>{0x00, 0x01}));
      EXPECT_EQ(board.uart().Divisor(), c.divisorAfter);
      EXPECT_EQ(board.uart().Lcr(), c.lcrAfter);
      EXPECT_TRUE(board.uart().FifoEnabled());
      EXPECT_EQ(board.uart().Ier(), 0);
      EXPECT_EQ(board.uart().Mcr(), 0);
    }
  }
}

TEST_F(SerialPortInitializeTest, AUartThatNeverReportsEmptyTurnsTheConsoleOff) {
  struct Case {
    const char *name;
    void (*fault)(sim::BoardConfig &);
  };
  const Case cases[] = {
      {"no UART fitted", [](sim::BoardConfig &b) { b.uartFaults.absent = true; }},
      {"transmitter stuck busy", [](sim::BoardConfig &b) { b.uartFaults.transmitterStuckAfter = 0; }},
      {"no super I/O", [](sim::BoardConfig &b) { b.superIoFaults.absent = true; }},
      {"decode vetoed by the chipset", [](sim::BoardConfig &b) { b.lpcFaults.decodeVeto = true; }},
      {"DMI decode locked", [](sim::BoardConfig &b) { b.lpcFaults.mirrorsLocked = true; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sim::BoardConfig bc;
    c.fault(bc);
    sim::Board board(bc);
    sim::ScopedMachine scoped(board.machine());
    SerialUsable = 1;

    const uint64_t start = board.machine().clock().NowNs();
    EXPECT_EQ(SerialPortInitialize(), EFI_DEVICE_ERROR);
    EXPECT_EQ(SerialUsable, 0);
    EXPECT_EQ(board.machine().TraceOf(AccessKind::PortRead, 0x3FD).size(), 65536u);
    EXPECT_LT(board.machine().clock().NowNs() - start, 100'000'000u);
    // Not programmed: no divisor, no FIFO set-up.
    EXPECT_EQ(board.uart().WriteCount(UartRegister::Dll), 0u);
    EXPECT_EQ(board.uart().WriteCount(UartRegister::Fcr), 0u);

    // For the rest of the boot, output costs nothing and touches no hardware.
    board.machine().ClearTrace();
    EXPECT_EQ(SerialPortWrite(reinterpret_cast<const uint8_t *>("0123456789"), 10), 0u);
    EXPECT_TRUE(board.machine().Trace().empty());
  }
}

TEST_F(SerialPortInitializeTest, AVetoedChipsetIsNotProgrammedAtAll) {
  boardConfig.lpcFaults.decodeVeto = true;
  board();
  (void)SerialPortInitialize();
  for (uint16_t port = 0xCFC; port <= 0xCFF; ++port) EXPECT_EQ(Count(AccessKind::PortWrite, port), 0u) << port;
  for (uint32_t mirror : {0xFD882770u, 0xFD882774u, 0xFD882730u})
    EXPECT_EQ(Count(AccessKind::MmioWrite, mirror), 0u) << std::hex << mirror;
  EXPECT_EQ(board().lpc().Ioe(), 0);
}

TEST_F(SerialPortInitializeTest, OpensThePathToTheUartAndPlacesItAt3F8) {
  board();
  EXPECT_EQ(SerialPortInitialize(), EFI_SUCCESS);
  auto &lpc = board().lpc();
  EXPECT_TRUE(lpc.SuperIoConfigDecoded());
  EXPECT_TRUE(lpc.ComADecodedAt3F8());
  auto &sio = board().superIo();
  EXPECT_FALSE(sio.InConfigMode());
  EXPECT_TRUE(sio.SerialActive());
  EXPECT_EQ(sio.SerialBase(), 0x3F8);
  EXPECT_EQ(sio.Register(sim::SuperIo::SERIAL_A, 0x71), 0x00);
  // Every table entry has a zero mask: the chip sees writes only.
  EXPECT_EQ(Count(AccessKind::PortRead, 0x2E) + Count(AccessKind::PortRead, 0x2F), 0u);
  EXPECT_EQ(Count(AccessKind::PortWrite, 0x2E) + Count(AccessKind::PortWrite, 0x2F), 21u);

  // A terminal on the line sees what is written.
  EXPECT_EQ(Write("\x1b[5;10HHello"), 12u);
  EXPECT_EQ(board().SerialScreen()[4].substr(9, 5), "Hello");
}

TEST_F(SerialPortInitializeTest, EveryBootAfterAResetOpensTheConsoleAgain) {
  board();
  for (sim::BootEnd kind : {sim::BootEnd::WarmReset, sim::BootEnd::ColdReset}) {
    ASSERT_EQ(SerialPortInitialize(), EFI_SUCCESS);
    board().Reset(kind);
    EXPECT_FALSE(uart().Answers()) << sim::BootEndName(kind);
    EXPECT_EQ(SerialPortInitialize(), EFI_SUCCESS) << sim::BootEndName(kind);
    EXPECT_EQ(Write("x"), 1u);
    EXPECT_EQ(uart().SentBytes().back(), 'x');
  }
}

}  // namespace
