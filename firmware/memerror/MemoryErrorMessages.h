// SPDX-License-Identifier: BSD-2-Clause-Patent
// The fatal memory error catalogue: what the user reads on the screen (and the
// serial console) when the memory-init core gives up on memory.
#pragma once

#include <cstdint>

#include "MemoryLocation.h"

// Shows the message for the core's (major, minor) error code at column 2 of row 17
// and the location line at column 2 of row 18, through ConsoleShowText.
//
// Nothing is shown when the screen-output switch reads 0. An unknown code pair shows
// no message line; the location line still follows. Location: socket 0xFF shows no
// line; channel 0xFF shows "Location : CPUs"; DIMM 0xFF shows "Location : CPUs
// Channelc"; otherwise "Location : DIMM_Ps_cd", where the socket digit and the
// channel letter are written only for sockets below 8 and the DIMM digit only for
// DIMM 0 and 1 (an x stands in otherwise). Channel letters count on across sockets:
// A to H on socket 0, I to P on socket 1. Lines are not cleared first. Without the
// PI PCD PPI the lines are shown, on the screen only.
void ShowMemoryError(uint8_t major, uint8_t minor, uint8_t socket, uint8_t channel, uint8_t dimm);
