// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "qemu/RunReport.h"

#include "Arch.h"
#include "DecimalDigits.h"
#include "qemu/QemuPortsRegs.h"
#include "services/CmosAccess.h"

namespace image {
namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";
constexpr uint32_t CMOS_BYTES = 128;

void Put(char c) { Arch::IoWrite8(QemuPorts::DEBUG_CONSOLE, static_cast<uint8_t>(c)); }

}  // namespace

void ReportText(const char *text) {
  for (; *text != '\0'; ++text) Put(*text);
}

void ReportBegin(const char *text) {
  ReportText("memhooks-image ");
  ReportText(text);
}

void ReportHex(uint32_t value, uint32_t digits) {
  for (uint32_t i = digits; i > 0; --i) Put(HEX_DIGITS[(value >> (4 * (i - 1))) & 0xF]);
}

void ReportDecimal(uint32_t value) { PutDecimal(value, Put); }

void ReportEnd() { Put('\n'); }

void ReportCmos(const char *label, uint32_t boot) {
  ReportBegin(label);
  ReportText(" ");
  ReportDecimal(boot);
  ReportText(" ");
  // Through the module's own CMOS access, so the update-cycle wait and the index
  // port's NMI bit are handled as everywhere else.
  for (uint32_t index = 0; index < CMOS_BYTES; ++index) ReportHex(CmosRead(static_cast<uint8_t>(index)), 2);
  ReportEnd();
}

}  // namespace image
