// SPDX-License-Identifier: BSD-2-Clause-Patent
// A fresh simulated board for each test: the hardware, and on request the firmware
// (PEI foundation, this module's entry point, the memory-init core's entry) booted on
// it. The board's machine stays current for the whole test, so a test may call any
// firmware function directly, or a hook through the published MemoryInitHooks just
// as the memory-init core does.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "scenario/Board.h"
#include "scenario/BootRunner.h"

// One board and the firmware booted on it, for tests that need more than one per
// case (a table of boards) as well as for the fixture below.
class BoardRig {
 public:
  // Change these before the first board() or StartFirmware() call.
  sim::BoardConfig boardConfig;
  sim::FirmwareSetup firmwareSetup;

  BoardRig() = default;
  BoardRig(const BoardRig &) = delete;
  BoardRig &operator=(const BoardRig &) = delete;
  virtual ~BoardRig() { ResetRig(); }

  // Ends the board and its firmware, reporting what the machine flagged first.
  void ResetRig() {
    if (board_) {
      for (const auto &v : board_->machine().Violations()) ADD_FAILURE() << "machine: " << v;
    }
    session_.reset();
    current_.reset();
    board_.reset();
  }

  sim::Board &board() {
    if (!board_) {
      board_ = std::make_unique<sim::Board>(boardConfig);
      current_ = std::make_unique<sim::ScopedMachine>(board_->machine());
    }
    return *board_;
  }
  sim::Machine &machine() { return board().machine(); }

  sim::FirmwareSession &session() {
    if (!session_) session_ = std::make_unique<sim::FirmwareSession>(board(), firmwareSetup);
    return *session_;
  }
  bool hasSession() const { return session_ != nullptr; }
  pei::PeiCoreInstance &pei() { return session().pei(); }

  // Only the foundation: for firmware functions that need PEI services but not the
  // module's constructors.
  void StartFoundation() { session().StartFoundation(); }
  // Foundation, module entry point, memory-init core entry. Returns the module
  // entry's status.
  EFI_STATUS StartFirmware() { return session().StartFirmware(); }

  uint32_t CallHook(uint32_t slot, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0, uint32_t a4 = 0, uint32_t a5 = 0,
                    uint32_t a6 = 0) {
    return session().CallHook(slot, {a1, a2, a3, a4, a5, a6});
  }

  // Before the firmware starts: part of its setup; afterwards: changed live.
  void SetPcd8(const EFI_GUID &space, uint32_t token, uint8_t value) { session().SetPcd(&space, token, 1, value); }
  void SetPcd32(const EFI_GUID &space, uint32_t token, uint32_t value) { session().SetPcd(&space, token, 4, value); }

  // How `body` ended: BootEnd::None when it returned.
  static sim::BootEnd EndOf(const std::function<void()> &body) { return sim::Catch(body).end; }

 private:
  std::unique_ptr<sim::Board> board_;
  std::unique_ptr<sim::ScopedMachine> current_;  // the board's machine is the facade's while the rig lives
  std::unique_ptr<sim::FirmwareSession> session_;
};

// A fresh board for each test; what the machine flagged fails the test at its end.
class BoardTest : public ::testing::Test, public BoardRig {
 protected:
  void TearDown() override { ResetRig(); }
};
