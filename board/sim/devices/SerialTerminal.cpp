// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "SerialTerminal.h"

#include <vterm.h>

namespace sim {

SerialTerminal::SerialTerminal()
    : vterm_(vterm_new(ROWS, COLUMNS)), screen_(vterm_obtain_screen(vterm_)), state_(vterm_obtain_state(vterm_)) {
  vterm_set_utf8(vterm_, 1);
  Reset();
}

SerialTerminal::~SerialTerminal() { vterm_free(vterm_); }

void SerialTerminal::Reset() {
  vterm_screen_reset(screen_, 1);
  // The reset leaves the parser where it was; a sequence cut off by it must not
  // swallow what comes next (CAN abandons any sequence in progress).
  const char cancel = 0x18;
  vterm_input_write(vterm_, &cancel, 1);
  vterm_screen_reset(screen_, 1);
}

void SerialTerminal::Feed(const uint8_t *bytes, size_t count) {
  vterm_input_write(vterm_, reinterpret_cast<const char *>(bytes), count);
  vterm_screen_flush_damage(screen_);
}

std::array<std::string, SerialTerminal::ROWS> SerialTerminal::Screen() const {
  std::array<std::string, ROWS> screen;
  for (unsigned row = 0; row < ROWS; ++row) {
    screen[row].assign(COLUMNS, ' ');
    for (unsigned column = 0; column < COLUMNS; ++column) {
      VTermScreenCell cell{};
      if (!vterm_screen_get_cell(screen_, VTermPos{static_cast<int>(row), static_cast<int>(column)}, &cell)) continue;
      const uint32_t c = cell.chars[0];
      if (c == 0) continue;  // never drawn or erased
      screen[row][column] = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : NON_ASCII;
    }
  }
  return screen;
}

unsigned SerialTerminal::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(state_, &pos);
  return static_cast<unsigned>(pos.row);
}

unsigned SerialTerminal::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(state_, &pos);
  return static_cast<unsigned>(pos.col);
}

}  // namespace sim
