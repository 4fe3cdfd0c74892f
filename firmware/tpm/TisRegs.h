// SPDX-License-Identifier: BSD-2-Clause-Patent
// TCG PC Client TPM interface registers (TIS 1.3 and the PTP FIFO interface) of
// locality 0, and the TPM command and response header this module exchanges.
#pragma once

#include <cstdint>

namespace TisReg {
inline constexpr uint32_t LOCALITY0_BASE = 0xFED40000;
inline constexpr uint32_t ACCESS = LOCALITY0_BASE + 0x00;            // TPM_ACCESS_0, 8 bits
inline constexpr uint32_t INTF_CAPABILITY = LOCALITY0_BASE + 0x14;   // TPM_INTF_CAPABILITY_0, 32 bits
inline constexpr uint32_t STS = LOCALITY0_BASE + 0x18;               // TPM_STS_0, low byte
inline constexpr uint32_t BURST_COUNT_LOW = LOCALITY0_BASE + 0x19;   // TPM_STS_0 bits 15:8
inline constexpr uint32_t BURST_COUNT_HIGH = LOCALITY0_BASE + 0x1A;  // TPM_STS_0 bits 23:16
inline constexpr uint32_t DATA_FIFO = LOCALITY0_BASE + 0x24;         // TPM_DATA_FIFO_0, 8 bits
inline constexpr uint32_t INTERFACE_ID = LOCALITY0_BASE + 0x30;      // TPM_INTERFACE_ID_0, 32 bits
}  // namespace TisReg

// TPM_ACCESS_0 of a locality that no TPM decodes: the bus floats.
inline constexpr uint8_t TIS_ACCESS_NO_TPM = 0xFF;

// TPM_STS_0 low byte.
inline constexpr uint8_t TIS_STS_VALID = 1u << 7;
inline constexpr uint8_t TIS_STS_COMMAND_READY = 1u << 6;
inline constexpr uint8_t TIS_STS_GO = 1u << 5;
inline constexpr uint8_t TIS_STS_DATA_AVAIL = 1u << 4;
inline constexpr uint8_t TIS_STS_EXPECT = 1u << 3;

// TPM_INTF_CAPABILITY_0 bits 30:28: interface version; 3 is the PTP FIFO interface.
inline constexpr uint32_t TIS_CAP_VERSION_SHIFT = 28;
inline constexpr uint32_t TIS_CAP_VERSION_MASK = 0x7;
inline constexpr uint32_t TIS_CAP_VERSION_PTP_FIFO = 3;

// TPM_INTERFACE_ID_0 (PTP). A TIS 1.3 part has no such register and reads 0xF in
// the type field.
inline constexpr uint32_t TIS_ID_TYPE_MASK = 0xF;    // bits 3:0, InterfaceType
inline constexpr uint32_t TIS_ID_VERSION_SHIFT = 4;  // bits 7:4, InterfaceVersion
inline constexpr uint32_t TIS_ID_VERSION_MASK = 0xF;
inline constexpr uint32_t TIS_ID_TYPE_AND_VERSION_MASK = 0xFF;
inline constexpr uint32_t TIS_ID_TYPE_CRB = 1;
inline constexpr uint32_t TIS_ID_VERSION_CRB = 1;
inline constexpr uint32_t TIS_ID_TYPE_TIS = 0xF;
inline constexpr uint32_t TIS_ID_CAP_FIFO = 1u << 13;
inline constexpr uint32_t TIS_ID_CAP_CRB = 1u << 14;

// What TisDetectInterface reports.
inline constexpr uint32_t TIS_INTERFACE_TIS = 0;
inline constexpr uint32_t TIS_INTERFACE_FIFO = 1;
inline constexpr uint32_t TIS_INTERFACE_CRB = 2;
inline constexpr uint32_t TIS_INTERFACE_NONE = 3;

// Waits, in microseconds. The TIS gives the TPM up to TIMEOUT_B (2 s) to become
// ready or to finish a short command, and TIMEOUT_D (750 ms) to make FIFO room or
// settle stsValid; one poll step is 30 us.
inline constexpr uint32_t TIS_POLL_STEP_US = 30;
inline constexpr uint32_t TIS_TIMEOUT_READY_US = 2000000;
inline constexpr uint32_t TIS_TIMEOUT_ACCEPT_US = 750000;
inline constexpr uint32_t TIS_TIMEOUT_RESPONSE_US = 2000000;
inline constexpr uint32_t TIS_TIMEOUT_BURST_US = 750000;

// Every TPM response starts with tag (2), size (4) and response code (4), big-endian.
inline constexpr uint32_t TPM_HEADER_SIZE = 10;
inline constexpr uint32_t TPM_HEADER_TAG = 0;
inline constexpr uint32_t TPM_HEADER_SIZE_FIELD = 2;
inline constexpr uint32_t TPM_HEADER_CODE = 6;

// TPM 1.2 response tags: no authorisation, one or two authorisation sessions.
inline constexpr uint16_t TPM_TAG_RSP_COMMAND = 0x00C4;
inline constexpr uint16_t TPM_TAG_RSP_AUTH1_COMMAND = 0x00C5;
inline constexpr uint16_t TPM_TAG_RSP_AUTH2_COMMAND = 0x00C6;
