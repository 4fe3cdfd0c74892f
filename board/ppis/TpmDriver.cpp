// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ppis/TpmDriver.h"
#include "pei/BoardPcdDatabase.h"

#include "Arch.h"
#include "ArchDelay.h"
#include "BaseMemory.h"
#include "PiPpis.h"

namespace ppis {
namespace {

// TPM registers of locality 0, as TCG's PC Client Platform TPM Profile lays them out.
constexpr uint32_t TPM_BASE = 0xFED40000;
constexpr uint32_t REG_ACCESS = TPM_BASE + 0x00;
constexpr uint32_t REG_STS = TPM_BASE + 0x18;
constexpr uint32_t REG_BURST_COUNT = TPM_BASE + 0x19;  // 16 bits, unaligned: read as two bytes
constexpr uint32_t REG_FIFO = TPM_BASE + 0x24;
constexpr uint32_t REG_INTERFACE_ID = TPM_BASE + 0x30;

constexpr uint8_t ACCESS_ACTIVE = 0x20, ACCESS_REQUEST_USE = 0x02, ACCESS_VALID = 0x80;
constexpr uint8_t STS_VALID = 0x80, STS_READY = 0x40, STS_GO = 0x20, STS_AVAIL = 0x10, STS_EXPECT = 0x08;
constexpr uint32_t INTERFACE_TYPE_MASK = 0xF, INTERFACE_TYPE_CRB = 1;

// The PTP's time-outs: A (750 ms) for locality and FIFO room, B (2 s) for ready,
// and the longest of the start-up commands' durations for a response.
constexpr uint32_t TIMEOUT_A_US = 750000;
constexpr uint32_t TIMEOUT_B_US = 2000000;
constexpr uint32_t RESPONSE_TIMEOUT_US = 2000000;
constexpr uint32_t POLL_US = 10;

constexpr uint32_t HEADER = 10;

// What this driver publishes: its ready PPI, and the device interface record (a GUID
// HOB: the driver's own GUID at 0, its submit function at 0x10).
constexpr EFI_GUID READY_PPI_GUID = Guid("e9db0d58-d48d-47f6-9c6e-6f40e86c7b41");
constexpr EFI_GUID DEVICE_INTERFACE_HOB = Guid("349cf818-c0ba-4c43-929a-c8a1b1b3d255");
constexpr uint32_t DEVICE_INTERFACE_PROVIDER = 0x00;
constexpr uint32_t DEVICE_INTERFACE_SUBMIT = 0x10;
constexpr uint16_t DEVICE_INTERFACE_SIZE = DEVICE_INTERFACE_SUBMIT + 4;

const TPM_READY_PPI TpmReadyPpi = {1};
const EFI_PEI_PPI_DESCRIPTOR TpmReadyDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    &READY_PPI_GUID,
    const_cast<TPM_READY_PPI *>(&TpmReadyPpi),
};
// This driver's own name, placed at the start of its device interface record.
constexpr EFI_GUID TPM_DRIVER_GUID = Guid("5a7c3d1e-92b4-4f60-8e1d-7b3a2c9f0d64");

const EFI_PEI_SERVICES **Services() {
  const auto *slot = static_cast<const uint32_t *>(Arch::AddressToPointer(Arch::ReadIdtr().Base - 4));
  return static_cast<const EFI_PEI_SERVICES **>(Arch::AddressToPointer(*slot));
}

// `reg` every POLL_US until the bits of `set` read 1 and those of `clear` 0: a read at
// the start and one after each POLL_US of `timeoutUs`. Between its changes the value is
// polled as it stands (0x100, which no byte reads, for the first read).
bool WaitRegister(uint32_t reg, uint8_t set, uint8_t clear, uint32_t timeoutUs) {
  uint32_t v = 0x100, polls = timeoutUs / POLL_US + 1;
  while (ArchDelay::MmioPollWhile(reg, 1, v, POLL_US, &v, &polls)) {
    if ((v & set) == set && (v & clear) == 0) return true;
    if (polls == 0) return false;
    ArchDelay::MicroSecondDelay(POLL_US);
  }
  return false;
}

// The burst count's two bytes, low first, every POLL_US until it is not 0: a read at
// the start and one after each POLL_US of time-out A.
bool WaitBurst(uint16_t *burst) {
  uint32_t count = 0, polls = TIMEOUT_A_US / POLL_US + 1;
  const bool got = ArchDelay::MmioPollWhile(REG_BURST_COUNT, 2, 0, POLL_US, &count, &polls);
  *burst = static_cast<uint16_t>(count);
  return got;
}

EFI_STATUS ReadFifo(uint8_t *out, uint32_t count) {
  for (uint32_t got = 0; got < count;) {
    uint16_t burst = 0;
    if (!WaitBurst(&burst)) return EFI_TIMEOUT;
    for (; burst > 0 && got < count; --burst) out[got++] = Arch::MmioRead8(REG_FIFO);
  }
  return EFI_SUCCESS;
}

EFI_STATUS Exchange(uint32_t inputSize, const uint8_t *input, uint32_t *outputSize, uint8_t *output) {
  for (uint32_t sent = 0; sent < inputSize;) {
    uint16_t burst = 0;
    if (!WaitBurst(&burst)) return EFI_TIMEOUT;
    for (; burst > 0 && sent < inputSize; --burst) Arch::MmioWrite8(REG_FIFO, input[sent++]);
  }
  if (!WaitRegister(REG_STS, STS_VALID, STS_EXPECT, TIMEOUT_A_US)) return EFI_DEVICE_ERROR;
  Arch::MmioWrite8(REG_STS, STS_GO);
  if (!WaitRegister(REG_STS, STS_VALID | STS_AVAIL, 0, RESPONSE_TIMEOUT_US)) return EFI_TIMEOUT;
  if (*outputSize < HEADER) return EFI_BUFFER_TOO_SMALL;
  EFI_STATUS status = ReadFifo(output, HEADER);
  if (EFI_ERROR(status)) return status;
  const uint32_t size =
      (uint32_t{output[2]} << 24) | (uint32_t{output[3]} << 16) | (uint32_t{output[4]} << 8) | output[5];
  if (size < HEADER) return EFI_DEVICE_ERROR;
  if (size > *outputSize) return EFI_BUFFER_TOO_SMALL;
  status = ReadFifo(output + HEADER, size - HEADER);
  if (EFI_ERROR(status)) return status;
  *outputSize = size;
  return EFI_SUCCESS;
}

bool TpmFamilyIs(const EFI_GUID &family) {
  const EFI_PEI_SERVICES **ps = Services();
  void *ppi = nullptr;
  if (EFI_ERROR((*ps)->LocatePpi(ps, &PI_PCD_PPI_GUID, 0, nullptr, &ppi))) return false;
  const void *named =
      static_cast<const EFI_PEI_PCD_PPI *>(ppi)->GetPtr(&board_pcd::TPM_TOKEN_SPACE, board_pcd::TPM_INSTANCE);
  if (named == nullptr) return false;
  EFI_GUID g;
  CopyMem(&g, named, sizeof g);
  return GuidEqual(g, family);
}

}  // namespace

