// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ppis/IpmiKcsTransport.h"

#include "Arch.h"

namespace ppis {
namespace {

using namespace KcsRegs;

// The IPMI transport PPI as the board's BMC driver publishes it.
constexpr EFI_GUID TRANSPORT_PPI_GUID = Guid("8122cebd-f4fd-4ea8-976c-f003addc4cb4");

constexpr uint8_t FLOATING_BUS = 0xFF;
constexpr uint32_t KCS_INTERFACE = 1;
// Request header bytes before the data: NetFn/LUN and the command. A response
// carries them back, then the completion code.
constexpr uint32_t HEADER_BYTES = 2;
constexpr uint32_t LONGEST_REQUEST = 64;

uint8_t Status() { return Arch::IoRead8(COMMAND_PORT); }

// Waits for the BMC to take the last write. A floating bus (no BMC) reads all ones,
// which shows IBF set for ever: that is caught first, without spending the wait.
EFI_STATUS WaitInputTaken() {
  for (uint32_t reads = 0; reads < KCS_WAIT_READS; ++reads) {
    const uint8_t status = Status();
    if (status == FLOATING_BUS) return EFI_NOT_FOUND;
    if ((status & STATUS_IBF) == 0) return EFI_SUCCESS;
  }
  return EFI_TIMEOUT;
}

EFI_STATUS WaitOutputReady() {
  for (uint32_t reads = 0; reads < KCS_WAIT_READS; ++reads) {
    if ((Status() & STATUS_OBF) != 0) return EFI_SUCCESS;
  }
  return EFI_TIMEOUT;
}

void ClearOutput() {
  if ((Status() & STATUS_OBF) != 0) (void)Arch::IoRead8(DATA_PORT);
}

// One write-phase step: the BMC has taken the byte and still expects more.
EFI_STATUS ExpectWriteState() {
  const EFI_STATUS status = WaitInputTaken();
  if (EFI_ERROR(status)) return status;
  if (State(Status()) != STATE_WRITE) return EFI_DEVICE_ERROR;
  ClearOutput();
  return EFI_SUCCESS;
}

EFI_STATUS WriteRequest(const uint8_t *message, uint32_t length) {
  EFI_STATUS status = WaitInputTaken();
  if (EFI_ERROR(status)) return status;
  ClearOutput();
  Arch::IoWrite8(COMMAND_PORT, CONTROL_WRITE_START);
  if (EFI_ERROR(status = ExpectWriteState())) return status;
  for (uint32_t i = 0; i + 1 < length; ++i) {
    Arch::IoWrite8(DATA_PORT, message[i]);
    if (EFI_ERROR(status = ExpectWriteState())) return status;
  }
  Arch::IoWrite8(COMMAND_PORT, CONTROL_WRITE_END);
  if (EFI_ERROR(status = ExpectWriteState())) return status;
  Arch::IoWrite8(DATA_PORT, message[length - 1]);
  return EFI_SUCCESS;
}

// Reads the response into `response` (room bytes); *length counts every byte the BMC
// sent, also those past the room.
EFI_STATUS ReadResponse(uint8_t *response, uint32_t room, uint32_t *length) {
  *length = 0;
  for (;;) {
    EFI_STATUS status = WaitInputTaken();
    if (EFI_ERROR(status)) return status;
    const uint8_t state = State(Status());
    if (state == STATE_IDLE) {
      // The BMC leaves a dummy byte after the last one.
      if (EFI_ERROR(status = WaitOutputReady())) return status;
      (void)Arch::IoRead8(DATA_PORT);
      return EFI_SUCCESS;
    }
    if (state != STATE_READ) return EFI_DEVICE_ERROR;
    if (EFI_ERROR(status = WaitOutputReady())) return status;
    const uint8_t byte = Arch::IoRead8(DATA_PORT);
    if (*length < room) response[*length] = byte;
    ++*length;
    Arch::IoWrite8(DATA_PORT, CONTROL_READ);
  }
}

// After a failed transfer the interface is put back to idle, so the next request
// starts clean.
void Abort() {
  if (EFI_ERROR(WaitInputTaken())) return;
  Arch::IoWrite8(COMMAND_PORT, CONTROL_GET_STATUS_ABORT);
  if (EFI_ERROR(WaitInputTaken())) return;
  ClearOutput();
}

EFI_STATUS EFIAPI SubmitCommand(const IPMI_TRANSPORT_PPI *, uint32_t netFunction, uint32_t lun, uint32_t command,
                                const uint8_t *requestData, uint32_t requestDataSize, uint8_t *responseData,
                                uint8_t *responseDataSize) {
  if (requestDataSize > LONGEST_REQUEST || (requestDataSize != 0 && requestData == nullptr) ||
      responseDataSize == nullptr || (*responseDataSize != 0 && responseData == nullptr))
    return EFI_INVALID_PARAMETER;
  uint8_t message[HEADER_BYTES + LONGEST_REQUEST];
  message[0] = static_cast<uint8_t>((netFunction & 0x3F) << 2 | (lun & 0x3));
  message[1] = static_cast<uint8_t>(command);
  for (uint32_t i = 0; i < requestDataSize; ++i) message[HEADER_BYTES + i] = requestData[i];

  EFI_STATUS status = WriteRequest(message, HEADER_BYTES + requestDataSize);
  uint8_t response[HEADER_BYTES + 255];
  uint32_t length = 0;
  if (!EFI_ERROR(status)) status = ReadResponse(response, sizeof response, &length);
  if (EFI_ERROR(status)) {
    if (status != EFI_NOT_FOUND) Abort();
    *responseDataSize = 0;
    return status;
  }
  // The response names the request it answers: NetFn + 1 (the response function),
  // the same LUN and command, then at least a completion code.
  if (length <= HEADER_BYTES || response[0] != static_cast<uint8_t>(message[0] + (1u << 2)) ||
      response[1] != message[1]) {
    *responseDataSize = 0;
    return EFI_DEVICE_ERROR;
  }
  const uint32_t data = length - HEADER_BYTES;
  const uint32_t copied = data < *responseDataSize ? data : *responseDataSize;
  for (uint32_t i = 0; i < copied; ++i) responseData[i] = response[HEADER_BYTES + i];
  *responseDataSize = static_cast<uint8_t>(copied);
  return copied < data ? EFI_BUFFER_TOO_SMALL : EFI_SUCCESS;
}

const EFI_PEI_PPI_DESCRIPTOR TRANSPORT_DESCRIPTOR = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    &TRANSPORT_PPI_GUID,
    const_cast<IPMI_TRANSPORT_PPI *>(&KCS_IPMI_TRANSPORT),
};

}  // namespace

const IPMI_TRANSPORT_PPI KCS_IPMI_TRANSPORT = {1, KCS_INTERFACE, SubmitCommand};

EFI_STATUS EFIAPI IpmiTransportEntryPoint(void *, const EFI_PEI_SERVICES **peiServices) {
  return (*peiServices)->InstallPpi(peiServices, &TRANSPORT_DESCRIPTOR);
}

}  // namespace ppis
