// SPDX-License-Identifier: BSD-2-Clause-Patent
// The facade's real backend: IA32 instructions for the firmware image.
#include "Arch.h"

namespace Arch {

// The b and w operand modifiers print AL and DX, matching the operand width of the instruction.
// The Nd constraint lets a constant port up to 0xFF be encoded in the instruction; any other port
// goes through DX.
uint8_t IoRead8(uint16_t port) {
  uint8_t v;
  __asm__ __volatile__("inb %w1, %b0" : "=a"(v) : "Nd"(port));
  return v;
}
uint16_t IoRead16(uint16_t port) {
  uint16_t v;
  __asm__ __volatile__("inw %w1, %w0" : "=a"(v) : "Nd"(port));
  return v;
}
uint32_t IoRead32(uint16_t port) {
  uint32_t v;
  __asm__ __volatile__("inl %w1, %0" : "=a"(v) : "Nd"(port));
  return v;
}
// Each read is counted before it is judged, so the read that ends the poll is paid for too. With
// mask 0x01, value 1, three reads left and answers 1, 1, 0, it returns true with 0 left: the
// return value, not the remaining count, tells success. Entered with 0 left, it returns false and
// does not write the answer.
bool IoReadWhile8(uint16_t port, uint8_t mask, uint8_t value, uint8_t *answer, uint32_t *readsLeft) {
  while (*readsLeft != 0) {
    --*readsLeft;
    *answer = IoRead8(port);
    if ((*answer & mask) != value) return true;
  }
  return false;
}
void IoWrite8(uint16_t port, uint8_t value) { __asm__ __volatile__("outb %b0, %w1" : : "a"(value), "Nd"(port)); }
void IoWrite16(uint16_t port, uint16_t value) { __asm__ __volatile__("outw %w0, %w1" : : "a"(value), "Nd"(port)); }
void IoWrite32(uint16_t port, uint32_t value) { __asm__ __volatile__("outl %0, %w1" : : "a"(value), "Nd"(port)); }

// Volatile makes each call one real access of the stated width, which the compiler may not drop,
// merge or reorder against other volatile accesses.
uint8_t MmioRead8(uint32_t address) { return *reinterpret_cast<volatile uint8_t *>(address); }
uint16_t MmioRead16(uint32_t address) { return *reinterpret_cast<volatile uint16_t *>(address); }
uint32_t MmioRead32(uint32_t address) { return *reinterpret_cast<volatile uint32_t *>(address); }
void MmioWrite8(uint32_t address, uint8_t value) { *reinterpret_cast<volatile uint8_t *>(address) = value; }
void MmioWrite16(uint32_t address, uint16_t value) { *reinterpret_cast<volatile uint16_t *>(address) = value; }
void MmioWrite32(uint32_t address, uint32_t value) { *reinterpret_cast<volatile uint32_t *>(address) = value; }

// On IA32 the A constraint names the EDX:EAX pair, which is how RDMSR, WRMSR and RDTSC split a
// 64-bit value.
uint64_t ReadMsr(uint32_t index) {
  uint64_t v;
  __asm__ __volatile__("rdmsr" : "=A"(v) : "c"(index));
  return v;
}
void WriteMsr(uint32_t index, uint64_t value) { __asm__ __volatile__("wrmsr" : : "c"(index), "A"(value)); }

// ECX is loaded for each leaf, because leaves with subleaves would otherwise answer for whatever
// the register held.
CpuidResult Cpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidResult r;
  __asm__ __volatile__("cpuid" : "=a"(r.Eax), "=b"(r.Ebx), "=c"(r.Ecx), "=d"(r.Edx) : "a"(leaf), "c"(subleaf));
  return r;
}

uint64_t ReadMm7() {
  uint64_t v;
  __asm__ __volatile__("movq %%mm7, %0" : "=m"(v));
  return v;
}
void WriteMm7(uint64_t value) { __asm__ __volatile__("movq %0, %%mm7" : : "m"(value)); }
// EMMS only marks the x87 registers empty again after an MMX access; the value in MM7 survives it.
void Emms() { __asm__ __volatile__("emms"); }

Idtr ReadIdtr() {
  // SIDT stores six bytes with the base at offset 2. Unpacked, the compiler would align the base
  // to offset 4, hence the copy into Idtr.
  struct __attribute__((packed)) {
    uint16_t limit;
    uint32_t base;
  } d;
  __asm__ __volatile__("sidt %0" : "=m"(d));
  return Idtr{d.limit, d.base};
}
void WriteIdtr(const Idtr &idtr) {
  struct __attribute__((packed)) {
    uint16_t limit;
    uint32_t base;
  } d{idtr.Limit, idtr.Base};
  __asm__ __volatile__("lidt %0" : : "m"(d));
}

uint64_t ReadTsc() {
  uint64_t v;
  __asm__ __volatile__("rdtsc" : "=A"(v));
  return v;
}
void CpuPause() { __asm__ __volatile__("pause"); }

bool SaveAndDisableInterrupts() {
  uint32_t flags;
  // The flags are saved before CLI, so the result shows the earlier state. The memory clobber
  // keeps the compiler from moving memory accesses across the switch.
  __asm__ __volatile__("pushfl; popl %0; cli" : "=r"(flags) : : "memory");
  return (flags & (1u << 9)) != 0;  // EFLAGS.IF
}
void SetInterruptState(bool enabled) {
  if (enabled)
    __asm__ __volatile__("sti" : : : "memory");
  else
    __asm__ __volatile__("cli" : : : "memory");
}

void CpuDeadLoop() {
  // An NMI or SMI can end a HLT, so the loop halts again.
  for (;;) __asm__ __volatile__("cli; hlt");
}

void *AddressToPointer(uint32_t address) { return reinterpret_cast<void *>(address); }
uint32_t PointerToAddress(const void *pointer) { return reinterpret_cast<uint32_t>(pointer); }

}  // namespace Arch

namespace ArchMemory {

// Before DRAM there is no C library to call; the copy runs downwards when the
// destination lies above an overlapping source.
void Copy(void *destination, const void *source, uint32_t length) {
  auto *d = static_cast<uint8_t *>(destination);
  const auto *s = static_cast<const uint8_t *>(source);
  // With the destination below the source, copying upwards reads each byte before it is
  // overwritten.
  if (d < s) {
    for (uint32_t i = 0; i < length; ++i) d[i] = s[i];
  } else {
    // The index runs from length down to 1, so the unsigned counter never passes below 0 and a
    // zero length copies nothing.
    for (uint32_t i = length; i > 0; --i) d[i - 1] = s[i - 1];
  }
}

void Fill(void *buffer, uint32_t length, uint8_t value) {
  auto *b = static_cast<uint8_t *>(buffer);
  for (uint32_t i = 0; i < length; ++i) b[i] = value;
}

}  // namespace ArchMemory
