// SPDX-License-Identifier: BSD-2-Clause-Patent
// Console text and the memory error catalogue: positions, texts, error codes and
// locations as callers pass them, with the display switches as the board's PCDs set
// them (or no PI PCD PPI at all) and a UART that may stop taking bytes.
//
// Input: a flags byte (bit 0 no PI PCD PPI, bit 1 the screen-output switch is
// given, bit 2 the serial-copy switch is given, bit 3 the UART transmitter stops
// after the count in the stop byte), the two switch values and the stop byte, then
// operations to the end of the input, each an op byte and its arguments:
//   0 ConsoleShowText: column, row, text size (u16 mod 320), the text (to its first NUL)
//   1 ShowMemoryError: major, minor, socket, channel, DIMM
//   2 slot 16 (ShowByteHook): a1 (u32)
//   3 ConsoleShowHexByte: the byte
//
// Whatever the input, after each operation:
//  - only the adapter's text memory (0xB8000..0xBFFFF) was written, and only the
//    cells the operation owns: ConsoleShowText the cells of its text from its
//    position on, the catalogue rows 17 and 18, the corner byte cells 78..79 of row 24;
//  - nothing went to the serial line unless the serial copy is on; what went is a
//    cursor sequence, then the start of the text; a success means the whole text
//    (unless the transmitter stopped with bytes in its FIFO);
//  - the machine saw no violation and the boot did not end.
#include <cstring>
#include <utility>

#include "FuzzBoard.h"
#include "FuzzInput.h"
#include "MemoryInitHooks.h"
#include "PiPpis.h"
#include "PlatformPcds.h"
#include "devices/VgaText.h"
#include "memerror/ConsoleOutput.h"
#include "memerror/MemoryErrorMessages.h"
#include "memerror/VgaTextRegs.h"

namespace {

constexpr uint8_t FLAG_NO_PCD_PPI = 1u << 0;
constexpr uint8_t FLAG_SCREEN_SWITCH = 1u << 1;
constexpr uint8_t FLAG_SERIAL_SWITCH = 1u << 2;
constexpr uint8_t FLAG_TRANSMITTER_STOPS = 1u << 3;
constexpr uint32_t MAX_OPS = 8;
constexpr uint32_t WINDOW_CELLS = VgaRegs::BUFFER_SIZE / VgaRegs::CELL_BYTES;

// The window's bytes, two a cell. Compared a range at a time: a cell-by-cell loop
// of the coverage-instrumented harness would cost more than the text it checks.
using Cells = std::vector<uint8_t>;

Cells Snapshot(sim::VgaText &vga) { return Cells(vga.Window().begin(), vga.Window().end()); }

bool SameCells(const Cells &before, const Cells &after, uint32_t first, uint32_t end) {
  return end <= first ||
         std::memcmp(before.data() + first * VgaRegs::CELL_BYTES, after.data() + first * VgaRegs::CELL_BYTES,
                     (end - first) * VgaRegs::CELL_BYTES) == 0;
}

// Cells [first, end) may change; every other cell must not.
void CheckOnlyCellsChanged(const Cells &before, const Cells &after, uint32_t first, uint32_t end, const char *what) {
  const uint32_t from = first < WINDOW_CELLS ? first : WINDOW_CELLS;
  const uint32_t to = end < WINDOW_CELLS ? (end > from ? end : from) : WINDOW_CELLS;
  if (SameCells(before, after, 0, from) && SameCells(before, after, to, WINDOW_CELLS)) return;
  for (uint32_t i = 0; i < WINDOW_CELLS; ++i) {
    if (i >= first && i < end) continue;
    if (std::memcmp(before.data() + i * VgaRegs::CELL_BYTES, after.data() + i * VgaRegs::CELL_BYTES,
                    VgaRegs::CELL_BYTES) != 0)
      fuzz::Fail(std::string(what) + " changed cell " + std::to_string(i % VgaRegs::COLUMNS) + "," +
                 std::to_string(i / VgaRegs::COLUMNS) + ", which is not its own");
  }
}

void CheckMmioWritesInTextMemory(const sim::Machine &machine, size_t fromAccess, const char *what) {
  for (const sim::Access &a : machine.TraceOfKind(sim::AccessKind::MmioWrite, fromAccess)) {
    FUZZ_CHECK(a.address >= VgaRegs::BUFFER_BASE && a.address + a.width <= VgaRegs::BUFFER_BASE + VgaRegs::BUFFER_SIZE,
               std::string(what) + " wrote outside the text memory at " + std::to_string(a.address));
  }
}

std::string CursorSequence(uint8_t column, uint8_t row) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::FuzzInput in(data, size);
  const uint8_t flags = in.U8();
  const uint8_t screenSwitch = in.U8();
  const uint8_t serialSwitch = in.U8();
  const uint8_t stopAfter = in.U8();

