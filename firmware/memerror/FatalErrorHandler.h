// SPDX-License-Identifier: BSD-2-Clause-Patent
// The fatal memory error handler: what the board does when the memory-init core
// gives up on memory. It finds the failed socket, channel and DIMM in the core's
// warning log, records the DIMM in CMOS, logs it in the BMC's SEL and resets, so the
// next boot comes up without the channel; when it cannot recover, it shows the error
// and hands control back to the core.
#pragma once

#include <cstdint>

#include "Efi.h"

// Handles the core's (major, minor) fatal error code with CoreHost `host`:
//  - scans every byte offset of the warning log's entry area for an entry whose
//    type and size agree and that names socket 0 or 1 and a channel 0..7 (DIMM
//    numbers other than 0 and 1 count as not given); major 0x30 (correctable) stops
//    at the first entry and never recovers;
//  - with recovery on in MemorySettings, writes the map of channels not enabled
//    (bit socket * 8 + channel) to CMOS 0x55/0x56, and records the DIMM in CMOS
//    0x50..0x54, unless that channel is the last one in service on its socket or
//    valid records (marker 0xEC) already hold the DIMM's bits;
//  - with a location and the IPMI transport present, adds a SEL entry and, when
//    this call's record changed CMOS, clears the power-button-override status, prepares the PCH,
//    writes POST code 0xEC and resets: it does not return then;
//  - otherwise shows the message (for majors 0xE8, 0xF0 and 0xFE only when there is
//    no location; never for 0x30) and writes the major code to the checkpoint port
//    MemorySettings names.
// A null `host` or a missing MemorySettings is survived: the handler shows what it
// can and writes no checkpoint port.
void HandleFatalMemoryError(void *host, uint8_t major, uint8_t minor);

// MemoryInitHooks slot 28: HandleFatalMemoryError with CoreHost (registry slot 0)
// and the low bytes of the two codes. No result.
uint32_t EFIAPI FatalMemoryErrorHook(uint32_t major, uint32_t minor, uint32_t a3, uint32_t a4, uint32_t a5,
                                     uint32_t a6);
