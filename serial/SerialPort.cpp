// Placeholder until the serial console lands: no port, nothing sent.
#include "serial/SerialPort.h"

uint8_t SerialUsable = 1;

EFI_STATUS SerialPortInitialize() { return EFI_SUCCESS; }

uint32_t SerialPortWrite(const uint8_t *, uint32_t) { return 0; }
