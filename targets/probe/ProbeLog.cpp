// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "probe/ProbeLog.h"

#include "Arch.h"
#include "DecimalDigits.h"
#include "serial/SerialPort.h"

namespace {

// QEMU's ISA debug console, where the command line puts it (isa-debugcon.iobase).
constexpr uint16_t DEBUG_CONSOLE_PORT = 0x402;

}  // namespace

void ProbeLog::Put(char c) {
  // The last byte stays free for the line end.
  if (Length + 1 < LINE_MAX) Buffer[Length++] = c;
}

void ProbeLog::Text(const char *text) {
  while (*text != '\0') Put(*text++);
}

void ProbeLog::Line(const char *text) {
  Text(text);
  End();
}

void ProbeLog::Begin(const char *check, bool ok) {
  ++Checks;
  if (!ok) ++Failures;
  Text("probe: ");
  Text(check);
  Text(ok ? ": ok" : ": FAIL");
}

void ProbeLog::Hex64(const char *label, uint64_t value) {
  Text(label);
  Text("0x");
  bool started = false;
  for (int shift = 60; shift >= 0; shift -= 4) {
    const auto digit = static_cast<uint32_t>((value >> shift) & 0xF);
    if (digit == 0 && !started && shift != 0) continue;
    started = true;
    Put("0123456789ABCDEF"[digit]);
  }
}

void ProbeLog::Hex(const char *label, uint32_t value) { Hex64(label, value); }

void ProbeLog::Dec(const char *label, uint32_t value) {
  Text(label);
  PutDecimal(value, [this](char c) { Put(c); });
}

void ProbeLog::Status(const char *label, EFI_STATUS status) {
  const char *name = EfiStatusName(status);
  if (name == nullptr) {
    Hex(label, status);
  } else {
    Text(label);
    Text(name);
  }
}

void ProbeLog::End() {
  Buffer[Length++] = '\n';
  for (uint32_t i = 0; i < Length; ++i) Arch::IoWrite8(DEBUG_CONSOLE_PORT, static_cast<uint8_t>(Buffer[i]));
  // The module's own UART code, on a real 16550: the serial log must show these lines.
  if (CopyToSerial) SerialPortWrite(reinterpret_cast<const uint8_t *>(Buffer), Length);
  Length = 0;
}

void ProbeLog::Finish() {
  Text("probe: done:");
  Dec(" checks ", Checks);
  Dec(" failed ", Failures);
  End();
}
