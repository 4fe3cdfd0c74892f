// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory error path's entries in the BMC's System Event Log: one IPMI system
// event record, sent with Add SEL Entry through the IPMI transport PPI.
#pragma once

#include <cstdint>

#include "Ipmi.h"

// The room the senders offer for the transport's response.
inline constexpr uint8_t SEL_RESPONSE_ROOM = 10;

// The memory error record's event data 3: the channel's position across both
// sockets in bits 7:4 (bit 3 for positions 16 to 23), the DIMM in bits 2:0 (7: none
// given).
uint8_t SelLocationCode(uint8_t socket, uint8_t channel, uint8_t dimm);

// Sends the memory error record (sensor type memory, sensor 8; event data 1 0xA1,
// 0xA0 for a correctable error (major 0x30); event data 2 0xCC for a training
// failure (major 0x0A), else 0; event data 3 the location code). One transport call,
// no retry; returns its status.
EFI_STATUS SelLogMemoryError(const IPMI_TRANSPORT_PPI *transport, uint8_t major, uint8_t socket, uint8_t channel,
                             uint8_t dimm);

// Sends the fixed channel-disable record (sensor type POST memory resize). One
// transport call, no retry; returns its status.
EFI_STATUS SelLogChannelDisable(const IPMI_TRANSPORT_PPI *transport);
