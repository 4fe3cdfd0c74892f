// SPDX-License-Identifier: BSD-2-Clause-Patent
// The facade's simulator backend: every access goes to the current simulated machine.
#include "Arch.h"
#include "ArchDelay.h"
#include "ArchMp.h"
#include "Machine.h"

using sim::CurrentMachine;

namespace Arch {

// Width is in bytes. The machine masks each answer to it, so the cast drops nothing; a port no
// device claims reads 0xFF here and 0xFFFF through IoRead16.
uint8_t IoRead8(uint16_t port) { return static_cast<uint8_t>(CurrentMachine().PortRead(port, 1)); }
uint16_t IoRead16(uint16_t port) { return static_cast<uint16_t>(CurrentMachine().PortRead(port, 2)); }
uint32_t IoRead32(uint16_t port) { return CurrentMachine().PortRead(port, 4); }
bool IoReadWhile8(uint16_t port, uint8_t mask, uint8_t value, uint8_t *answer, uint32_t *readsLeft) {
  // Seeded from the caller's byte because PortReadWhile leaves the answer alone when *readsLeft is
  // already 0.
  uint32_t v = *answer;
  // True once (answer & mask) != value, false when the reads run out. With mask and value both
  // 0x01, 0xFF keeps reading and 0xFE ends the wait.
  const bool ended = CurrentMachine().PortReadWhile(port, 1, mask, value, v, *readsLeft);
  *answer = static_cast<uint8_t>(v);
  return ended;
}
void IoWrite8(uint16_t port, uint8_t value) { CurrentMachine().PortWrite(port, 1, value); }
void IoWrite16(uint16_t port, uint16_t value) { CurrentMachine().PortWrite(port, 2, value); }
void IoWrite32(uint16_t port, uint32_t value) { CurrentMachine().PortWrite(port, 4, value); }

uint8_t MmioRead8(uint32_t address) { return static_cast<uint8_t>(CurrentMachine().MmioRead(address, 1)); }
uint16_t MmioRead16(uint32_t address) { return static_cast<uint16_t>(CurrentMachine().MmioRead(address, 2)); }
uint32_t MmioRead32(uint32_t address) { return CurrentMachine().MmioRead(address, 4); }
void MmioWrite8(uint32_t address, uint8_t value) { CurrentMachine().MmioWrite(address, 1, value); }
void MmioWrite16(uint32_t address, uint16_t value) { CurrentMachine().MmioWrite(address, 2, value); }
void MmioWrite32(uint32_t address, uint32_t value) { CurrentMachine().MmioWrite(address, 4, value); }

// Acts on the current processor's own MSRs; an index with no entry reads 0 instead of faulting.
uint64_t ReadMsr(uint32_t index) { return CurrentMachine().ReadMsr(index); }
void WriteMsr(uint32_t index, uint64_t value) { CurrentMachine().WriteMsr(index, value); }

CpuidResult Cpuid(uint32_t leaf, uint32_t subleaf) {
  uint32_t r[4];
  // Fills r in EAX, EBX, ECX, EDX order, zeroed first, so a leaf the machine does not model gives
  // four zeros.
  CurrentMachine().Cpuid(leaf, subleaf, r);
  return CpuidResult{r[0], r[1], r[2], r[3]};
}

uint64_t ReadMm7() { return CurrentMachine().ReadMm7(); }
void WriteMm7(uint64_t value) { CurrentMachine().WriteMm7(value); }
void Emms() { CurrentMachine().Emms(); }

Idtr ReadIdtr() {
  auto &cpu = CurrentMachine().Current();
  return Idtr{cpu.idtLimit, cpu.idtBase};
}
void WriteIdtr(const Idtr &idtr) {
  auto &cpu = CurrentMachine().Current();
  cpu.idtLimit = idtr.Limit;
  cpu.idtBase = idtr.Base;
}

// Ticks are virtual nanoseconds x ratio / 10: at ratio 20, 1000 ns reads as 2000.
uint64_t ReadTsc() { return CurrentMachine().ReadTsc(); }
void CpuPause() { CurrentMachine().Pause(); }

// Returns the earlier state for SetInterruptState to put back, so a nested section does not enable
// interrupts too early.
bool SaveAndDisableInterrupts() {
  auto &cpu = CurrentMachine().Current();
  bool was = cpu.interruptsEnabled;
  cpu.interruptsEnabled = false;
  return was;
}
void SetInterruptState(bool enabled) { CurrentMachine().Current().interruptsEnabled = enabled; }

// Does not return: DeadLoop throws BootEnded, which unwinds the firmware's frames.
void CpuDeadLoop() { CurrentMachine().DeadLoop(); }

// Host memory of the 32-bit simulator is the flat physical address space.
void *AddressToPointer(uint32_t address) { return reinterpret_cast<void *>(static_cast<uintptr_t>(address)); }
uint32_t PointerToAddress(const void *pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

}  // namespace Arch

namespace ArchMp {

uint32_t ProcessorCount() { return static_cast<uint32_t>(CurrentMachine().Processors().size()); }
uint32_t CurrentProcessor() { return CurrentMachine().CurrentIndex(); }

// Runs procedure to completion on the calling thread, so argument may live on the caller's stack.
void RunOnProcessor(uint32_t index, void (*procedure)(void *), void *argument) {
  auto &m = CurrentMachine();
  // Saved rather than assumed to be 0, so that calls can nest.
  uint32_t previous = m.CurrentIndex();
  m.SetCurrent(index);
  procedure(argument);
  m.SetCurrent(previous);
}

}  // namespace ArchMp

namespace ArchDelay {
// Widened before multiplying: 5,000,000 us is 5,000,000,000 ns, which does not fit 32 bits.
void MicroSecondDelay(uint32_t microseconds) { CurrentMachine().Stall(uint64_t{microseconds} * 1000); }
// A poll joins single-byte reads, lowest address in the low bits: 0x34 then 0x12 compares as
// 0x1234. True when a poll differs from value, false when *pollsLeft runs out.
bool MmioPollWhile(uint32_t address, unsigned bytes, uint32_t value, uint32_t intervalUs, uint32_t *answer,
                   uint32_t *pollsLeft) {
  return CurrentMachine().MmioPollWhile(address, bytes, value, uint64_t{intervalUs} * 1000, *answer, *pollsLeft);
}
}  // namespace ArchDelay
