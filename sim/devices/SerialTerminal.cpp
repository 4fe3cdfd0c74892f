#include "SerialTerminal.h"

#include <algorithm>

namespace sim {

namespace {
constexpr uint8_t BS = 0x08;
constexpr uint8_t HT = 0x09;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t VT = 0x0B;
constexpr uint8_t FF = 0x0C;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t SUB = 0x1A;
constexpr uint8_t ESC = 0x1B;
constexpr uint8_t DEL = 0x7F;
constexpr unsigned TAB_WIDTH = 8;
}  // namespace

void SerialTerminal::Reset() {
  for (auto &line : screen_) line.assign(COLUMNS, ' ');
  row_ = 0;
  column_ = 0;
  wrapPending_ = false;
  state_ = State::Ground;
  parameterCount_ = 0;
  privateSequence_ = false;
}

void SerialTerminal::LineFeed() {
  if (row_ + 1 < ROWS) {
    ++row_;
    return;
  }
  std::rotate(screen_.begin(), screen_.begin() + 1, screen_.end());
  screen_[ROWS - 1].assign(COLUMNS, ' ');
}

void SerialTerminal::Draw(uint8_t character) {
  if (wrapPending_) {
    column_ = 0;
    LineFeed();
    wrapPending_ = false;
  }
  screen_[row_][column_] = static_cast<char>(character);
  if (column_ + 1 < COLUMNS)
    ++column_;
  else
    wrapPending_ = true;
}

void SerialTerminal::ExecuteControlSequence(uint8_t final) {
  // Private sequences (ESC [ ? ...) set terminal modes; none change what is shown.
  if (privateSequence_) return;
  if (final == 'H' || final == 'f') {
    auto parameter = [&](unsigned i, unsigned limit) {
      unsigned v = i < parameterCount_ ? parameters_[i] : 0;
      return std::clamp(v, 1u, limit);
    };
    row_ = parameter(0, ROWS) - 1;
    column_ = parameter(1, COLUMNS) - 1;
    wrapPending_ = false;
  }
  // Erase, colour and the other functions do not occur on this line; a terminal that
  // does not know one ignores it, and so does this model.
}

void SerialTerminal::ControlSequenceByte(uint8_t byte) {
  if (byte >= '0' && byte <= '9') {
    if (parameterCount_ == 0) parameterCount_ = 1;
    unsigned &p = parameters_[parameterCount_ - 1];
    p = std::min(p * 10 + (byte - '0'), PARAMETER_LIMIT);
  } else if (byte == ';') {
    if (parameterCount_ == 0) parameterCount_ = 1;  // an empty first parameter
    if (parameterCount_ < MAX_PARAMETERS) parameters_[parameterCount_++] = 0;
  } else if (byte >= 0x3C && byte <= 0x3F) {
    privateSequence_ = true;
  } else if (byte >= 0x20 && byte <= 0x2F) {
    // intermediate bytes: no function this model knows uses them
  } else if (byte >= 0x40 && byte <= 0x7E) {
    ExecuteControlSequence(byte);
    state_ = State::Ground;
  } else {
    // A byte that cannot be part of a control sequence ends it unexecuted.
    state_ = State::Ground;
  }
}

void SerialTerminal::Feed(const uint8_t *bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t byte = bytes[i];
    if (byte == CAN || byte == SUB) {
      state_ = State::Ground;
      continue;
    }
    if (byte == ESC) {
      state_ = State::Escape;
      continue;
    }
    // DEL was tape fill; terminals discard it wherever it appears.
    if (byte == DEL) continue;
    // C0 controls act even in the middle of a sequence, as on a VT100.
    if (byte < 0x20) {
      switch (byte) {
        case CR:
          column_ = 0;
          wrapPending_ = false;
          break;
        case LF:
        case VT:
        case FF:
          LineFeed();
          wrapPending_ = false;
          break;
        case BS:
          if (column_ > 0) --column_;
          wrapPending_ = false;
          break;
        case HT:
          column_ = std::min((column_ / TAB_WIDTH + 1) * TAB_WIDTH, COLUMNS - 1);
          wrapPending_ = false;
          break;
        default:
          break;
      }
      continue;
    }
    switch (state_) {
      case State::Escape:
        if (byte == '[') {
          state_ = State::ControlSequence;
          parameters_.fill(0);
          parameterCount_ = 0;
          privateSequence_ = false;
        } else if (byte < 0x20 || byte > 0x2F) {
          // the final byte of a two-byte escape (intermediates 0x20..0x2F keep it open)
          state_ = State::Ground;
        }
        break;
      case State::ControlSequence:
        ControlSequenceByte(byte);
        break;
      case State::Ground:
        if (byte < DEL) Draw(byte);
        break;
    }
  }
}

}  // namespace sim
