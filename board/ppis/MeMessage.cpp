// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ppis/MeMessage.h"

#include "Arch.h"
#include "ppis/MeMailboxRegs.h"

namespace ppis {
namespace {

using namespace MeMailboxRegs;

// The ME modules' two PPIs.
constexpr EFI_GUID MESSAGE_PPI_GUID = Guid("2120e294-5394-4dff-8f5b-424b66bfc483");
constexpr EFI_GUID LOCATION_PPI_GUID = Guid("6c7d2e2c-c2b9-4c87-bfcc-a0bee677c154");

uint32_t Read(uint32_t reg) { return Arch::MmioRead32(BASE + reg); }
void Write(uint32_t reg, uint32_t value) { Arch::MmioWrite32(BASE + reg, value); }

// The one host client this module serves and the way it is addressed: the client id,
// then four words that select the ME's message interface (0, 3, 0, 7), and two
// reserved words that must be 0. A call with anything else is not this client's,
// and this module refuses it.
constexpr uint32_t HOST_CLIENT = 0xDEFA001D;
constexpr uint32_t ADDRESS_WORDS[4] = {0, 3, 0, 7};

EFI_STATUS EFIAPI SendReceive(const ME_MESSAGE_PPI *This, uint32_t client, uint32_t a3, uint32_t a4, uint32_t a5,
                              uint32_t a6, const void *request, uint32_t requestLength, void *response,
                              uint32_t *responseLength, uint32_t reserved11, uint32_t reserved12) {
  if (This != &MAILBOX_ME_MESSAGE || client != HOST_CLIENT || a3 != ADDRESS_WORDS[0] || a4 != ADDRESS_WORDS[1] ||
      a5 != ADDRESS_WORDS[2] || a6 != ADDRESS_WORDS[3] || reserved11 != 0 || reserved12 != 0)
    return EFI_INVALID_PARAMETER;
  if (request == nullptr || requestLength == 0 || requestLength > LONGEST_MESSAGE || requestLength % 4 != 0 ||
      responseLength == nullptr || (*responseLength != 0 && response == nullptr))
    return EFI_INVALID_PARAMETER;
  const auto *words = static_cast<const uint8_t *>(request);
  for (uint32_t i = 0; i < requestLength; i += 4) {
    Write(REQUEST, uint32_t{words[i]} | uint32_t{words[i + 1]} << 8 | uint32_t{words[i + 2]} << 16 |
                       uint32_t{words[i + 3]} << 24);
  }
  Write(CONTROL, CONTROL_SEND);

  uint32_t length = 0;
  for (uint32_t reads = 0; reads < ANSWER_WAIT_READS && length == 0; ++reads) length = Read(RESPONSE_LENGTH);
  if (length == 0 || length == 0xFFFFFFFFu) return EFI_TIMEOUT;
  if (length > LONGEST_MESSAGE) return EFI_DEVICE_ERROR;
  auto *out = static_cast<uint8_t *>(response);
  for (uint32_t i = 0; i < length; i += 4) {
    const uint32_t word = Read(RESPONSE);
    for (uint32_t b = 0; b < 4 && i + b < *responseLength; ++b) out[i + b] = static_cast<uint8_t>(word >> (8 * b));
  }
  // The caller sees how much the ME sent, also past its buffer.
  *responseLength = length;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FixedLocation(const ME_LOCATION_PPI *, uint32_t *segment, uint32_t *bus, uint32_t *device, void *) {
  if (segment != nullptr) *segment = 0;
  if (bus != nullptr) *bus = 0;
  if (device != nullptr) *device = 22;
  return EFI_SUCCESS;
}

const EFI_PEI_PPI_DESCRIPTOR MESSAGE_DESCRIPTOR = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                                   &MESSAGE_PPI_GUID,
                                                   const_cast<ME_MESSAGE_PPI *>(&MAILBOX_ME_MESSAGE)};
const EFI_PEI_PPI_DESCRIPTOR LOCATION_DESCRIPTOR = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                                    &LOCATION_PPI_GUID,
                                                    const_cast<ME_LOCATION_PPI *>(&FIXED_ME_LOCATION)};

}  // namespace

const ME_MESSAGE_PPI MAILBOX_ME_MESSAGE = {SendReceive};
const ME_LOCATION_PPI FIXED_ME_LOCATION = {{}, FixedLocation};

EFI_STATUS EFIAPI MeMessageEntryPoint(void *, const EFI_PEI_SERVICES **peiServices) {
  return (*peiServices)->InstallPpi(peiServices, &MESSAGE_DESCRIPTOR);
}

EFI_STATUS EFIAPI MeLocationEntryPoint(void *, const EFI_PEI_SERVICES **peiServices) {
  return (*peiServices)->InstallPpi(peiServices, &LOCATION_DESCRIPTOR);
}

}  // namespace ppis
