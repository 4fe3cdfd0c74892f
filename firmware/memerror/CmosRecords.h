// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory error records in CMOS 0x51..0x54 bit by bit: which byte holds a
// channel's two bits and which bits a failure sets. The indices themselves are in
// services/CmosMap.h with every other CMOS byte the module uses.
#pragma once

#include <cstdint>

#include "MemoryLocation.h"
#include "services/CmosMap.h"

// A memory location as the records store it: channel 0..7 within the socket, DIMM 0
// or 1, or MEMORY_LOCATION_NOT_GIVEN for a failure of the whole channel.
inline constexpr uint8_t CMOS_CHANNELS_PER_BYTE = 4;
inline constexpr uint8_t CMOS_BITS_PER_CHANNEL = 2;
inline constexpr uint8_t CMOS_BYTES_PER_SOCKET = 2;

// The BadDimmBits byte that holds a channel's bits.
constexpr uint8_t BadDimmBitsIndex(uint8_t socket, uint8_t channel) {
  return static_cast<uint8_t>(CmosIndex::BAD_DIMM_BITS_FIRST + socket * CMOS_BYTES_PER_SOCKET +
                              (channel >= CMOS_CHANNELS_PER_BYTE ? 1 : 0));
}

inline constexpr uint8_t CMOS_DIMMS_PER_CHANNEL = CMOS_BITS_PER_CHANNEL;

// The bits a failure sets within that byte: the DIMM's bit, or both of the channel's
// bits when no DIMM is given. A channel has two bits, so a DIMM number other than 0
// and 1 counts as not given: it can never reach a neighbouring channel's bits.
constexpr uint8_t BadDimmBitsMask(uint8_t channel, uint8_t dimm) {
  const unsigned shift = (channel % CMOS_CHANNELS_PER_BYTE) * CMOS_BITS_PER_CHANNEL;
  const unsigned bits = dimm < CMOS_DIMMS_PER_CHANNEL ? 1u << dimm : 0x3u;
  return static_cast<uint8_t>(bits << shift);
}

// The two-bit field of a channel read back from its byte: bit 0 DIMM 0, bit 1 DIMM 1.
constexpr uint8_t BadDimmBitsField(uint8_t byte, uint8_t channel) {
  return static_cast<uint8_t>((byte >> ((channel % CMOS_CHANNELS_PER_BYTE) * CMOS_BITS_PER_CHANNEL)) & 0x3u);
}

static_assert(BadDimmBitsIndex(0, 5) == 0x52 && BadDimmBitsMask(5, 1) == 0x08);
static_assert(BadDimmBitsIndex(1, 7) == CmosIndex::BAD_DIMM_BITS_LAST &&
              BadDimmBitsMask(7, MEMORY_LOCATION_NOT_GIVEN) == 0xC0);
static_assert(BadDimmBitsMask(0, 2) == 0x03 && BadDimmBitsMask(3, 0xFE) == 0xC0);
