// SPDX-License-Identifier: BSD-2-Clause-Patent
// Every RTC CMOS byte this module reads or writes, with its encoding, in one place.
// The memory error records (0x50..0x56) are what survives a failed boot: the fatal
// memory error handler writes them before it resets, and the boot-time report reads
// them on the next boot. RTC register A, read before every access, is in RtcRegs.h.
#pragma once

#include <cstdint>

#include "services/RtcRegs.h"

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

// DisabledChannelMap: bit socket * 8 + channel set for each channel the core had not
// enabled when the fatal error handler ran with recovery on: socket 0 in the low
// byte, socket 1 in the high byte. The next boot's report starts from it, so that a
// socket keeps its last channel.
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
