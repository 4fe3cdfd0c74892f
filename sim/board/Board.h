// The simulated two-socket board: the machine and every device model on it. A Board
// lives across boots; Reset() applies what a reset does to each part of the board
// (CMOS is battery-backed and survives, processor state and RAM do not).
#pragma once

#include "Machine.h"

namespace sim {

struct BoardConfig {
  MachineConfig machine;
};

class Board {
 public:
  explicit Board(const BoardConfig &config = {});
  Board(const Board &) = delete;
  Board &operator=(const Board &) = delete;

  Machine &machine() { return machine_; }
  const BoardConfig &config() const { return config_; }

  // What a reset of the given kind does to the board's hardware.
  void Reset(BootEnd kind);

 private:
  BoardConfig config_;
  Machine machine_;
};

}  // namespace sim
