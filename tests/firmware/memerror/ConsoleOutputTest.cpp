// SPDX-License-Identifier: BSD-2-Clause-Patent
// Console text: a text at a character position on the VGA screen and, behind the
// serial-copy switch, the same text on the serial line after a cursor sequence; the
// hex byte in the screen corner that the memory-init core's progress hook shows.
#include <gtest/gtest.h>

#include <functional>

#include "MemoryInitHooks.h"
#include "memerror/ConsoleOutput.h"
#include "firmware/memerror/ConsoleFixture.h"
#include "memerror/MemoryErrorMessages.h"
#include "pei/PeiFoundation.h"
#include "serial/SerialPort.h"

namespace {

class ConsoleOutputTest : public ConsoleTest {};

struct Fragment {
  unsigned column, row;
  const char *text;
};

struct ShowTextCase {
  const char *name;
  uint8_t serialCopy;
  uint8_t column, row;
  const char *text;
  EFI_STATUS status;
  std::vector<Fragment> screen;  // where the characters land
  std::string serial;            // every byte the UART sent
};

void PrintTo(const ShowTextCase &c, std::ostream *os) { *os << c.name; }

class ConsoleShowTextTest : public ConsoleTest, public ::testing::WithParamInterface<ShowTextCase> {};

TEST_P(ConsoleShowTextTest, ScreenAndSerialLine) {
  const ShowTextCase &c = GetParam();
  Boot(OFF, c.serialCopy);

  const EFI_STATUS status = ConsoleShowText(c.column, c.row, c.text);
  EXPECT_EQ(status, c.status) << EfiStatusName(status);

  // Every written cell is bright white on black, and no other cell is touched.
  size_t cellsWritten = 0;
  for (const Fragment &f : c.screen) {
    for (size_t i = 0; f.text[i]; ++i, ++cellsWritten) {
      SCOPED_TRACE(testing::Message() << "cell " << f.column + i << "," << f.row);
      EXPECT_EQ(vga().Cell(static_cast<unsigned>(f.column + i), f.row), 0x0F00 | static_cast<uint8_t>(f.text[i]));
    }
  }
  size_t cellsSet = 0;
  for (unsigned row = 0; row < 40; ++row)
    for (unsigned column = 0; column < 80; ++column) cellsSet += vga().Cell(column, row) != 0;
  EXPECT_EQ(cellsSet, cellsWritten);

  EXPECT_EQ(Serial(), c.serial);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, ConsoleShowTextTest,
    ::testing::Values(
        ShowTextCase{"MessageLineSerialCopyOn",
                     1,
                     2,
                     17,
                     "No memory DIMM detected",
                     EFI_SUCCESS,
                     {{2, 17, "No memory DIMM detected"}},
                     "\x1b[18;3HNo memory DIMM detected"},
        ShowTextCase{"SerialCopyOff",
                     0,
                     2,
                     17,
                     "No memory DIMM detected",
                     EFI_SUCCESS,
                     {{2, 17, "No memory DIMM detected"}},
                     ""},
        ShowTextCase{"SerialCopyTwoIsNotOn",
                     2,
                     2,
                     17,
                     "No memory DIMM detected",
                     EFI_SUCCESS,
                     {{2, 17, "No memory DIMM detected"}},
                     ""},
        // Only exactly 1 copies: no bit of the switch counts on its own.
        ShowTextCase{"SerialCopyAllOnesIsNotOn",
                     0xFF,
                     2,
                     17,
                     "No memory DIMM detected",
                     EFI_SUCCESS,
                     {{2, 17, "No memory DIMM detected"}},
                     ""},
        ShowTextCase{"SerialCopy0x81IsNotOn",
                     0x81,
                     2,
                     17,
                     "No memory DIMM detected",
                     EFI_SUCCESS,
                     {{2, 17, "No memory DIMM detected"}},
                     ""},
        ShowTextCase{"TopLeftCorner", 1, 0, 0, "x", EFI_SUCCESS, {{0, 0, "x"}}, "\x1b[1;1Hx"},
        ShowTextCase{"BottomRightCornerLongestSequence", 1, 79, 24, "!", EFI_SUCCESS, {{79, 24, "!"}}, "\x1b[25;80H!"},
        ShowTextCase{"RunsPastColumn79IntoTheNextRow",
                     1,
                     75,
                     18,
                     "ABCDEFG",
                     EFI_SUCCESS,
                     {{75, 18, "ABCDE"}, {0, 19, "FG"}},
                     "\x1b[19;76HABCDEFG"},
        ShowTextCase{"EmptyTextSendsOnlyTheCursor", 1, 40, 5, "", EFI_SUCCESS, {}, "\x1b[6;41H"},
        ShowTextCase{"Column80IsTheNextRowAndNotSent", 1, 80, 3, "Wrapped", EFI_UNSUPPORTED, {{0, 4, "Wrapped"}}, ""},
        ShowTextCase{"Row25IsOffScreenAndNotSent", 1, 10, 25, "Below", EFI_UNSUPPORTED, {{10, 25, "Below"}}, ""},
        ShowTextCase{"OffScreenWithSerialCopyOffSucceeds", 0, 10, 25, "Below", EFI_SUCCESS, {{10, 25, "Below"}}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConsoleOutputTest, TextRunningOffTheBottomStaysInTextMemory) {
  Boot(OFF, OFF);
  ConsoleShowText(78, 24, "5A and more");
  EXPECT_EQ(Row(24).substr(78), "5A");
  EXPECT_TRUE(vga().WrittenBeyondScreen());
  EXPECT_EQ(vga().Character(0, 25), ' ');  // the third character, just past the page
  EXPECT_EQ(vga().Character(8, 25), 'e');

  // The largest position a caller can pass still writes only into the adapter's
  // text memory, never past it.
  machine().ClearTrace();
  ConsoleShowText(255, 255, "far");
  for (const sim::Access &a : machine().Trace())
    if (a.kind == sim::AccessKind::MmioWrite) {
      EXPECT_TRUE(a.claimed) << std::hex << a.address;
    }
}

TEST_F(ConsoleOutputTest, SerialWriteTextReportsWhetherEveryByteWasTaken) {
  Boot(OFF, OFF);
  EXPECT_EQ(SerialWriteText(""), EFI_SUCCESS);
  EXPECT_EQ(SerialWriteText("Bad DIMM : "), EFI_SUCCESS);
  const std::string forty(40, '#');  // more than two transmit FIFOs' worth
  EXPECT_EQ(SerialWriteText(forty.c_str()), EFI_SUCCESS);
  EXPECT_EQ(Serial(), "Bad DIMM : " + forty);
}

// No serial port: the constructor found no UART, so the serial console accepts
// nothing. The screen is the user's only view and must not suffer.
TEST_F(ConsoleOutputTest, WithoutASerialPortTheScreenStillShowsTheText) {
  boardConfig.uartFaults.absent = true;
  Boot(ON, ON);
  ASSERT_EQ(SerialUsable, 0);

  EXPECT_EQ(ConsoleShowText(2, 17, "No memory DIMM detected"), EFI_DEVICE_ERROR);
  EXPECT_EQ(Row(17), Line(2, "No memory DIMM detected"));
  EXPECT_EQ(SerialWriteText("text"), EFI_DEVICE_ERROR);
  EXPECT_EQ(SerialWriteText(""), EFI_SUCCESS);  // nothing to hand over, nothing lost
  EXPECT_EQ(CallHook(HookSlot::ShowByte, 0x5A), HOOK_NOT_HANDLED);
  EXPECT_EQ(Row(24).substr(78), "5A");
  EXPECT_EQ(Serial(), "");
}

// A transmitter that stopped draining after the constructor: the cursor sequence is
// refused after one bounded wait, and the text is then not offered at all (a second
// wait would only delay the boot, and the text would land at the wrong place).
TEST_F(ConsoleOutputTest, RefusedCursorSequenceMeansTheTextIsNotOffered) {
  Boot(OFF, ON);
  board().uart().faults().transmitterStuckAfter = static_cast<uint32_t>(board().uart().SentBytes().size());
  auto lineStatusReads = [&](const std::function<void()> &call) {
    machine().ClearTrace();
    call();
    return machine().TraceOf(sim::AccessKind::PortRead, 0x3FD).size();
  };
  const size_t oneRefusedWrite = lineStatusReads([] { SerialWriteText("x"); });
  ASSERT_GT(oneRefusedWrite, 0u);

  EFI_STATUS status = EFI_SUCCESS;
  EXPECT_EQ(lineStatusReads([&] { status = ConsoleShowText(2, 17, "No memory DIMM detected"); }), oneRefusedWrite);
  EXPECT_EQ(status, EFI_DEVICE_ERROR);
  EXPECT_EQ(Row(17), Line(2, "No memory DIMM detected"));
  EXPECT_EQ(Serial(), "");
}

TEST_F(ConsoleOutputTest, HexByteIsTwoUppercaseDigitsInTheBottomRightCorner) {
  struct Case {
    uint8_t value;
    const char *digits;
  } cases[] = {{0x00, "00"}, {0x09, "09"}, {0x0A, "0A"}, {0x0F, "0F"}, {0x5A, "5A"}, {0x90, "90"}, {0xFF, "FF"}};
  Boot(OFF, ON);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.digits);
    std::string before = Serial();
    ConsoleShowHexByte(c.value);
    EXPECT_EQ(vga().Cell(78, 24), 0x0F00 | static_cast<uint8_t>(c.digits[0]));
    EXPECT_EQ(vga().Cell(79, 24), 0x0F00 | static_cast<uint8_t>(c.digits[1]));
    EXPECT_EQ(Serial().substr(before.size()), std::string("\x1b[25;79H") + c.digits);
  }
}

TEST_F(ConsoleOutputTest, ProgressHookShowsTheLowByteOnlyWhenTheScreenSwitchIsOne) {
  struct Case {
    uint8_t screenOutput;
    uint32_t a1;
    const char *corner;  // cells (78, 24) and (79, 24)
  } cases[] = {
      // The core passes a 32-bit value; only its low byte is shown.
      {1, 0x5A, "5A"}, {1, 0x0F, "0F"},    {1, 0xABCDEF3C, "3C"}, {0, 0x5A, "  "},
      {2, 0x5A, "  "}, {0xFF, 0x5A, "  "}, {0x81, 0x5A, "  "},
  };
  Boot(OFF, OFF);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "switch " << int(c.screenOutput) << " value " << std::hex << c.a1);
    SetPcd8(board_pcd::BOARD_TOKEN_SPACE, board_pcd::SCREEN_OUTPUT_SWITCH, c.screenOutput);
    vga().Clear();
    EXPECT_EQ(CallHook(HookSlot::ShowByte, c.a1, 0x11, 0x22, 0x33, 0x44, 0x55), HOOK_NOT_HANDLED);
    EXPECT_EQ(Row(24).substr(78), c.corner);
    EXPECT_EQ(Row(24).substr(0, 78), std::string(78, ' '));
  }
}

