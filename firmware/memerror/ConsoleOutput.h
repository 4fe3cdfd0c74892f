// SPDX-License-Identifier: BSD-2-Clause-Patent
// The one text output of the memory error path: a text at a fixed character position
// on the VGA text screen and, when the board asks for it, the same text on the
// serial console behind an ANSI cursor-positioning sequence, so that a terminal
// shows the same layout. Runs before DRAM: a few bytes of stack, nothing allocated.
#pragma once

#include "Efi.h"

// Writes text (NUL-terminated 7-bit ASCII, at most 255 characters by convention, no
// line ends) at (column, row) of the 80 x 25 screen in bright white on black. The
// screen write does not test the position: callers pass column < 80 and row < 25,
// and a text that runs past column 79 goes on in the first columns of the next row.
// Cells beyond the adapter's 32 KiB text memory are never written. A null text is
// taken as an empty one.
//
// When the serial-copy switch reads exactly 1, the cursor sequence for (row + 1,
// column + 1) and then the text go to the serial console. Without the PI PCD PPI
// there is no serial copy.
//
// Returns EFI_SUCCESS; EFI_UNSUPPORTED when the serial copy is on and the position
// lies outside the screen (nothing is sent); EFI_DEVICE_ERROR when the serial
// console took fewer bytes than it was given (a failed cursor sequence means the text
// is not sent). The screen copy stands in every case.
EFI_STATUS ConsoleShowText(uint8_t column, uint8_t row, const char *text);

// Sends a NUL-terminated text to the serial console. Returns EFI_SUCCESS when every
// byte was accepted (an empty or null text hands over nothing and succeeds), else
// EFI_DEVICE_ERROR, for instance when no serial port was set up.
EFI_STATUS SerialWriteText(const char *text);

// Shows value as two uppercase hex digits in the last two cells of the last row
// (columns 78 and 79 of row 24), through ConsoleShowText.
void ConsoleShowHexByte(uint8_t value);

// MemoryInitHooks slot 16: the memory-init core's progress byte. Shows the low byte
// of a1 in the screen corner when the screen-output switch reads exactly 1 (not at
// all without the PI PCD PPI). The other arguments are not read. Always returns
// HOOK_NOT_HANDLED.
uint32_t EFIAPI ShowByteHook(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6);
