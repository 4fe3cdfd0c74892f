// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tpm/TisTransport.h"

#include "Arch.h"
#include "ArchTscWait.h"
#include "tpm/TisRegs.h"

namespace {

constexpr uint32_t MSR_PLATFORM_INFO = 0xCE;
constexpr uint32_t MAX_NON_TURBO_RATIO_SHIFT = 8;
constexpr uint64_t MAX_NON_TURBO_RATIO_MASK = 0xFF;
constexpr uint64_t RATIO_STEP_HZ = 100000000;  // the ratio counts 100 MHz steps
constexpr uint64_t MICROSECONDS_PER_SECOND = 1000000;
// TSC ticks in one poll step per unit of the ratio: 100 MHz x 30 us = 3000. Worked
// out here, so the firmware carries no 64-bit division.
constexpr uint64_t POLL_STEP_TICKS_PER_RATIO = RATIO_STEP_HZ * TIS_POLL_STEP_US / MICROSECONDS_PER_SECOND;
static_assert(POLL_STEP_TICKS_PER_RATIO * MICROSECONDS_PER_SECOND == RATIO_STEP_HZ * TIS_POLL_STEP_US);

// The only command this transport carries: TPM_SaveState.
constexpr uint32_t COMMAND_SIZE = 10;

uint32_t ReadBigEndian32(const uint8_t *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t ReadBigEndian16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

bool IsTpm12ResponseTag(uint16_t tag) {
  return tag == TPM_TAG_RSP_COMMAND || tag == TPM_TAG_RSP_AUTH1_COMMAND || tag == TPM_TAG_RSP_AUTH2_COMMAND;
}

// Reads FIFO bytes into response[*have .. want), a burst at a time. `burst` carries
// what is left of the current burst between calls, so the bytes the TPM announced
// are taken before the burst count is read again.
EFI_STATUS ReadResponseBytes(uint8_t *response, uint32_t *have, uint32_t want, uint16_t *burst) {
  while (*have < want) {
    if (*burst == 0 && EFI_ERROR(TisReadBurstCount(burst))) return EFI_DEVICE_ERROR;
    while (*burst > 0 && *have < want) {
      response[(*have)++] = Arch::MmioRead8(TisReg::DATA_FIFO);
      --*burst;
    }
  }
  return EFI_SUCCESS;
}

// The exchange proper, once the TPM reported commandReady: the command out in
// bursts, tpmGo, the response in.
EFI_STATUS ExchangeWithReadyTpm(const uint8_t *command, uint8_t *response, uint32_t *responseSize) {
  for (uint32_t sent = 0; sent < COMMAND_SIZE;) {
    uint16_t burst = 0;
    if (EFI_ERROR(TisReadBurstCount(&burst))) return EFI_DEVICE_ERROR;
    for (; burst > 0 && sent < COMMAND_SIZE; --burst) Arch::MmioWrite8(TisReg::DATA_FIFO, command[sent++]);
  }
  // stsValid with expect clear: the TPM took the whole command and wants no more.
  if (EFI_ERROR(TisWaitStatus(TisReg::STS, TIS_STS_VALID, TIS_STS_EXPECT, TIS_TIMEOUT_ACCEPT_US)))
    return EFI_BUFFER_TOO_SMALL;
  Arch::MmioWrite8(TisReg::STS, TIS_STS_GO);
  if (EFI_ERROR(TisWaitStatus(TisReg::STS, TIS_STS_VALID | TIS_STS_DATA_AVAIL, 0, TIS_TIMEOUT_RESPONSE_US)))
    return EFI_DEVICE_ERROR;

  uint32_t have = 0;
  uint16_t burst = 0;
  if (EFI_ERROR(ReadResponseBytes(response, &have, TPM_HEADER_SIZE, &burst))) return EFI_DEVICE_ERROR;
  if (!IsTpm12ResponseTag(ReadBigEndian16(response + TPM_HEADER_TAG))) return EFI_UNSUPPORTED;
  const uint32_t size = ReadBigEndian32(response + TPM_HEADER_SIZE_FIELD);
  // A size below the header's own is no answer: its code says nothing.
  if (size < TPM_HEADER_SIZE) return EFI_DEVICE_ERROR;
  if (size > *responseSize) return EFI_BUFFER_TOO_SMALL;
  *responseSize = size;
  return ReadResponseBytes(response, &have, size, &burst);
}

}  // namespace

void DelayMicroseconds30() {
  const uint64_t ratio = (Arch::ReadMsr(MSR_PLATFORM_INFO) >> MAX_NON_TURBO_RATIO_SHIFT) & MAX_NON_TURBO_RATIO_MASK;
  const uint64_t ticks = ratio * POLL_STEP_TICKS_PER_RATIO;
  ArchTscWait::PauseUntilTscAbove(Arch::ReadTsc() + ticks);
}

uint32_t TisDetectInterface() {
  if (Arch::MmioRead8(TisReg::ACCESS) == TIS_ACCESS_NO_TPM) return TIS_INTERFACE_NONE;
  const uint32_t id = Arch::MmioRead32(TisReg::INTERFACE_ID);
  const uint32_t cap = Arch::MmioRead32(TisReg::INTF_CAPABILITY);
  const uint32_t type = id & TIS_ID_TYPE_MASK;
  const uint32_t version = (id >> TIS_ID_VERSION_SHIFT) & TIS_ID_VERSION_MASK;
  if (type == TIS_ID_TYPE_CRB && version == TIS_ID_VERSION_CRB && (id & TIS_ID_CAP_CRB) != 0) return TIS_INTERFACE_CRB;
  if ((id & TIS_ID_TYPE_AND_VERSION_MASK) == 0 && (id & TIS_ID_CAP_FIFO) != 0 &&
      ((cap >> TIS_CAP_VERSION_SHIFT) & TIS_CAP_VERSION_MASK) == TIS_CAP_VERSION_PTP_FIFO)
    return TIS_INTERFACE_FIFO;
  if (type == TIS_ID_TYPE_TIS) return TIS_INTERFACE_TIS;
  return TIS_INTERFACE_NONE;
}

EFI_STATUS TisWaitStatus(uint32_t reg, uint8_t set, uint8_t clear, uint32_t timeout) {
  if (timeout == 0) return EFI_TIMEOUT;
  for (uint32_t elapsed = 0; elapsed < timeout; elapsed += TIS_POLL_STEP_US) {
    const uint8_t v = Arch::MmioRead8(reg);
    if ((v & set) == set && (v & clear) == 0) return EFI_SUCCESS;
    DelayMicroseconds30();
  }
  return EFI_TIMEOUT;
}

EFI_STATUS TisReadBurstCount(uint16_t *count) {
  if (count == nullptr) return EFI_INVALID_PARAMETER;
  for (uint32_t elapsed = 0; elapsed < TIS_TIMEOUT_BURST_US; elapsed += TIS_POLL_STEP_US) {
    // Two byte reads, low first: the count is not promised to be stable across a
    // wider access on every TIS part.
    const uint8_t low = Arch::MmioRead8(TisReg::BURST_COUNT_LOW);
    const uint8_t high = Arch::MmioRead8(TisReg::BURST_COUNT_HIGH);
    *count = static_cast<uint16_t>(low | (high << 8));
    if (*count != 0) return EFI_SUCCESS;
    DelayMicroseconds30();
  }
  return EFI_TIMEOUT;
}

EFI_STATUS TisExecute(const uint8_t *command, uint8_t *response, uint32_t *responseSize) {
  Arch::MmioWrite8(TisReg::STS, TIS_STS_COMMAND_READY);
  if (EFI_ERROR(TisWaitStatus(TisReg::STS, TIS_STS_COMMAND_READY, 0, TIS_TIMEOUT_READY_US))) return EFI_DEVICE_ERROR;
  const EFI_STATUS status = ExchangeWithReadyTpm(command, response, responseSize);
  // Whatever happened, the TPM must not be left half way through an exchange: the
  // next driver to talk to it (the OS's, after the reset is cancelled) expects it
  // ready for a command.
  Arch::MmioWrite8(TisReg::STS, TIS_STS_COMMAND_READY);
  return status;
}
