// SPDX-License-Identifier: BSD-2-Clause-Patent
// The management engine's host-interface PCI device (bus 0, device 22): function 0,
// the first ME interface, with its six status registers, and function 1, the second,
// with its status register 1; behind them a small model of the ME over virtual time
// (state, error and mode fields, the ready bit and flag of the second interface, set
// after a delay), and the message mailbox through which it answers the kind query.
// A hidden ME reads all ones. The ME is the board's: it keeps its behaviour across
// resets and starts its boot again with each one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Machine.h"
#include "devices/PciConfigHost.h"

namespace sim {

struct MeBehaviour {
  bool present = true;  // false: no ME device at all (all ones)
  uint8_t stateWhileStarting = 1;
  uint8_t stateWhenReady = 5;
  uint8_t errorField = 0;
  uint8_t modeField = 0;
  uint8_t status3Field = 2;   // bits 6:4 of status register 3; 0 makes the kind 7
  int64_t readyAfterMs = 30;  // -1: never ready
  bool flagBitSet = false;    // bit 0 of the second interface: set means the flag is 0
  // The kind query's answer.
  uint8_t kindCode = 2;
  uint8_t kindDetail = 0;
  enum class Answer : uint8_t { Normal, ResponseFlagClear, WrongLength, None, Words } answer = Answer::Normal;
  // Answer::Words: the answer is these dwords as they stand, any header bits, any data.
  std::vector<uint32_t> answerWords;
  // Once the kind query is answered (any Answer, None too), the length register reads
  // this instead of the answer's size: 0, not a multiple of 4, past the mailbox, all ones.
  std::optional<uint32_t> answerLength;
};

class MeDevice : public MmioDevice {
 public:
  static constexpr uint8_t BUS = 0, DEVICE = 22;

  MeDevice(Machine &machine, PciConfigHost &host);

  uint32_t MmioRead(uint32_t address, unsigned width) override;
  void MmioWrite(uint32_t address, unsigned width, uint32_t value) override;

  // ---- backdoor, in ME terms --------------------------------------------------
  MeBehaviour &behaviour() { return behaviour_; }
  void BecomesReadyAfter(int64_t ms) { behaviour_.readyAfterMs = ms; }
  void SetState(uint8_t starting, uint8_t ready) {
    behaviour_.stateWhileStarting = starting;
    behaviour_.stateWhenReady = ready;
  }
  void Hide() { hidden_ = true; }
  bool Hidden() const { return hidden_ || !behaviour_.present; }
  uint32_t Status1() const;
  uint32_t SecondStatus1() const;
  uint32_t Status(uint8_t reg) const;  // any of the six, as read now
  uint32_t ConfigReads() const { return configReads_; }
  uint32_t SecondStatusReads() const { return secondStatusReads_; }
  uint32_t QueriesAnswered() const { return queries_; }
  // Past its start-up delay since the last reset (never, for an ME that never gets ready).
  bool Ready() const;

  // The ME restarts with the platform: its start-up delay counts from the reset.
  void Reset(BootEnd kind);

 private:
  class Function : public PciFunction {
   public:
    Function(MeDevice &me, uint8_t number) : me_(me), number_(number) {}
    uint32_t ConfigRead(uint8_t offset, unsigned width) override;
    void ConfigWrite(uint8_t, unsigned, uint32_t) override {}

   private:
    MeDevice &me_;
    uint8_t number_;
  };
  uint32_t Register(uint8_t function, uint8_t offset) const;

  Machine &machine_;
  Function first_{*this, 0};
  Function second_{*this, 1};
  MeBehaviour behaviour_;
  bool hidden_ = false;
  uint64_t bootStartNs_ = 0;
  uint32_t configReads_ = 0, secondStatusReads_ = 0, queries_ = 0;
  std::vector<uint32_t> request_;
  std::vector<uint32_t> response_;
  size_t responseAt_ = 0;
  bool answered_ = false;  // the last message sent was the kind query
};

}  // namespace sim
