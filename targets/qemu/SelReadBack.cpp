// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "qemu/SelReadBack.h"

#include "ppis/SelReadBack.h"
#include "qemu/RunReport.h"

namespace image {
namespace {

void EFIAPI ReportRecord(void *context, const uint8_t (&record)[IPMI_SEL_RECORD_SIZE]) {
  ReportBegin("sel ");
  ReportDecimal(*static_cast<const uint32_t *>(context));
  ReportText(" ");
  for (uint8_t byte : record) ReportHex(byte, 2);
  ReportEnd();
}

}  // namespace

void ReportSel(uint32_t boot) {
  uint32_t count = 0;
  const EFI_STATUS status = ppis::ReadSelBack(ReportRecord, &boot, &count);
  const char *name = EfiStatusName(status);
  ReportBegin("sel-end ");
  ReportDecimal(boot);
  ReportText(" ");
  ReportDecimal(count);
  ReportText(" ");
  ReportText(name != nullptr ? name : "EFI_DEVICE_ERROR");
  ReportEnd();
}

}  // namespace image
