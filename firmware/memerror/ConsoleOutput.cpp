// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "memerror/ConsoleOutput.h"

#include "Arch.h"
#include "MemoryInitHooks.h"
#include "PlatformPcds.h"
#include "PiPpis.h"
#include "services/BoardPcd.h"
#include "memerror/VgaTextRegs.h"
#include "serial/SerialPort.h"

namespace {

constexpr char ASCII_ESC = 0x1B;
// The cursor sequence ESC [ rr ; cc H with two-digit row and column is 8 characters;
// one more for the NUL that SerialWriteText counts up to.
constexpr uint32_t CURSOR_SEQUENCE_SIZE = 9;
static_assert(VgaRegs::ROWS <= 99 && VgaRegs::COLUMNS <= 99, "cursor sequence holds two digits per number");
constexpr uint32_t HEX_BYTE_TEXT_SIZE = 3;
// The last two cells of the last row: out of the way of every message line.
constexpr uint8_t HEX_BYTE_COLUMN = VgaRegs::COLUMNS - 2;
constexpr uint8_t HEX_BYTE_ROW = VgaRegs::ROWS - 1;
constexpr uint8_t SWITCH_ON = 1;

// Appends value (below 100: terminal rows and columns are at most 25 and 80) in
// decimal without leading zeros.
uint32_t PutDecimal(char *out, uint32_t at, uint32_t value) {
  if (value >= 10) out[at++] = static_cast<char>('0' + value / 10);
  out[at++] = static_cast<char>('0' + value % 10);
  return at;
}

char HexDigit(uint8_t nibble) { return static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + (nibble - 10)); }

}  // namespace

EFI_STATUS SerialWriteText(const char *text) {
  uint32_t length = 0;
  if (text != nullptr)
    while (text[length] != '\0') ++length;
  const uint32_t accepted = SerialPortWrite(reinterpret_cast<const uint8_t *>(text), length);
  return accepted == length ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS ConsoleShowText(uint8_t column, uint8_t row, const char *text) {
  if (text == nullptr) text = "";

  // Consecutive cells, so a long text runs on into the next row as the adapter lays
  // them out. The index is 32 bits wide and stops at the end of text memory: an
  // overlong text neither wraps onto its own first cells nor reaches the option ROM.
  const uint32_t first = VgaRegs::CellAddress(column, row);
  const uint32_t end = VgaRegs::BUFFER_BASE + VgaRegs::BUFFER_SIZE;
  for (uint32_t i = 0; text[i] != '\0'; ++i) {
    const uint32_t address = first + i * VgaRegs::CELL_BYTES;
    if (address >= end) break;
    Arch::MmioWrite16(address, VgaRegs::CellValue(text[i]));
  }

  uint8_t serialCopy = 0;
  if (!ReadBoardPcd8(PCD_SERIAL_COPY_SWITCH, serialCopy) || serialCopy != SWITCH_ON) return EFI_SUCCESS;
  // A terminal clamps a position past its edge, which would put the text somewhere
  // else than on the screen; send nothing rather than a wrong layout.
  if (column >= VgaRegs::COLUMNS || row >= VgaRegs::ROWS) return EFI_UNSUPPORTED;

  char cursor[CURSOR_SEQUENCE_SIZE];
  uint32_t n = 0;
  cursor[n++] = ASCII_ESC;
  cursor[n++] = '[';
  n = PutDecimal(cursor, n, row + 1u);
  cursor[n++] = ';';
  n = PutDecimal(cursor, n, column + 1u);
  cursor[n++] = 'H';
  cursor[n] = '\0';

  // Without the cursor move the text would land wherever the terminal's cursor is.
  const EFI_STATUS status = SerialWriteText(cursor);
  if (EFI_ERROR(status)) return status;
  return SerialWriteText(text);
}

void ConsoleShowHexByte(uint8_t value) {
  char digits[HEX_BYTE_TEXT_SIZE];
  digits[0] = HexDigit(static_cast<uint8_t>(value >> 4));
  digits[1] = HexDigit(static_cast<uint8_t>(value & 0x0F));
  digits[2] = '\0';
  ConsoleShowText(HEX_BYTE_COLUMN, HEX_BYTE_ROW, digits);
}

uint32_t EFIAPI ShowByteHook(uint32_t a1, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  uint8_t screenOutput = 0;
  if (ReadBoardPcd8(PCD_SCREEN_OUTPUT_SWITCH, screenOutput) && screenOutput == SWITCH_ON)
    ConsoleShowHexByte(static_cast<uint8_t>(a1));
  return HOOK_NOT_HANDLED;
}
