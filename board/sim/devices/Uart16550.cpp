// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "devices/Uart16550.h"

#include <limits>

#include "SpareVector.h"

namespace sim {

namespace {
// Register offsets from the base.
constexpr unsigned RBR_THR_DLL = 0, IER_DLM = 1, IIR_FCR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6, SCR = 7;

constexpr uint8_t IER_ETBEI = 1u << 1;
constexpr uint8_t IIR_NONE = 0x01, IIR_THRE = 0x02, IIR_FIFOS_ENABLED = 0xC0, IIR_FIFOS_UNUSABLE = 0x80;
constexpr uint8_t FCR_FIFO_ENABLE = 1u << 0, FCR_TX_RESET = 1u << 2;
constexpr uint8_t LCR_PARITY = 1u << 3, LCR_TWO_STOP = 1u << 2;
// CTS, DSR and DCD asserted: a terminal is attached and ready.
constexpr uint8_t MSR_TERMINAL_READY = 0xB0;
}  // namespace

Uart16550::Uart16550(Machine &machine, const LpcBridge &lpc, const SuperIo &superIo)
    : machine_(machine), lpc_(lpc), superIo_(superIo) {
  TakeSpare<&Uart16550::sent_>(sent_);
  TakeSpare<&Uart16550::frames_>(frames_);
  PromisesSteadyReads();
  machine.ClaimPorts(BASE, 8, this);
}

Uart16550::~Uart16550() {
  KeepAsSpare<&Uart16550::sent_>(sent_);
  KeepAsSpare<&Uart16550::frames_>(frames_);
}

void Uart16550::Reset(BootEnd /*kind*/) {
  machine_.ForgetSteadyRead();
  ResetTransmitFifo();
  // The divisor latch has no reset value in the 16550; 0 stops the baud generator
  // until firmware programs it.
  divisor_ = 0;
  ier_ = lcr_ = mcr_ = scr_ = 0;
  fifoEnabled_ = false;
  threInterrupt_ = false;
  fifoLevel_ = 0;
  shifting_ = false;
}

void Uart16550::ClearSentBytes() {
  machine_.ForgetSteadyRead();  // a transmitter stuck after N bytes counts them here
  sent_.clear();
  frames_.clear();
  dropped_ = 0;
}

void Uart16550::SetRegistersAsIfProgrammed(uint16_t divisor, uint8_t lcr, bool fifoEnabled, uint8_t ier, uint8_t mcr) {
  machine_.ForgetSteadyRead();
  divisor_ = divisor;
  lcr_ = lcr;
  fifoEnabled_ = fifoEnabled;
  ier_ = ier;
  mcr_ = mcr;
}

bool Uart16550::Answers() const { return !faults_.absent && lpc_.ForwardsToLpc(BASE) && superIo_.SerialDecodes(BASE); }

bool Uart16550::Stuck() const {
  return faults_.transmitterStuckAfter && sent_.size() >= *faults_.transmitterStuckAfter;
}

uint64_t Uart16550::CharacterTimeNs() const {
  if (divisor_ == 0) return std::numeric_limits<uint64_t>::max() / 4;
  unsigned data = 5 + (lcr_ & 0x3);
  unsigned parity = (lcr_ & LCR_PARITY) ? 1 : 0;
  // Counted in half bits: five-bit words with two stop bits get one and a half.
  unsigned stopHalves = (lcr_ & LCR_TWO_STOP) ? (data == 5 ? 3 : 4) : 2;
  uint64_t halfBits = 2 * (1 + data + parity) + stopHalves;
  return halfBits * 16 * divisor_ * 1'000'000'000ull / (2ull * CLOCK_HZ);
}

void Uart16550::Drain() {
  if (Stuck()) return;
  uint64_t now = machine_.clock().NowNs();
  while (shifting_ && shiftEndNs_ <= now) {
    if (fifoLevel_ > 0) {
      // The next character follows the last stop bit without a gap.
      --fifoLevel_;
      shiftEndNs_ += CharacterTimeNs();
      if (fifoLevel_ == 0) threInterrupt_ = true;
    } else {
      shifting_ = false;
    }
  }
}

unsigned Uart16550::TransmitFifoLevel() {
  Drain();
  return fifoLevel_;
}

bool Uart16550::TransmitterEmpty() {
  Drain();
  return !shifting_ && fifoLevel_ == 0;
}

void Uart16550::ResetTransmitFifo() {
  Drain();
  // The bytes still waiting never reach the line.
  for (; fifoLevel_ > 0; --fifoLevel_) {
    sent_.pop_back();
    frames_.pop_back();
  }
}

uint32_t Uart16550::PortRead(uint16_t port, unsigned /*width*/) {
  if (!Answers()) return 0xFF;
  Drain();
  bool dlab = (lcr_ & LCR_DLAB) != 0;
  switch (port - BASE) {
    case RBR_THR_DLL:
      return dlab ? divisor_ & 0xFF : 0;  // nothing is ever received
    case IER_DLM:
      return dlab ? divisor_ >> 8 : ier_;
    case IIR_FCR: {
      uint8_t fifo = fifoEnabled_ ? (faults_.fifoUnusable ? IIR_FIFOS_UNUSABLE : IIR_FIFOS_ENABLED) : 0;
      if ((ier_ & IER_ETBEI) && threInterrupt_ && fifoLevel_ == 0 && !Stuck()) {
        threInterrupt_ = false;  // reading IIR acknowledges a THRE interrupt
        return fifo | IIR_THRE;
      }
      return fifo | IIR_NONE;
    }
    case LCR:
      return lcr_;
    case MCR:
      return mcr_;
    case LSR: {
      if (Stuck()) return 0;
      uint8_t lsr = 0;
      if (fifoLevel_ == 0) lsr |= LSR_THRE;
      if (fifoLevel_ == 0 && !shifting_) lsr |= LSR_TEMT;
      return lsr;
    }
    case MSR:
      return MSR_TERMINAL_READY;
    case SCR:
      return scr_;
  }
  return 0xFF;
}

// Reading IIR acknowledges an interrupt; the line status changes when the transmit
// FIFO runs empty (the last character in it starts on the line) and when the line
// goes quiet; nothing else changes without a write.
uint64_t Uart16550::SteadyUntilNs(uint16_t port, unsigned /*width*/) {
  if (!Answers() || Stuck()) return STEADY_UNTIL_CHANGED;
  if (port - BASE == IIR_FCR) return 0;
  if (port - BASE != LSR || !shifting_) return STEADY_UNTIL_CHANGED;
  if (fifoLevel_ == 0 || divisor_ == 0) return shiftEndNs_;
  // The characters waiting follow one another without a gap: the FIFO is empty once
  // all but the last of them have been sent.
  return shiftEndNs_ + (fifoLevel_ - 1) * CharacterTimeNs();
}

void Uart16550::PortWrite(uint16_t port, unsigned /*width*/, uint32_t value) {
  if (!Answers()) return;
  Drain();
  uint8_t v = static_cast<uint8_t>(value);
  bool dlab = (lcr_ & LCR_DLAB) != 0;
  switch (port - BASE) {
    case RBR_THR_DLL:
      if (dlab) {
        Count(UartRegister::Dll);
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | v);
        return;
      }
      Count(UartRegister::Thr);
      threInterrupt_ = false;
      if (Stuck() || fifoLevel_ >= (fifoEnabled_ ? FIFO_DEPTH : 1)) {
        ++dropped_;
        return;
      }
      sent_.push_back(v);
      frames_.push_back({v, divisor_, lcr_, machine_.clock().NowNs()});
      if (!shifting_) {
        shifting_ = true;
        shiftEndNs_ = machine_.clock().NowNs() + CharacterTimeNs();
        threInterrupt_ = true;
      } else {
        ++fifoLevel_;
      }
      return;
    case IER_DLM:
      if (dlab) {
        Count(UartRegister::Dlm);
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (v << 8));
        return;
      }
      Count(UartRegister::Ier);
      // Enabling the THRE interrupt with the holding register empty raises it.
      if ((v & IER_ETBEI) && !(ier_ & IER_ETBEI) && fifoLevel_ == 0) threInterrupt_ = true;
      ier_ = v & 0x0F;
      return;
    case IIR_FCR: {
      Count(UartRegister::Fcr);
      bool enable = (v & FCR_FIFO_ENABLE) != 0;
      // Changing the FIFO enable empties both FIFOs, as does the transmit reset bit.
      if (enable != fifoEnabled_ || (enable && (v & FCR_TX_RESET))) ResetTransmitFifo();
      fifoEnabled_ = enable;
      return;
    }
    case LCR:
      Count(UartRegister::Lcr);
      lcr_ = v;
      return;
    case MCR:
      Count(UartRegister::Mcr);
      mcr_ = v & 0x1F;
      return;
    case SCR:
      Count(UartRegister::Scr);
      scr_ = v;
      return;
    default:
      return;  // LSR and MSR are read-only
  }
}

}  // namespace sim
