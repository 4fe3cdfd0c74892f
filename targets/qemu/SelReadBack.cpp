#include "qemu/SelReadBack.h"

#include "Ipmi.h"
#include "ppis/IpmiKcsTransport.h"
#include "qemu/RunReport.h"

namespace image {
namespace {

constexpr uint16_t FIRST_RECORD = 0x0000;
constexpr uint16_t LAST_RECORD = 0xFFFF;
constexpr uint8_t READ_WHOLE_RECORD = 0xFF;
// Completion code, next record ID (2), then the record.
constexpr uint8_t RESPONSE_BYTES = 3 + IPMI_SEL_RECORD_SIZE;
constexpr uint8_t IPMI_CC_REQUESTED_ENTRY_NOT_PRESENT = 0xCB;

}  // namespace

void ReportSel(uint32_t boot) {
  const IPMI_TRANSPORT_PPI &kcs = ppis::KCS_IPMI_TRANSPORT;
  uint16_t record = FIRST_RECORD;
  uint32_t count = 0;
  const char *outcome = "EFI_SUCCESS";
  for (; count < SEL_READ_LIMIT; ++count) {
    // Reservation 0: a whole-record read needs none.
    const uint8_t request[6] = {
        0, 0, static_cast<uint8_t>(record), static_cast<uint8_t>(record >> 8), 0, READ_WHOLE_RECORD};
    uint8_t response[RESPONSE_BYTES] = {};
    uint8_t size = sizeof(response);
    const EFI_STATUS status = kcs.IpmiSubmitCommand(&kcs, IPMI_NETFN_STORAGE, 0, IPMI_CMD_GET_SEL_ENTRY, request,
                                                    sizeof(request), response, &size);
    if (EFI_ERROR(status)) {
      const char *name = EfiStatusName(status);
      outcome = name != nullptr ? name : "EFI_DEVICE_ERROR";
      break;
    }
    // An empty log answers the first read with "not present".
    if (size >= 1 && response[0] == IPMI_CC_REQUESTED_ENTRY_NOT_PRESENT) break;
    if (size != RESPONSE_BYTES || response[0] != IPMI_CC_SUCCESS) {
      outcome = "EFI_DEVICE_ERROR";
      break;
    }
    ReportBegin("sel ");
    ReportDecimal(boot);
    ReportText(" ");
    for (uint32_t i = 0; i < IPMI_SEL_RECORD_SIZE; ++i) ReportHex(response[3 + i], 2);
    ReportEnd();
    const uint16_t next = static_cast<uint16_t>(response[1] | response[2] << 8);
    if (next == LAST_RECORD || next == record) {
      ++count;
      break;
    }
    record = next;
  }
  ReportBegin("sel-end ");
  ReportDecimal(boot);
  ReportText(" ");
  ReportDecimal(count);
  ReportText(" ");
  ReportText(outcome);
  ReportEnd();
}

}  // namespace image
