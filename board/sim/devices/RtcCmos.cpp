// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "devices/RtcCmos.h"

namespace sim {

namespace {
// Port 0x70 bit 7 gates NMI on this chipset; the RAM index is bits 6:0.
constexpr uint8_t INDEX_MASK = 0x7F;
// Register A power-on value: 32.768 kHz time base, 1024 Hz periodic rate.
constexpr uint8_t REGISTER_A_DEFAULT = 0x26;
// Register B: 24-hour mode.
constexpr uint8_t REGISTER_B_DEFAULT = 0x02;
}  // namespace

RtcCmos::RtcCmos(Machine &machine) : machine_(machine) {
  bytes_[REGISTER_A] = REGISTER_A_DEFAULT;
  bytes_[REGISTER_B] = REGISTER_B_DEFAULT;
  bytes_[REGISTER_D] = REGISTER_D_VRT;
  PromisesSteadyReads();
  machine.ClaimPorts(INDEX_PORT, 2, this);
  machine.ClaimPorts(DELAY_PORT, 1, this);
}

void RtcCmos::ScheduleUpdateCycle(uint64_t startNs, uint64_t durationNs) {
  updates_.push_back({startNs, startNs + durationNs});
  machine_.ForgetSteadyRead();
}

bool RtcCmos::UpdateInProgress() const {
  if (faults_.updateInProgressStuck) return true;
  uint64_t now = machine_.clock().NowNs();
  for (const auto &w : updates_) {
    if (now >= w.start && now < w.end) return true;
  }
  return false;
}

uint32_t RtcCmos::PortRead(uint16_t port, unsigned /*width*/) {
  if (faults_.readsAllOnes) return 0xFF;
  if (port == INDEX_PORT) return index_;
  if (port != DATA_PORT) return 0xFF;  // the delay port has nothing to read
  switch (index_) {
    case REGISTER_A:
      return (bytes_[REGISTER_A] & ~REGISTER_A_UIP) | (UpdateInProgress() ? REGISTER_A_UIP : 0);
    case REGISTER_C: {
      // Interrupt flags clear on read.
      uint8_t v = bytes_[REGISTER_C];
      bytes_[REGISTER_C] = 0;
      return v;
    }
    case REGISTER_D:
      return REGISTER_D_VRT;
    default:
      return bytes_[index_];
  }
}

// Register A changes with the next edge of an update window; register C clears on
// read; everything else holds until written.
uint64_t RtcCmos::SteadyUntilNs(uint16_t port, unsigned /*width*/) {
  if (port != DATA_PORT) return STEADY_UNTIL_CHANGED;
  if (index_ == REGISTER_C) return 0;
  if (index_ != REGISTER_A || faults_.updateInProgressStuck) return STEADY_UNTIL_CHANGED;
  const uint64_t now = machine_.clock().NowNs();
  uint64_t until = STEADY_UNTIL_CHANGED;
  for (const auto &w : updates_) {
    if (now < w.start && w.start < until) until = w.start;
    if (now >= w.start && now < w.end && w.end < until) until = w.end;
  }
  return until;
}

void RtcCmos::PortWrite(uint16_t port, unsigned /*width*/, uint32_t value) {
  uint8_t v = static_cast<uint8_t>(value);
  if (faults_.readsAllOnes) return;
  if (port == INDEX_PORT) {
    index_ = v & INDEX_MASK;
    return;
  }
  if (port != DATA_PORT) return;  // settling delay: accepted, no effect
  switch (index_) {
    case REGISTER_A:
      bytes_[REGISTER_A] = v & ~REGISTER_A_UIP;  // UIP is status, not storage
      break;
    case REGISTER_C:
    case REGISTER_D:
      break;  // read-only status registers
    default:
      bytes_[index_] = v;
  }
}

void RtcCmos::Reset(BootEnd /*kind*/) {
  index_ = 0;
  machine_.ForgetSteadyRead();
}

}  // namespace sim