  sim::BoardConfig boardConfig;
  if (flags & FLAG_TRANSMITTER_STOPS) boardConfig.uartFaults.transmitterStuckAfter = stopAfter;
  sim::Board board(boardConfig);
  sim::FirmwareSetup setup = fuzz::SmallFirmwareSetup();
  setup.pcds.clear();
  if (flags & FLAG_NO_PCD_PPI) setup.absentPpis.push_back(PI_PCD_PPI_GUID);
  if (flags & FLAG_SCREEN_SWITCH)
    setup.pcds.push_back(pei::PcdEntry{&BOARD_PCD_TOKEN_SPACE_GUID, PCD_SCREEN_OUTPUT_SWITCH, 1, screenSwitch});
  if (flags & FLAG_SERIAL_SWITCH)
    setup.pcds.push_back(pei::PcdEntry{&BOARD_PCD_TOKEN_SPACE_GUID, PCD_SERIAL_COPY_SWITCH, 1, serialSwitch});
  sim::FirmwareSession session(board, std::move(setup));
  // The serial copy is on only when the switch can be read and reads exactly 1; an
  // absent PCD reads 0.
  const bool serialCopy = !(flags & FLAG_NO_PCD_PPI) && (flags & FLAG_SERIAL_SWITCH) && serialSwitch == 1;

  const sim::BootOutcome outcome = sim::RunBoot(
      board,
      [&] {
        session.StartFirmware();
        for (uint32_t op = 0; op < MAX_OPS && !in.Empty(); ++op) {
          const Cells before = Snapshot(board.vga());
          const size_t sentBefore = board.uart().SentBytes().size();
          const size_t accessesBefore = board.machine().TraceSize();
          uint32_t first = 0, end = 0;
          const char *what = "";
          std::string expectSerialStart;
          std::string text;
          EFI_STATUS status = EFI_SUCCESS;
          bool checkStatus = false;

          switch (in.U8() % 4) {
            case 0: {
              const uint8_t column = in.U8();
              const uint8_t row = in.U8();
              const auto bytes = in.Bytes(in.U16() % 320);
              text.assign(bytes.begin(), bytes.end());
              text = text.c_str();  // to its first NUL, as the callee reads it
              status = ConsoleShowText(column, row, text.c_str());
              checkStatus = true;
              what = "ConsoleShowText";
              first = uint32_t{row} * VgaRegs::COLUMNS + column;
              end = first + static_cast<uint32_t>(text.size());
              if (serialCopy && column < VgaRegs::COLUMNS && row < VgaRegs::ROWS)
                expectSerialStart = CursorSequence(column, row);
              FUZZ_CHECK(
                  status != EFI_UNSUPPORTED || (serialCopy && !(column < VgaRegs::COLUMNS && row < VgaRegs::ROWS)),
                  "ConsoleShowText said EFI_UNSUPPORTED for a position on the screen or without the serial copy");
              break;
            }
            case 1: {
              const uint8_t major = in.U8(), minor = in.U8(), socket = in.U8(), channel = in.U8(), dimm = in.U8();
              ShowMemoryError(major, minor, socket, channel, dimm);
              what = "ShowMemoryError";
              first = 17 * VgaRegs::COLUMNS + 2;
              end = 19 * VgaRegs::COLUMNS;
              break;
            }
            case 2: {
              const uint32_t result = ShowByteHook(in.U32(), 0, 0, 0, 0, 0);
              FUZZ_CHECK(result == HOOK_NOT_HANDLED, "slot 16 returned " + std::to_string(result));
              what = "slot 16";
              first = 24 * VgaRegs::COLUMNS + 78;
              end = first + 2;
              break;
            }
            default: {
              ConsoleShowHexByte(in.U8());
              what = "ConsoleShowHexByte";
              first = 24 * VgaRegs::COLUMNS + 78;
              end = first + 2;
              break;
            }
          }

          CheckOnlyCellsChanged(before, Snapshot(board.vga()), first, end, what);
          CheckMmioWritesInTextMemory(board.machine(), accessesBefore, what);
          const auto &sentAll = board.uart().SentBytes();
          const std::string sent(sentAll.begin() + static_cast<std::ptrdiff_t>(sentBefore), sentAll.end());
          if (!serialCopy) FUZZ_CHECK(sent.empty(), std::string(what) + " sent to the serial line with the copy off");
          if (checkStatus) {
            if (expectSerialStart.empty()) {
              FUZZ_CHECK(sent.empty(), "ConsoleShowText sent a text off the screen to the serial line");
            } else {
              const std::string whole = expectSerialStart + text;
              FUZZ_CHECK(whole.compare(0, sent.size(), sent) == 0 && sent.size() <= whole.size(),
                         "ConsoleShowText sent something else than the cursor sequence and its text");
              // A transmitter that stops loses what its FIFO already took: the firmware
              // saw the UART take every byte, so success cannot promise more there.
              if (status == EFI_SUCCESS && !(flags & FLAG_TRANSMITTER_STOPS))
                FUZZ_CHECK(sent == whole, "ConsoleShowText succeeded with " + std::to_string(sent.size()) + " of " +
                                              std::to_string(whole.size()) + " bytes on the line");
            }
          }
        }
      },
      [&](const sim::BootOutcome &o) { fuzz::CheckBoot(board, o); });
  (void)outcome;
  fuzz::KeepFirmwareSetup(session.TakeSetup());
  return 0;
}
