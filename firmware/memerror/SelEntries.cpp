// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "memerror/SelEntries.h"

#include "MemoryLocation.h"

namespace {

namespace SelByte {
constexpr uint32_t RecordType = 2;
constexpr uint32_t GeneratorId = 7;  // two bytes: system software ID 0
constexpr uint32_t FormatRevision = 9;
constexpr uint32_t SensorType = 10;
constexpr uint32_t SensorNumber = 11;
constexpr uint32_t EventType = 12;
constexpr uint32_t EventData1 = 13;
constexpr uint32_t EventData2 = 14;
constexpr uint32_t EventData3 = 15;
}  // namespace SelByte

constexpr uint8_t GENERATOR_SYSTEM_SOFTWARE = 0x01;
constexpr uint8_t EVENT_MESSAGE_REVISION = 0x04;
constexpr uint8_t SENSOR_TYPE_MEMORY = 0x0C;
constexpr uint8_t SENSOR_TYPE_POST_MEMORY_RESIZE = 0x0E;
constexpr uint8_t MEMORY_SENSOR_NUMBER = 0x08;
constexpr uint8_t SENSOR_SPECIFIC_ASSERTION = 0x6F;
// Event data 1: bits 7:6 and 5:4 = 10b (OEM codes in event data 2 and 3), bits 3:0
// the memory sensor offset, 0 correctable, 1 uncorrectable.
constexpr uint8_t EVENT_DATA1_UNCORRECTABLE = 0xA1;
constexpr uint8_t EVENT_DATA1_CORRECTABLE = 0xA0;
constexpr uint8_t EVENT_DATA2_TRAINING = 0xCC;
constexpr uint8_t UNSPECIFIED = 0xFF;
constexpr uint8_t MAJOR_CORRECTABLE = 0x30;
constexpr uint8_t MAJOR_TRAINING = 0x0A;
constexpr uint8_t DIMM_NOT_GIVEN_CODE = 7;

void FillHeader(uint8_t (&record)[IPMI_SEL_RECORD_SIZE]) {
  for (uint8_t &b : record) b = 0;
  record[SelByte::RecordType] = IPMI_SEL_SYSTEM_EVENT_RECORD;
  record[SelByte::GeneratorId] = GENERATOR_SYSTEM_SOFTWARE;
  record[SelByte::FormatRevision] = EVENT_MESSAGE_REVISION;
  record[SelByte::EventType] = SENSOR_SPECIFIC_ASSERTION;
}

EFI_STATUS Send(const IPMI_TRANSPORT_PPI *transport, const uint8_t (&record)[IPMI_SEL_RECORD_SIZE]) {
  if (transport == nullptr) return EFI_INVALID_PARAMETER;
  uint8_t response[15];
  uint8_t responseSize = SEL_RESPONSE_ROOM;
  return transport->IpmiSubmitCommand(transport, IPMI_NETFN_STORAGE, 0, IPMI_CMD_ADD_SEL_ENTRY, record,
                                      IPMI_SEL_RECORD_SIZE, response, &responseSize);
}

}  // namespace

uint8_t SelLocationCode(uint8_t socket, uint8_t channel, uint8_t dimm) {
  const auto n = static_cast<uint8_t>(socket * MEMORY_CHANNELS_PER_SOCKET + channel);
  uint8_t high = 0;
  if (n <= 15) {
    high = static_cast<uint8_t>(n * 16);
  } else if (n <= 23) {
    high = static_cast<uint8_t>((n - 16) * 16 + 0x08);
  }
  const uint8_t low = dimm == MEMORY_LOCATION_NOT_GIVEN ? DIMM_NOT_GIVEN_CODE : dimm;
  return static_cast<uint8_t>(high | low);
}

EFI_STATUS SelLogMemoryError(const IPMI_TRANSPORT_PPI *transport, uint8_t major, uint8_t socket, uint8_t channel,
                             uint8_t dimm) {
  uint8_t record[IPMI_SEL_RECORD_SIZE];
  FillHeader(record);
  record[SelByte::SensorType] = SENSOR_TYPE_MEMORY;
  record[SelByte::SensorNumber] = MEMORY_SENSOR_NUMBER;
  record[SelByte::EventData1] = major == MAJOR_CORRECTABLE ? EVENT_DATA1_CORRECTABLE : EVENT_DATA1_UNCORRECTABLE;
  record[SelByte::EventData2] = major == MAJOR_TRAINING ? EVENT_DATA2_TRAINING : 0;
  record[SelByte::EventData3] = SelLocationCode(socket, channel, dimm);
  return Send(transport, record);
}

EFI_STATUS SelLogChannelDisable(const IPMI_TRANSPORT_PPI *transport) {
  uint8_t record[IPMI_SEL_RECORD_SIZE];
  FillHeader(record);
  record[SelByte::SensorType] = SENSOR_TYPE_POST_MEMORY_RESIZE;
  record[SelByte::SensorNumber] = 0;
  record[SelByte::EventData1] = UNSPECIFIED;
  record[SelByte::EventData2] = UNSPECIFIED;
  record[SelByte::EventData3] = UNSPECIFIED;
  return Send(transport, record);
}
