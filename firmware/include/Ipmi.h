// SPDX-License-Identifier: BSD-2-Clause-Patent
// IPMI as this board speaks it to its BMC: the message codes the firmware sends,
// the KCS system interface's registers and control codes (IPMI 2.0, section 9), and
// the IPMI transport PPI through which modules send a request.
#pragma once

#include "Guid.h"

inline constexpr EFI_GUID IPMI_TRANSPORT_PPI_GUID = Guid("8122cebd-f4fd-4ea8-976c-f003addc4cb4");

// ---- messages ------------------------------------------------------------------
inline constexpr uint8_t IPMI_NETFN_STORAGE = 0x0A;
inline constexpr uint8_t IPMI_CMD_ADD_SEL_ENTRY = 0x44;
inline constexpr uint8_t IPMI_CMD_GET_SEL_ENTRY = 0x43;
inline constexpr uint8_t IPMI_SEL_RECORD_SIZE = 16;
inline constexpr uint8_t IPMI_SEL_SYSTEM_EVENT_RECORD = 0x02;

inline constexpr uint8_t IPMI_CC_SUCCESS = 0x00;
inline constexpr uint8_t IPMI_CC_INVALID_COMMAND = 0xC1;
inline constexpr uint8_t IPMI_CC_REQUEST_LENGTH_INVALID = 0xC7;

// ---- KCS system interface -----------------------------------------------------
namespace KcsRegs {
inline constexpr uint16_t DATA_PORT = 0xCA2;     // data in (write) / data out (read)
inline constexpr uint16_t COMMAND_PORT = 0xCA3;  // command (write) / status (read)

inline constexpr uint8_t STATUS_OBF = 1u << 0;  // output buffer full: the BMC left a byte
inline constexpr uint8_t STATUS_IBF = 1u << 1;  // input buffer full: the BMC has not taken the last write
inline constexpr uint8_t STATUS_CD = 1u << 3;   // the last write went to the command register
inline constexpr uint8_t STATUS_STATE_SHIFT = 6;
inline constexpr uint8_t STATUS_STATE_MASK = 0x3u << STATUS_STATE_SHIFT;
inline constexpr uint8_t STATE_IDLE = 0;
inline constexpr uint8_t STATE_READ = 1;
inline constexpr uint8_t STATE_WRITE = 2;
inline constexpr uint8_t STATE_ERROR = 3;

inline constexpr uint8_t CONTROL_GET_STATUS_ABORT = 0x60;
inline constexpr uint8_t CONTROL_WRITE_START = 0x61;
inline constexpr uint8_t CONTROL_WRITE_END = 0x62;
inline constexpr uint8_t CONTROL_READ = 0x68;

constexpr uint8_t State(uint8_t status) {
  return static_cast<uint8_t>((status & STATUS_STATE_MASK) >> STATUS_STATE_SHIFT);
}
}  // namespace KcsRegs

// ---- IPMI transport PPI ---------------------------------------------------------
struct IPMI_TRANSPORT_PPI;

// Sends one request and collects the response. NetFunction, Lun and Command carry
// their value in the low byte. *ResponseDataSize holds the room of ResponseData on
// entry and the bytes written on return; the response starts with the completion
// code. Returns EFI_SUCCESS, EFI_BUFFER_TOO_SMALL (the response was cut to the room
// given), EFI_NOT_FOUND (no BMC answers), EFI_TIMEOUT or EFI_DEVICE_ERROR.
using IPMI_SUBMIT_COMMAND = EFI_STATUS(EFIAPI *)(const IPMI_TRANSPORT_PPI *This, uint32_t NetFunction, uint32_t Lun,
                                                 uint32_t Command, const uint8_t *RequestData, uint32_t RequestDataSize,
                                                 uint8_t *ResponseData, uint8_t *ResponseDataSize);

struct IPMI_TRANSPORT_PPI {
  uint32_t Revision;
  uint32_t InterfaceType;  // the transport's own: 1 for KCS
  IPMI_SUBMIT_COMMAND IpmiSubmitCommand;
};
static_assert(offsetof(IPMI_TRANSPORT_PPI, IpmiSubmitCommand) == 8);