// Without the PI PCD PPI neither switch can be read: the screen text is written,
// nothing goes to the serial line, and the progress byte is not shown.
TEST_F(ConsoleOutputTest, WithoutThePcdPpiOnlyTheScreenTextIsWritten) {
  Boot(ON, ON);
  pei::PeiMakePpiAbsent(&pei(), &PI_PCD_PPI_GUID);

  EXPECT_EQ(ConsoleShowText(2, 17, "No memory DIMM detected"), EFI_SUCCESS);
  EXPECT_EQ(Row(17), Line(2, "No memory DIMM detected"));
  EXPECT_EQ(CallHook(HookSlot::ShowByte, 0x5A), HOOK_NOT_HANDLED);
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(Serial(), "");
}

// A terminal on the serial line shows what the VGA screen shows, for the same calls.
TEST_F(ConsoleOutputTest, SerialTerminalScreenMatchesTheVgaScreen) {
  Boot(ON, ON);
  ShowMemoryError(0xE8, 0x00, 1, 2, 0);
  ConsoleShowText(2, 19, "Memory Error : Disable Channel ");
  ConsoleShowText(33, 19, "K");
  ConsoleShowText(75, 20, "Bad DIMM : ");  // runs on into row 21
  ConsoleShowText(2, 17, "Failed");        // overwrites the start of a longer line
  ConsoleShowText(0, 0, "");
  CallHook(HookSlot::ShowByte, 0x5A);

  EXPECT_EQ(board().SerialScreen(), vga().Screen()) << vga().Render();
  EXPECT_EQ(vga().Screen()[21].substr(0, 6), "IMM : ");
}

}  // namespace
