#include "board/Board.h"

namespace sim {

Board::Board(const BoardConfig &config) : config_(config), machine_(config.machine) {}

void Board::Reset(BootEnd kind) {
  machine_.ResetProcessors(kind);
  machine_.ClearTrace();
}

}  // namespace sim
