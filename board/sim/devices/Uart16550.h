// SPDX-License-Identifier: BSD-2-Clause-Patent
// The super I/O's first UART, a 16550 with a 16-byte transmit FIFO, clocked at
// 1.8432 MHz. It sits behind the super I/O on the LPC bus, so it answers at 0x3F8
// only while the LPC bridge forwards the port and the super I/O has the serial
// logical device active at that base; otherwise reads float and writes are lost.
//
// The transmitter runs on the machine's virtual clock: each character takes
// (start + data + parity + stop bits) x 16 x divisor / 1843200 s, and the line
// status bits follow the FIFO and the shift register as they drain.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Machine.h"
#include "devices/LpcBridge.h"
#include "devices/SuperIo.h"

namespace sim {

struct Uart16550Faults {
  // Nothing answers at 0x3F8 (UART not fitted or dead).
  bool absent = false;
  // Once this many bytes have been taken for sending, the transmitter stops: the
  // line status reports it busy for ever and later bytes are lost. 0: stuck from
  // the start.
  std::optional<uint32_t> transmitterStuckAfter;
  // An original 16550, whose FIFOs do not work: with FIFOs enabled IIR bits 7:6
  // read 10b instead of 11b.
  bool fifoUnusable = false;
};

// One byte as it went onto the line, with the line setting it was sent with: a
// terminal set to another speed or framing would not receive it.
struct UartFrame {
  uint8_t byte;
  uint16_t divisor;
  uint8_t lcr;
  uint64_t timeNs;  // when the byte was written to the transmit holding register
};

enum class UartRegister : uint8_t { Thr, Ier, Fcr, Lcr, Mcr, Scr, Dll, Dlm, Count };

class Uart16550 : public PortDevice {
 public:
  static constexpr uint16_t BASE = 0x3F8;
  static constexpr uint32_t CLOCK_HZ = 1843200;
  static constexpr unsigned FIFO_DEPTH = 16;

  static constexpr uint8_t LCR_DLAB = 1u << 7;
  static constexpr uint8_t LSR_THRE = 1u << 5;
  static constexpr uint8_t LSR_TEMT = 1u << 6;

  Uart16550(Machine &machine, const LpcBridge &lpc, const SuperIo &superIo);
  ~Uart16550() override;
  Uart16550(const Uart16550 &) = delete;
  Uart16550 &operator=(const Uart16550 &) = delete;

  // ---- bus face ---------------------------------------------------------------
  uint32_t PortRead(uint16_t port, unsigned width) override;
  void PortWrite(uint16_t port, unsigned width, uint32_t value) override;
  uint64_t SteadyUntilNs(uint16_t port, unsigned width) override;

  // ---- backdoor ---------------------------------------------------------------
  // Every byte the transmitter has taken for sending, in order. Bytes still in the
  // FIFO count: nothing but a FIFO reset stops them, and a reset removes them here.
  const std::vector<uint8_t> &SentBytes() const { return sent_; }
  const std::vector<UartFrame> &Frames() const { return frames_; }
  void ClearSentBytes();
  uint32_t DroppedBytes() const { return dropped_; }

  uint16_t Divisor() const { return divisor_; }
  uint8_t Lcr() const { return lcr_; }
  uint8_t Ier() const { return ier_; }
  uint8_t Mcr() const { return mcr_; }
  bool FifoEnabled() const { return fifoEnabled_; }
  uint32_t WriteCount(UartRegister r) const { return writes_[static_cast<unsigned>(r)]; }
  // Registers as an earlier firmware stage would have left them.
  void SetRegistersAsIfProgrammed(uint16_t divisor, uint8_t lcr, bool fifoEnabled, uint8_t ier = 0, uint8_t mcr = 0);

  // Whether a cycle to 0x3F8 reaches this UART now.
  bool Answers() const;
  // Bytes waiting in the FIFO, and whether the shift register is busy, as of now.
  unsigned TransmitFifoLevel();
  bool TransmitterEmpty();
  // One character's time on the line with the current divisor and line setting.
  uint64_t CharacterTimeNs() const;

  Uart16550Faults &faults() {
    machine_.ForgetSteadyRead();
    return faults_;
  }

  // PLTRST# reaches the UART through the super I/O: every reset restores the
  // 16550's master-reset values and empties the transmitter. The capture is the
  // listener's record and stays.
  void Reset(BootEnd kind);

 private:
  bool Stuck() const;
  void Drain();
  void ResetTransmitFifo();
  void Count(UartRegister r) { ++writes_[static_cast<unsigned>(r)]; }

  Machine &machine_;
  const LpcBridge &lpc_;
  const SuperIo &superIo_;

  uint16_t divisor_ = 0;
  uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0;
  bool fifoEnabled_ = false;
  bool threInterrupt_ = false;

  unsigned fifoLevel_ = 0;
  bool shifting_ = false;
  uint64_t shiftEndNs_ = 0;

  std::vector<uint8_t> sent_;
  std::vector<UartFrame> frames_;
  uint32_t dropped_ = 0;
  std::array<uint32_t, static_cast<unsigned>(UartRegister::Count)> writes_{};
  Uart16550Faults faults_;
};

}  // namespace sim
