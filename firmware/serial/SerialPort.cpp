// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "serial/SerialPort.h"

#include "Arch.h"
#include "services/CmosAccess.h"
#include "services/CmosMap.h"
#include "serial/LpcDecode.h"
#include "serial/SuperIoInit.h"
#include "serial/UartRegs.h"

uint8_t SerialUsable = 1;

namespace {

constexpr uint32_t DEFAULT_BAUD = 115200;

// Nearest divisor, halves rounded up: 12, 6, 3, 2 and 1 for the five rates.
constexpr uint16_t DivisorFor(uint32_t baud) {
  const uint32_t clocksPerBit = UartRegs::CLOCKS_PER_BIT * baud;
  uint32_t divisor = UartRegs::CLOCK_HZ / clocksPerBit;
  if (UartRegs::CLOCK_HZ % clocksPerBit >= UartRegs::CLOCKS_PER_BIT / 2 * baud) ++divisor;
  return static_cast<uint16_t>(divisor);
}

// Baud codes of CMOS SERIAL_BAUD_CODE, with the divisor of each rate worked out
// here rather than at boot; any other code gives DEFAULT_BAUD.
struct BaudCode {
  uint8_t Code;
  uint8_t Divisor;
};
constexpr BaudCode BAUD_CODES[] = {
    {3, DivisorFor(9600)}, {4, DivisorFor(19200)}, {5, DivisorFor(38400)}, {6, DivisorFor(57600)}};
constexpr uint8_t DEFAULT_DIVISOR = DivisorFor(DEFAULT_BAUD);
static_assert(BAUD_CODES[0].Divisor == 12 && DEFAULT_DIVISOR == 1);

// Line status reads before giving up on the transmitter: about 65 ms at ~1 us a
// port read, four times what a full FIFO needs to drain at 9600 baud (16.7 ms).
// A count, not a timer, because no timer is set up this early.
constexpr uint32_t LSR_WAIT_READS = 65536;

constexpr uint8_t LSR_IDLE = UartRegs::LSR_TEMT | UartRegs::LSR_THRE;
// The wait reads on while the whole status byte stays as it was.
constexpr uint8_t EVERY_BIT = 0xFF;

uint8_t UartRead(uint16_t offset) { return Arch::IoRead8(UartRegs::Port(offset)); }
void UartWrite(uint16_t offset, uint8_t value) { Arch::IoWrite8(UartRegs::Port(offset), value); }

// Both the FIFO and the shift register empty. A floating bus reads all ones, which
// would pass that test; it means no UART answered, so it is never idle.
bool WaitTransmitterIdle() {
  uint32_t readsLeft = LSR_WAIT_READS;
  uint8_t lsr = UartRegs::LSR_FLOATING_BUS;
  while (Arch::IoReadWhile8(UartRegs::Port(UartRegs::LSR), EVERY_BIT, lsr, &lsr, &readsLeft)) {
    if (lsr != UartRegs::LSR_FLOATING_BUS && (lsr & LSR_IDLE) == LSR_IDLE) return true;
  }
  return false;
}

struct LineSettings {
  uint16_t Divisor;
  uint8_t LineControl;  // as CMOS gives it; 0 stands for 8N1
};

LineSettings ReadLineSettings() {
  if (CmosRead(CmosIndex::SERIAL_SETTINGS_SWITCH) != SERIAL_SETTINGS_ON) return {DEFAULT_DIVISOR, 0};
  const uint8_t code = CmosRead(CmosIndex::SERIAL_BAUD_CODE);
  uint16_t divisor = DEFAULT_DIVISOR;
  for (const BaudCode &entry : BAUD_CODES) {
    if (entry.Code == code) divisor = entry.Divisor;
  }
  return {divisor, CmosRead(CmosIndex::SERIAL_LINE_CONTROL)};
}

uint8_t LcrValue(uint8_t lineControl) {
  return lineControl == 0 ? UartRegs::LCR_8N1 : static_cast<uint8_t>(lineControl & UartRegs::LCR_LINE_SETTING_MASK);
}

// Only word length, stop bits and parity are compared: the break and divisor-latch
// bits do not belong to the line setting.
bool LineSettingMatches(uint8_t lcr, uint8_t lineControl) {
  if (lineControl != 0) return ((lcr ^ lineControl) & UartRegs::LCR_LINE_SETTING_MASK) == 0;
  return (lcr & UartRegs::LCR_LINE_SETTING_MASK) == UartRegs::LCR_8N1;
}

uint16_t ReadDivisor() {
  UartWrite(UartRegs::LCR, static_cast<uint8_t>(UartRead(UartRegs::LCR) | UartRegs::LCR_DLAB));
  const uint8_t high = UartRead(UartRegs::DLM);
  const uint8_t low = UartRead(UartRegs::DLL);
  UartWrite(UartRegs::LCR, static_cast<uint8_t>(UartRead(UartRegs::LCR) & ~UartRegs::LCR_DLAB));
  return static_cast<uint16_t>(high << 8 | low);
}

// An earlier stage may have set the console up already; reprogramming it would
// cut a character it is still sending and reset its FIFO for nothing.
bool UartAlreadyRuns(const LineSettings &settings) {
  const bool lineMatches = LineSettingMatches(UartRead(UartRegs::LCR), settings.LineControl);
  const bool divisorMatches = ReadDivisor() == settings.Divisor;
  const bool fifosOn = (UartRead(UartRegs::IIR) & UartRegs::IIR_FIFOS_ENABLED) == UartRegs::IIR_FIFOS_ENABLED;
  return lineMatches && divisorMatches && fifosOn;
}

void ProgramUart(const LineSettings &settings) {
  UartWrite(UartRegs::LCR, UartRegs::LCR_DLAB);
  UartWrite(UartRegs::DLM, static_cast<uint8_t>(settings.Divisor >> 8));
  UartWrite(UartRegs::DLL, static_cast<uint8_t>(settings.Divisor & 0xFF));
  UartWrite(UartRegs::LCR, LcrValue(settings.LineControl));
  // Off then on empties both FIFOs without the reset bits.
  UartWrite(UartRegs::FCR, UartRegs::FCR_FIFO_DISABLE);
  UartWrite(UartRegs::FCR, UartRegs::FCR_FIFO_ENABLE);
  // Polled operation: nothing may raise an interrupt before handlers exist.
  UartWrite(UartRegs::IER, UartRegs::IER_ALL_DISABLED);
  UartWrite(UartRegs::MCR, UartRegs::MCR_ALL_CLEAR);
}

}  // namespace

