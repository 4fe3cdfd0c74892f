// A memory location as the memory-init core reports it: socket, channel (0 to 7
// within the socket) and DIMM (0 or 1), each a byte.
#pragma once

#include <cstdint>

// The core's value for a part of the location it does not give.
inline constexpr uint8_t MEMORY_LOCATION_NOT_GIVEN = 0xFF;
