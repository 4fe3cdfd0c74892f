// The serial console: LPC decoding, the super I/O serial device and the 16550 UART
// at 0x3F8, brought up by the module's constructor.
#pragma once

#include "Efi.h"

// Cleared for the rest of the boot when the UART never became ready; the module's
// one writable byte.
extern uint8_t SerialUsable;

// The constructor: returns EFI_SUCCESS, or EFI_DEVICE_ERROR when the UART never
// became ready.
EFI_STATUS SerialPortInitialize();

// Sends `count` bytes; returns count when every byte was handed to the UART, else 0.
uint32_t SerialPortWrite(const uint8_t *buffer, uint32_t count);