EFI_STATUS SerialPortInitialize() {
  // A refused decode (chipset veto, no range code) is not fatal here: the UART
  // step below finds out whether the port answers. Each request is its own call
  // with constant arguments, so the firmware image carries only the decode paths
  // these two take, not every device type LpcIoDecodeSet knows.
  (void)LpcIoDecodeSet(SUPERIO_CONFIG_DECODE.Base, SUPERIO_CONFIG_DECODE.Unit, SUPERIO_CONFIG_DECODE.Device);
  (void)LpcIoDecodeSet(COM_A_DECODE.Base, COM_A_DECODE.Unit, COM_A_DECODE.Device);
  SuperIoApplyTable(SuperIoInitTable, sizeof(SuperIoInitTable) / sizeof(SuperIoInitTable[0]));

  const LineSettings settings = ReadLineSettings();
  if (UartAlreadyRuns(settings)) return EFI_SUCCESS;

  // Changing the divisor under a character in flight would garble it.
  if (!WaitTransmitterIdle()) {
    SerialUsable = 0;
    return EFI_DEVICE_ERROR;
  }
  ProgramUart(settings);
  return EFI_SUCCESS;
}

uint32_t SerialPortWrite(const uint8_t *buffer, uint32_t count) {
  if (SerialUsable == 0 || buffer == nullptr) return 0;
  if (count == 0) {
    (void)WaitTransmitterIdle();
    return 0;
  }
  for (uint32_t sent = 0; sent < count;) {
    if (!WaitTransmitterIdle()) return 0;
    // An empty transmitter takes a full FIFO's worth without another status read.
    uint32_t burst = count - sent;
    if (burst > UartRegs::TX_FIFO_DEPTH) burst = UartRegs::TX_FIFO_DEPTH;
    for (uint32_t i = 0; i < burst; ++i) UartWrite(UartRegs::THR, buffer[sent + i]);
    sent += burst;
  }
  return count;
}