EFI_STATUS EFIAPI Tpm2Submit(uint32_t InputSize, const uint8_t *Input, uint32_t *OutputSize, uint8_t *Output) {
  if (Input == nullptr || Output == nullptr || OutputSize == nullptr || InputSize < HEADER)
    return EFI_INVALID_PARAMETER;
  if (Arch::MmioRead8(REG_ACCESS) == 0xFF) return EFI_DEVICE_ERROR;
  if ((Arch::MmioRead32(REG_INTERFACE_ID) & INTERFACE_TYPE_MASK) == INTERFACE_TYPE_CRB) return EFI_UNSUPPORTED;
  if ((Arch::MmioRead8(REG_ACCESS) & ACCESS_ACTIVE) == 0) {
    Arch::MmioWrite8(REG_ACCESS, ACCESS_REQUEST_USE);
    if (!WaitRegister(REG_ACCESS, ACCESS_VALID | ACCESS_ACTIVE, 0, TIMEOUT_A_US)) return EFI_TIMEOUT;
  }
  Arch::MmioWrite8(REG_STS, STS_READY);
  if (!WaitRegister(REG_STS, STS_READY, 0, TIMEOUT_B_US)) return EFI_TIMEOUT;
  const EFI_STATUS status = Exchange(InputSize, Input, OutputSize, Output);
  Arch::MmioWrite8(REG_STS, STS_READY);
  return status;
}

