// SPDX-License-Identifier: BSD-2-Clause-Patent
// How the memory error texts name a location: the socket digit, the channel letter
// (counting on across sockets: A to H on socket 0, I to P on socket 1) and the DIMM
// digit, filled into templates copied onto the stack.
#pragma once

#include <cstdint>

#include "MemoryLocation.h"

// Digits and letters wrap in 8 bits like the rest of the board's lettering.
inline char SocketDigit(uint8_t socket) { return static_cast<char>(static_cast<uint8_t>('0' + socket)); }
inline char DimmDigit(uint8_t dimm) { return static_cast<char>(static_cast<uint8_t>('0' + dimm)); }
inline char ChannelLetter(uint8_t socket, uint8_t channel) {
  return static_cast<char>(static_cast<uint8_t>('A' + socket * MEMORY_CHANNELS_PER_SOCKET + channel));
}

// Copies the NUL-terminated `text` into `out`, which holds it.
inline void CopyText(char *out, const char *text) {
  uint32_t i = 0;
  for (; text[i] != '\0'; ++i) out[i] = text[i];
  out[i] = '\0';
}
