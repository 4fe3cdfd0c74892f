// SPDX-License-Identifier: BSD-2-Clause-Patent
// A memory location as the memory-init core reports it: socket, channel (0 to 7
// within the socket) and DIMM (0 or 1), each a byte.
#pragma once

#include <cstdint>

// The core's value for a part of the location it does not give.
inline constexpr uint8_t MEMORY_LOCATION_NOT_GIVEN = 0xFF;

// The board's memory: two sockets of eight channels, two DIMM slots each.
inline constexpr uint8_t MEMORY_SOCKETS = 2;
inline constexpr uint8_t MEMORY_CHANNELS_PER_SOCKET = 8;
inline constexpr uint8_t MEMORY_DIMMS_PER_CHANNEL = 2;