EFI_STATUS EFIAPI TpmDriverEntryPoint(void *, const EFI_PEI_SERVICES **) {
  const bool tpm12 = TpmFamilyIs(board_pcd::TPM_INSTANCE_TPM12);
  const bool tpm20 = !tpm12 && TpmFamilyIs(board_pcd::TPM_INSTANCE_TPM20);
  if (!tpm12 && !tpm20) return EFI_NOT_FOUND;

  const EFI_PEI_SERVICES **ps = Services();
  EFI_BOOT_MODE mode = BOOT_WITH_FULL_CONFIGURATION;
  (*ps)->GetBootMode(ps, &mode);
  const bool resume = mode == BOOT_ON_S3_RESUME;

  // TPM_Startup(ST_CLEAR / ST_STATE) or TPM2_Startup(SU_CLEAR / SU_STATE).
  uint8_t command[12] = {0x00, 0xC1, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x99, 0x00, 0x01};
  uint32_t alreadyStarted = 0x26;  // TPM_INVALID_POSTINIT
  if (resume) command[11] = 0x02;
  if (tpm20) {
    const uint8_t startup2[12] = {0x80, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x01, 0x44, 0x00, 0x00};
    CopyMem(command, startup2, sizeof command);
    if (resume) command[11] = 0x01;
    alreadyStarted = 0x100;  // TPM_RC_INITIALIZE

    void *hob = nullptr;
    const auto length = static_cast<uint16_t>(sizeof(EFI_HOB_GUID_TYPE) + DEVICE_INTERFACE_SIZE);
    EFI_STATUS status = (*ps)->CreateHob(ps, EFI_HOB_TYPE_GUID_EXTENSION, length, &hob);
    if (EFI_ERROR(status)) return status;
    static_cast<EFI_HOB_GUID_TYPE *>(hob)->Name = DEVICE_INTERFACE_HOB;
    auto *data = static_cast<uint8_t *>(GuidHobData(static_cast<EFI_HOB_GUID_TYPE *>(hob)));
    CopyMem(data + DEVICE_INTERFACE_PROVIDER, &TPM_DRIVER_GUID, sizeof TPM_DRIVER_GUID);
    const TPM2_SUBMIT_COMMAND submit = Tpm2Submit;
    CopyMem(data + DEVICE_INTERFACE_SUBMIT, &submit, sizeof submit);
  }

  uint8_t response[HEADER];
  uint32_t responseSize = sizeof response;
  const EFI_STATUS status = Tpm2Submit(sizeof command, command, &responseSize, response);
  if (EFI_ERROR(status)) return status;
  const uint32_t code =
      (uint32_t{response[6]} << 24) | (uint32_t{response[7]} << 16) | (uint32_t{response[8]} << 8) | response[9];
  if (code != 0 && code != alreadyStarted) return EFI_DEVICE_ERROR;
  return (*ps)->InstallPpi(ps, &TpmReadyDescriptor);
}

EFI_STATUS EFIAPI TpmOsSuspend() {
  const bool tpm12 = TpmFamilyIs(board_pcd::TPM_INSTANCE_TPM12);
  if (!tpm12 && !TpmFamilyIs(board_pcd::TPM_INSTANCE_TPM20)) return EFI_NOT_FOUND;
  // TPM_SaveState (tag, size 10, ordinal 0x98), or TPM2_Shutdown(TPM_SU_STATE).
  const uint8_t saveState[10] = {0x00, 0xC1, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x98};
  const uint8_t shutdownState[12] = {0x80, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x01, 0x45, 0x00, 0x01};
  uint8_t response[HEADER];
  uint32_t responseSize = sizeof response;
  const EFI_STATUS status = tpm12 ? Tpm2Submit(sizeof saveState, saveState, &responseSize, response)
                                  : Tpm2Submit(sizeof shutdownState, shutdownState, &responseSize, response);
  if (EFI_ERROR(status)) return status;
  const uint32_t code =
      (uint32_t{response[6]} << 24) | (uint32_t{response[7]} << 16) | (uint32_t{response[8]} << 8) | response[9];
  return code == 0 ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

}  // namespace ppis
