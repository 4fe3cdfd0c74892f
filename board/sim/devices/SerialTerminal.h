// SPDX-License-Identifier: BSD-2-Clause-Patent
// A serial terminal at the far end of the UART: an 80 x 25 screen fed with the bytes
// the UART sent, rendered by libvterm, the VT220/xterm state machine that real
// terminal programs are built on. So the serial screen is what a person with a
// terminal on the console port sees, not what the module's authors think it shows.
//
// The terminal is set up as a terminal program on a console line usually is: 80 x 25,
// UTF-8 (a byte that is not valid UTF-8 shows as a replacement character), no line-
// feed/new-line mode (LF moves down and keeps the column), autowrap on with the VT100's
// deferred wrap (a character drawn in column 80 leaves the cursor there; a cursor move
// cancels the pending wrap, so the bottom-right corner can be written without
// scrolling), tab stops every 8 columns. Text that runs off the bottom scrolls the
// screen up; the VGA buffer instead lets such text run into undisplayed memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace sim {

class SerialTerminal {
 public:
  static constexpr unsigned COLUMNS = 80;
  static constexpr unsigned ROWS = 25;
  // What Screen() shows for a cell holding a character outside printable ASCII (the
  // replacement character of a malformed byte, a line-drawing character, ...).
  static constexpr char NON_ASCII = '?';

  SerialTerminal();
  ~SerialTerminal();
  SerialTerminal(const SerialTerminal &) = delete;
  SerialTerminal &operator=(const SerialTerminal &) = delete;

  void Feed(const uint8_t *bytes, size_t count);
  void Feed(const std::vector<uint8_t> &bytes) { Feed(bytes.data(), bytes.size()); }

  // 25 strings of 80 characters; blank cells are spaces, cells holding a character
  // outside 0x20..0x7E show NON_ASCII.
  std::array<std::string, ROWS> Screen() const;

  // Cursor position, 0-based.
  unsigned CursorRow() const;
  unsigned CursorColumn() const;

  // Hard reset, as after power-on: blank screen, cursor home, no sequence in progress.
  void Reset();

 private:
  VTerm *vterm_;
  VTermScreen *screen_;
  VTermState *state_;
};

}  // namespace sim
