// SPDX-License-Identifier: BSD-2-Clause-Patent
// The serial console: LPC decoding, the super I/O serial device and the 16550 UART
// at 0x3F8, brought up by the module's constructor.
#pragma once

#include "Efi.h"

// Cleared for the rest of the boot when the UART never became ready; the module's
// one writable byte. Only SerialPortInitialize clears it, and nothing sets it again.
extern uint8_t SerialUsable;

// The constructor, called once at module entry before the hook interface is
// published. Opens LPC decode for the super I/O and COM A, places the super I/O's
// first UART at 0x3F8, and programs the UART from the CMOS serial settings
// (0x76..0x78; 115200 baud 8N1 by default) unless it already runs with them.
// Returns EFI_SUCCESS (also when the UART was left as it was), or EFI_DEVICE_ERROR
// when the transmitter never reported empty (no UART, or a stuck one): the UART is
// then not programmed and SerialUsable is cleared.
EFI_STATUS SerialPortInitialize();

// Sends `count` bytes of `buffer`, in bursts of up to 16 (the transmit FIFO), each
// after the transmitter reports empty. Returns count when every byte was handed to
// the UART; 0 when SerialUsable is clear or buffer is null (without touching the
// UART), when count is 0 (after waiting for the transmitter), or when the
// transmitter stopped draining, however many bytes went out before.
uint32_t SerialPortWrite(const uint8_t *buffer, uint32_t count);
