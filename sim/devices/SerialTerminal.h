// A serial terminal at the far end of the UART: an 80 x 25 ANSI (ECMA-48) character
// screen fed with the bytes the UART sent. It models what a person at a VT100-style
// terminal would see, so that the serial screen can be set beside the VGA screen.
//
// What it interprets:
//  - printable ASCII 0x20..0x7E: drawn at the cursor, which then moves right;
//  - ESC [ row ; col H (and its twin ESC [ row ; col f): cursor position, 1-based;
//    a missing or 0 parameter counts as 1, values past the screen are clamped to
//    row 25 / column 80;
//  - CR (column 1), LF (next row), BS (one column left, stops at column 1), HT (next
//    tab stop, every 8 columns, stops at column 80);
//  - any other control sequence (ESC [ params final) is parsed and ignored; ESC
//    followed by anything but '[' is a two-byte escape and ignored; CAN and SUB
//    abandon a sequence in progress, as ECMA-48 says;
//  - every other byte (other C0 controls, DEL, bytes 0x80..0xFF) is ignored and
//    does not move the cursor.
//
// Autowrap is the VT100's deferred wrap: a character drawn in column 80 leaves the
// cursor there with a wrap pending; the next printable character goes to column 1 of
// the next row. A cursor movement in between cancels the pending wrap, so a text that
// ends exactly at column 80 (the hex byte in the bottom-right corner) does not move
// the screen. At the bottom row a wrap or LF scrolls the screen up by one row, as a
// real terminal does; the VGA buffer instead lets such text run into undisplayed
// memory, so the two screens differ only for text that runs off the bottom.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class SerialTerminal {
 public:
  static constexpr unsigned COLUMNS = 80;
  static constexpr unsigned ROWS = 25;

  SerialTerminal() { Reset(); }

  void Feed(const uint8_t *bytes, size_t count);
  void Feed(const std::vector<uint8_t> &bytes) { Feed(bytes.data(), bytes.size()); }

  // 25 strings of 80 characters; cells never drawn are spaces.
  std::array<std::string, ROWS> Screen() const { return screen_; }

  // Cursor position, 0-based.
  unsigned CursorRow() const { return row_; }
  unsigned CursorColumn() const { return column_; }

  // Blank screen, cursor home, no sequence in progress.
  void Reset();

 private:
  enum class State : uint8_t { Ground, Escape, ControlSequence };
  static constexpr unsigned MAX_PARAMETERS = 16;
  static constexpr unsigned PARAMETER_LIMIT = 9999;  // larger values are clamped anyway

  void Draw(uint8_t character);
  void LineFeed();
  void ControlSequenceByte(uint8_t byte);
  void ExecuteControlSequence(uint8_t final);

  std::array<std::string, ROWS> screen_;
  unsigned row_ = 0;
  unsigned column_ = 0;
  bool wrapPending_ = false;
  State state_ = State::Ground;
  std::array<unsigned, MAX_PARAMETERS> parameters_{};
  unsigned parameterCount_ = 0;
  bool privateSequence_ = false;
};

}  // namespace sim
