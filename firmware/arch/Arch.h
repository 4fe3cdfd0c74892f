// SPDX-License-Identifier: BSD-2-Clause-Patent
// The hardware-access facade: the only way firmware code reaches the processor and
// the devices. Two backends implement it: arch/ia32 with the real instructions, and
// the simulator, which hands every access to the simulated machine. A backend is
// chosen by what the image links, not by conditional code.
#pragma once

#include <cstdint>

namespace Arch {

// Port I/O.
uint8_t IoRead8(uint16_t port);
uint16_t IoRead16(uint16_t port);
uint32_t IoRead32(uint16_t port);
void IoWrite8(uint16_t port, uint8_t value);
void IoWrite16(uint16_t port, uint16_t value);
void IoWrite32(uint16_t port, uint32_t value);

// A status poll: reads `port` while the bits of `mask` read `value`, at most
// `*readsLeft` times, each read counted off, and leaves the last answer in `*answer`.
// Returns whether it ended on another answer rather than for want of reads. The
// simulator makes the reads of an answer that cannot change yet in one step.
bool IoReadWhile8(uint16_t port, uint8_t mask, uint8_t value, uint8_t *answer, uint32_t *readsLeft);

// Memory-mapped device registers, by physical address.
uint8_t MmioRead8(uint32_t address);
uint16_t MmioRead16(uint32_t address);
uint32_t MmioRead32(uint32_t address);
void MmioWrite8(uint32_t address, uint8_t value);
void MmioWrite16(uint32_t address, uint16_t value);
void MmioWrite32(uint32_t address, uint32_t value);

// Model-specific registers.
uint64_t ReadMsr(uint32_t index);
void WriteMsr(uint32_t index, uint64_t value);

struct CpuidResult {
  uint32_t Eax, Ebx, Ecx, Edx;
};
CpuidResult Cpuid(uint32_t leaf, uint32_t subleaf = 0);

// MM7 is the one MMX register this board's firmware keeps a value in. Every read or
// write must be followed by Emms before the next MM7 access or x87 use.
uint64_t ReadMm7();
void WriteMm7(uint64_t value);
void Emms();

struct Idtr {
  uint16_t Limit;
  uint32_t Base;
};
Idtr ReadIdtr();
void WriteIdtr(const Idtr &idtr);

uint64_t ReadTsc();
void CpuPause();

// Disables interrupts and returns whether they were enabled before.
bool SaveAndDisableInterrupts();
void SetInterruptState(bool enabled);

// Halts this processor for good. The simulator ends the boot here instead.
[[noreturn]] void CpuDeadLoop();

// A flat 32-bit physical address as a pointer, and back. Used for the few values
// that hardware hands over as addresses (IDTR base, MM7).
void *AddressToPointer(uint32_t address);
uint32_t PointerToAddress(const void *pointer);

}  // namespace Arch
