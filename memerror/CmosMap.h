// Every RTC CMOS byte this module reads or writes, with its encoding, in one place.
// The memory error records (0x50..0x56) are what survives a failed boot: the fatal
// memory error handler writes them before it resets, and the boot-time report reads
// them on the next boot. RTC register A, read before every access, is in RtcRegs.h.
#pragma once

#include <cstdint>

#include "MemoryLocation.h"
#include "memerror/RtcRegs.h"

namespace CmosIndex {

// ErrorRecordMarker: ERROR_RECORD_MARKER_VALID means 0x51..0x56 hold records;
// any other value means there are none, whatever those bytes hold.
inline constexpr uint8_t ERROR_RECORD_MARKER = 0x50;

// BadDimmBits: four bytes, two per socket, four channels per byte, two bits per
// channel. Bit 2(c mod 4) marks DIMM 0 of channel c, the bit above it DIMM 1; both
// set mark the whole channel (a failure with no DIMM given). Written by ORing bits in,
// so failures of later boots accumulate.
inline constexpr uint8_t BAD_DIMM_BITS_FIRST = 0x51;  // socket 0, channels 0..3
inline constexpr uint8_t BAD_DIMM_BITS_LAST = 0x54;   // socket 1, channels 4..7

// DisabledChannelMap: bit c set when channel c of socket 0 was already out of
// service when the fatal error was recorded. The high byte is always written 0.
inline constexpr uint8_t DISABLED_CHANNEL_MAP_LOW = 0x55;
inline constexpr uint8_t DISABLED_CHANNEL_MAP_HIGH = 0x56;

// Serial console settings, kept by setup and only read here.
inline constexpr uint8_t SERIAL_SETTINGS_SWITCH = 0x76;  // only SERIAL_SETTINGS_ON enables 0x77/0x78
inline constexpr uint8_t SERIAL_BAUD_CODE = 0x77;        // 3..6: 9600..57600 baud; others 115200
inline constexpr uint8_t SERIAL_LINE_CONTROL = 0x78;     // bits 5:0 go to the UART's LCR; 0: 8N1

// A processor setting mirrored from setup in bits 4 and 5 (both set: on); the other
// bits belong to others and are preserved.
inline constexpr uint8_t SETUP_MIRRORED_SETTING = 0x7D;

}  // namespace CmosIndex

inline constexpr uint8_t ERROR_RECORD_MARKER_VALID = 0xEC;
inline constexpr uint8_t SERIAL_SETTINGS_ON = 1;
inline constexpr uint8_t SETUP_MIRRORED_SETTING_MASK = 0x30;

// A memory location as the records store it: channel 0..7 within the socket, DIMM 0
// or 1, or MEMORY_LOCATION_NOT_GIVEN for a failure of the whole channel.
inline constexpr uint8_t CMOS_CHANNELS_PER_BYTE = 4;
inline constexpr uint8_t CMOS_BITS_PER_CHANNEL = 2;
inline constexpr uint8_t CMOS_BYTES_PER_SOCKET = 2;

// The BadDimmBits byte that holds a channel's bits. The fatal error handler also uses
// this index as its failure code.
constexpr uint8_t BadDimmBitsIndex(uint8_t socket, uint8_t channel) {
  return static_cast<uint8_t>(CmosIndex::BAD_DIMM_BITS_FIRST + socket * CMOS_BYTES_PER_SOCKET +
                              (channel >= CMOS_CHANNELS_PER_BYTE ? 1 : 0));
}

// The bits a failure sets within that byte: the DIMM's bit, or both of the channel's
// bits when no DIMM is given. `dimm` is 0, 1 or MEMORY_LOCATION_NOT_GIVEN.
constexpr uint8_t BadDimmBitsMask(uint8_t channel, uint8_t dimm) {
  const unsigned shift = (channel % CMOS_CHANNELS_PER_BYTE) * CMOS_BITS_PER_CHANNEL;
  const unsigned bits = dimm == MEMORY_LOCATION_NOT_GIVEN ? 0x3u : 1u << dimm;
  return static_cast<uint8_t>(bits << shift);
}

// The two-bit field of a channel read back from its byte: bit 0 DIMM 0, bit 1 DIMM 1.
constexpr uint8_t BadDimmBitsField(uint8_t byte, uint8_t channel) {
  return static_cast<uint8_t>((byte >> ((channel % CMOS_CHANNELS_PER_BYTE) * CMOS_BITS_PER_CHANNEL)) & 0x3u);
}

static_assert(BadDimmBitsIndex(0, 5) == 0x52 && BadDimmBitsMask(5, 1) == 0x08);
static_assert(BadDimmBitsIndex(1, 7) == CmosIndex::BAD_DIMM_BITS_LAST &&
              BadDimmBitsMask(7, MEMORY_LOCATION_NOT_GIVEN) == 0xC0);
