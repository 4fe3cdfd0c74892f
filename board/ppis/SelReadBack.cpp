// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ppis/SelReadBack.h"

#include "ppis/IpmiKcsTransport.h"

namespace ppis {
namespace {

constexpr uint16_t FIRST_RECORD = 0x0000;
constexpr uint16_t LAST_RECORD = 0xFFFF;
constexpr uint8_t READ_WHOLE_RECORD = 0xFF;
// Completion code, next record ID (2), then the record.
constexpr uint8_t RESPONSE_BYTES = 3 + IPMI_SEL_RECORD_SIZE;
constexpr uint8_t IPMI_CC_REQUESTED_ENTRY_NOT_PRESENT = 0xCB;

}  // namespace

EFI_STATUS ReadSelBack(SelRecordSink sink, void *context, uint32_t *count) {
  const IPMI_TRANSPORT_PPI &kcs = KCS_IPMI_TRANSPORT;
  uint16_t record = FIRST_RECORD;
  *count = 0;
  while (*count < SEL_READ_LIMIT) {
    // Reservation 0: a whole-record read needs none.
    const uint8_t request[6] = {
        0, 0, static_cast<uint8_t>(record), static_cast<uint8_t>(record >> 8), 0, READ_WHOLE_RECORD};
    uint8_t response[RESPONSE_BYTES] = {};
    uint8_t size = sizeof(response);
    const EFI_STATUS status = kcs.IpmiSubmitCommand(&kcs, IPMI_NETFN_STORAGE, 0, IPMI_CMD_GET_SEL_ENTRY, request,
                                                    sizeof(request), response, &size);
    if (EFI_ERROR(status)) return status;
    // An empty log answers the first read with "not present".
    if (size >= 1 && response[0] == IPMI_CC_REQUESTED_ENTRY_NOT_PRESENT) return EFI_SUCCESS;
    if (size != RESPONSE_BYTES || response[0] != IPMI_CC_SUCCESS) return EFI_DEVICE_ERROR;
    uint8_t bytes[IPMI_SEL_RECORD_SIZE];
    for (uint32_t i = 0; i < IPMI_SEL_RECORD_SIZE; ++i) bytes[i] = response[3 + i];
    sink(context, bytes);
    ++*count;
    const uint16_t next = static_cast<uint16_t>(response[1] | response[2] << 8);
    if (next == LAST_RECORD || next == record) return EFI_SUCCESS;
    record = next;
  }
  return EFI_SUCCESS;
}

}  // namespace ppis
