// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board's real-time clock and its battery-backed CMOS RAM, behind the PC's
// index/data port pair. The 128 bytes live in the RTC's battery well and survive
// every reset; only an RTC reset (battery removed) would clear them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Machine.h"

namespace sim {

// What a misbehaving RTC does. A new board starts with none of it.
struct RtcCmosFaults {
  // The oscillator or the update logic has failed: register A keeps reporting an
  // update in progress for ever.
  bool updateInProgressStuck = false;
  // The RTC does not answer at all (a dead well, the chip not decoded): every read
  // floats to 0xFF, register A's update bit included, and writes go nowhere.
  bool readsAllOnes = false;
};

class RtcCmos : public PortDevice {
 public:
  static constexpr uint16_t INDEX_PORT = 0x70;
  static constexpr uint16_t DATA_PORT = 0x71;
  // An unused port the board decodes so that firmware has a harmless cycle to
  // write as a settling delay between RTC accesses.
  static constexpr uint16_t DELAY_PORT = 0xEB;
  static constexpr unsigned SIZE = 128;

  static constexpr uint8_t REGISTER_A = 0x0A;
  static constexpr uint8_t REGISTER_B = 0x0B;
  static constexpr uint8_t REGISTER_C = 0x0C;
  static constexpr uint8_t REGISTER_D = 0x0D;
  static constexpr uint8_t REGISTER_A_UIP = 1u << 7;
  static constexpr uint8_t REGISTER_D_VRT = 1u << 7;

  // The longest window in which register A reports an update in progress: the bit
  // rises 244 us before the update and the update itself takes at most 1984 us
  // (MC146818 family, slowest time base).
  static constexpr uint64_t LONGEST_UPDATE_WINDOW_NS = (244 + 1984) * 1000ull;

  explicit RtcCmos(Machine &machine);

  // ---- bus face ---------------------------------------------------------------
  uint32_t PortRead(uint16_t port, unsigned width) override;
  void PortWrite(uint16_t port, unsigned width, uint32_t value) override;
  uint64_t SteadyUntilNs(uint16_t port, unsigned width) override;

  // ---- backdoor ---------------------------------------------------------------
  uint8_t Byte(uint8_t index) const { return bytes_[index % SIZE]; }
  void SetByte(uint8_t index, uint8_t value) {
    bytes_[index % SIZE] = value;
    machine_.ForgetSteadyRead();
  }
  const std::array<uint8_t, SIZE> &Bytes() const { return bytes_; }
  // Register A's update-in-progress bit reads 1 from startNs for durationNs of the
  // machine's virtual clock.
  void ScheduleUpdateCycle(uint64_t startNs, uint64_t durationNs = LONGEST_UPDATE_WINDOW_NS);
  bool UpdateInProgress() const;
  uint8_t SelectedIndex() const { return index_; }

  RtcCmosFaults &faults() {
    machine_.ForgetSteadyRead();
    return faults_;
  }

  // A platform reset does not reach the battery well: the bytes and any update
  // cycle in flight are kept; only the index latch, which sits on the chipset
  // side, returns to 0.
  void Reset(BootEnd kind);

 private:
  struct Window {
    uint64_t start;
    uint64_t end;
  };

  Machine &machine_;
  std::array<uint8_t, SIZE> bytes_{};
  uint8_t index_ = 0;
  std::vector<Window> updates_;
  RtcCmosFaults faults_;
};

}  // namespace sim
