// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "devices/AcpiPmIo.h"

#include "SpareVector.h"

namespace sim {

// The log of writes takes the storage of the thread's last board (a board is built
// per fuzz input).
AcpiPmIo::AcpiPmIo(Machine &machine) : machine_(machine) {
  TakeSpare<&AcpiPmIo::writes_>(writes_);
  machine.ClaimPorts(BASE, SIZE, this);
}

AcpiPmIo::~AcpiPmIo() { KeepAsSpare<&AcpiPmIo::writes_>(writes_); }

uint8_t AcpiPmIo::ReadByte(uint16_t offset) const {
  if (offset >= PM1_TMR && offset < PM1_TMR + 4) {
    // Multiplying before dividing keeps the fraction of a tick: 1,000,000 ns gives 3579 ticks
    // (0x0DFB), so offset +8 reads 0xFB and +9 reads 0x0D.
    const uint64_t ticks = machine_.clock().NowNs() * PM_TIMER_HZ / 1000000000ull;
    // The count wraps at 24 bits, about every 4.7 s, and the byte at +11 reads 0.
    const uint32_t timer = static_cast<uint32_t>(ticks) & 0xFFFFFF;
    return static_cast<uint8_t>(timer >> (8 * (offset - PM1_TMR)));
  }
  return regs_[offset];
}

void AcpiPmIo::WriteByte(uint16_t offset, uint8_t value) {
  if (offset < PM1_STS + 2) {
    const uint8_t stuck = static_cast<uint8_t>(faults_.pm1StatusStuck >> (8 * (offset - PM1_STS)));
    // A 1 clears its bit unless that bit is stuck; the AND can never set one. With 0x05 stored,
    // writing 0x01 leaves 0x04, or 0x05 if bit 0 is stuck.
    regs_[offset] &= static_cast<uint8_t>(~value | stuck);
    return;
  }
  if (offset >= PM1_TMR && offset < PM1_TMR + 4) return;  // the timer is read-only
  regs_[offset] = value;
}

uint32_t AcpiPmIo::PortRead(uint16_t port, unsigned width) {
  uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) {
    const uint32_t offset = port - BASE + i;
    // Bytes past the block read as 0xFF: a 4-byte read at 0x57E has 0xFFFF in its upper half.
    v |= uint32_t{offset < SIZE ? ReadByte(static_cast<uint16_t>(offset)) : uint8_t{0xFF}} << (8 * i);
  }
  return v;
}

void AcpiPmIo::PortWrite(uint16_t port, unsigned width, uint32_t value) {
  // Logged before decoding, so writes that change no register are recorded too.
  writes_.push_back({port, static_cast<uint8_t>(width), value});
  for (unsigned i = 0; i < width; ++i) {
    const uint32_t offset = port - BASE + i;
    if (offset < SIZE) WriteByte(static_cast<uint16_t>(offset), static_cast<uint8_t>(value >> (8 * i)));
  }
}

uint32_t AcpiPmIo::Register32(uint16_t offset) const {
  uint32_t v = 0;
  for (unsigned i = 0; i < 4 && offset + i < SIZE; ++i) v |= uint32_t{regs_[offset + i]} << (8 * i);
  return v;
}

// Stores bytes directly, without write-1-to-clear; a value put at the timer's offsets shows in
// Register32 but not in PortRead.
void AcpiPmIo::SetRegister32(uint16_t offset, uint32_t value) {
  for (unsigned i = 0; i < 4 && offset + i < SIZE; ++i) regs_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void AcpiPmIo::LatchStatus(uint16_t bits) {
  regs_[PM1_STS] |= static_cast<uint8_t>(bits);
  regs_[PM1_STS + 1] |= static_cast<uint8_t>(bits >> 8);
}

void AcpiPmIo::Reset(BootEnd) {
  // Equals the log's size, so it is one past the end until the next write.
  firstWriteThisBoot_ = writes_.size();
  const uint8_t status0 = regs_[PM1_STS], status1 = regs_[PM1_STS + 1];
  regs_.fill(0);
  regs_[PM1_STS] = status0;
  regs_[PM1_STS + 1] = status1;
}

}  // namespace sim
