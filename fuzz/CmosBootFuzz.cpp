// CMOS bytes at entry, through a whole boot: the 128 bytes the battery kept are the
// input, together with the ways the board's devices may misbehave. The boot is the
// board's as it ships: foundation, the modules before this one, the module's entry,
// then the memory-init core's boot (slots 0, 1 and 4, training, the fatal path on a
// failing DIMM, permanent memory).
//
// Input: the 128 CMOS bytes, then a faults byte (bit 0 the RTC's update never ends,
// bit 1 no super I/O, bit 2 no UART, bit 3 the transmitter stops after the count
// in the next byte, bit 4 the LPC decode veto, bit 5 the DMI mirrors locked).
//
// Whatever the input:
//  - the boot ends in bounded virtual time, by running to its end or by a reset,
//    never by a halt or a fault, and the machine saw no violation;
//  - CMOS bytes other than the module's records (0x50..0x56, 0x7D) keep their values;
//  - the UART, when the console came up, runs at one of the rates the settings name;
//  - the same input on a fresh board boots the same way: the module keeps no state
//    of its own between boots but SerialUsable.
#include <algorithm>
#include <array>

#include "FuzzBoard.h"
#include "FuzzInput.h"
#include "serial/SerialPort.h"
#include "services/CmosMap.h"

namespace {

constexpr uint8_t FAULT_RTC_STUCK = 1u << 0;
constexpr uint8_t FAULT_NO_SUPER_IO = 1u << 1;
constexpr uint8_t FAULT_NO_UART = 1u << 2;
constexpr uint8_t FAULT_TRANSMITTER_STOPS = 1u << 3;
constexpr uint8_t FAULT_DECODE_VETO = 1u << 4;
constexpr uint8_t FAULT_MIRRORS_LOCKED = 1u << 5;

// Below 0x0E the RTC keeps its clock and status registers, which it changes itself.
constexpr uint8_t FIRST_NVRAM_BYTE = 0x0E;
// 115200 baud over the 1.8432 MHz clock: the rates of 0x77 (9600..57600) and the default.
constexpr uint16_t DIVISORS[] = {1, 2, 3, 6, 12};

bool ModuleRecord(uint8_t index) {
  return (index >= CmosIndex::ERROR_RECORD_MARKER && index <= CmosIndex::DISABLED_CHANNEL_MAP_HIGH) ||
         index == CmosIndex::SETUP_MIRRORED_SETTING;
}

// The CMOS bytes go straight into the RTC of each new board, as the board puts a
// configuration's: a configuration holds them in a map, a node a byte.
struct Input {
  std::array<uint8_t, 128> cmos{};  // bytes the input does not give keep what the RTC holds at first: zero in NVRAM
  size_t given = 0;
  sim::BoardConfig config;
};

Input InputFrom(const uint8_t *data, size_t size) {
  fuzz::FuzzInput in(data, size);
  Input input;
  const auto cmos = in.Bytes(128);
  std::copy(cmos.begin(), cmos.end(), input.cmos.begin());
  input.given = cmos.size();
  sim::BoardConfig &config = input.config;
  const uint8_t faults = in.U8();
  config.rtcFaults.updateInProgressStuck = faults & FAULT_RTC_STUCK;
  config.superIoFaults.absent = faults & FAULT_NO_SUPER_IO;
  config.uartFaults.absent = faults & FAULT_NO_UART;
  const uint8_t stopAfter = in.U8();
  if (faults & FAULT_TRANSMITTER_STOPS) config.uartFaults.transmitterStuckAfter = stopAfter;
  config.lpcFaults.decodeVeto = faults & FAULT_DECODE_VETO;
  config.lpcFaults.mirrorsLocked = faults & FAULT_MIRRORS_LOCKED;
  return input;
}

struct Seen {
  sim::BootEnd end;
  std::array<uint8_t, 128> cmos;
  std::array<uint8_t, sim::VgaText::WINDOW_SIZE> screen;  // characters and attributes, not text: no allocations
  std::vector<uint8_t> serial;
  uint64_t durationNs;
  bool operator==(const Seen &) const = default;
};

Seen Boot(const Input &input, bool check) {
  sim::Board board(input.config);
  for (size_t i = 0; i < input.given; ++i) board.rtc().SetByte(static_cast<uint8_t>(i), input.cmos[i]);
  sim::FirmwareSession firmware(board, fuzz::SmallFirmwareSetup());
  Seen seen{};
  const sim::BootOutcome outcome = sim::RunBoot(
      board,
      [&] {
        firmware.StartFirmware();
        firmware.RunMemoryInit();
      },
      [&](const sim::BootOutcome &o) {
        // Field by field: a whole Seen made and assigned copies the screen twice.
        seen.end = o.end;
        seen.cmos = board.rtc().Bytes();
        seen.screen = board.vga().Window();
        seen.serial = board.uart().SentBytes();
        seen.durationNs = o.endNs - o.startNs;
        if (!check) return;
        fuzz::CheckBoot(board, o, {sim::BootEnd::ColdReset, sim::BootEnd::WarmReset});
        for (unsigned i = FIRST_NVRAM_BYTE; i < 128; ++i) {
          const auto index = static_cast<uint8_t>(i);
          const uint8_t before = input.cmos[i];
          if (!ModuleRecord(index) && seen.cmos[i] != before)
            fuzz::Fail("CMOS " + std::to_string(i) + " changed from " + std::to_string(before) + " to " +
                       std::to_string(seen.cmos[i]));
        }
        if (SerialUsable == 1) {
          bool known = false;
          for (uint16_t d : DIVISORS) known = known || board.uart().Divisor() == d;
          FUZZ_CHECK(known, "the console came up with divisor " + std::to_string(board.uart().Divisor()));
        }
      });
  (void)outcome;
  fuzz::KeepFirmwareSetup(firmware.TakeSetup());
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Input input = InputFrom(data, size);
  const Seen first = Boot(input, true);
  const Seen again = Boot(input, false);
  FUZZ_CHECK(first == again, "the same CMOS and board booted differently the second time");
  return 0;
}
