// SPDX-License-Identifier: BSD-2-Clause-Patent
// The probe's log: one line per check, "probe: <check>: ok|FAIL <details>", sent to
// the virtual machine's debug console port and, unless told otherwise, through the
// module's serial console.
#pragma once

#include "Efi.h"

class ProbeLog {
 public:
  // copyToSerial: every line through the module's serial console too.
  explicit ProbeLog(bool copyToSerial = true) : CopyToSerial(copyToSerial) {}
  void Line(const char *text);
  void Begin(const char *check, bool ok);
  void Text(const char *text);
  void Hex(const char *label, uint32_t value);
  void Hex64(const char *label, uint64_t value);
  void Dec(const char *label, uint32_t value);
  void Status(const char *label, EFI_STATUS status);
  void End();
  // The closing line with the number of checks and of failures.
  void Finish();

 private:
  static constexpr uint32_t LINE_MAX = 200;
  void Put(char c);
  char Buffer[LINE_MAX] = {};
  uint32_t Length = 0;
  uint32_t Checks = 0;
  uint32_t Failures = 0;
  bool CopyToSerial;
};
