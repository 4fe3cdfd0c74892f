// SPDX-License-Identifier: BSD-2-Clause-Patent
// CMOS bytes at entry, through a whole boot: the 128 bytes the battery kept are the
// input, together with the ways the board's devices may misbehave. The boot is the
// board's as it ships: foundation, the modules before this one, the module's entry,
// then the memory-init core's boot (slots 0, 1 and 4, training, the fatal path on a
// failing DIMM, permanent memory).
//
// Input: the 128 CMOS bytes, then a faults byte (bit 0 the RTC's update never ends,
// bit 1 no super I/O, bit 2 no UART, bit 3 the transmitter stops after the count
// in the next byte, bit 4 the LPC decode veto, bit 5 the DMI mirrors locked), that
// count, then the failing DIMMs: a count byte (mod 4) and three bytes each (bit 0
// the socket, bits 3:1 the channel, bit 4 the slot, bit 5 the core names the
// channel only; the major code; the minor code).
//
// Whatever the input:
//  - the boot ends in bounded virtual time, by running to its end or by a reset,
//    never by a halt or a fault, and the machine saw no violation;
//  - CMOS bytes other than the module's records (0x50..0x56, 0x7D) keep their values;
//  - the UART, when the console came up, runs at one of the rates the settings name;
//  - the same input on a fresh board boots the same way: the module keeps no state
//    of its own between boots but SerialUsable;
//  - with failing DIMMs a boot may also halt after slot 28; after a recovery reset
//    the board boots on (as many boots as it has failing DIMMs, and one more): no
//    reset comes for a record that left CMOS 0x50..0x54 unchanged, no more resets
//    than failing DIMMs, and each boot after a reset takes the channels recorded
//    before it out of service (a socket keeps its last channel), unless the RTC
//    never lets the records be read.
#include <algorithm>
#include <array>

#include "CoreHost.h"
#include "FieldAccess.h"
#include "FuzzBoard.h"
#include "FuzzInput.h"
#include "memcore/MemoryInitCore.h"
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
constexpr uint8_t MAX_FAILING_DIMMS = 3;
// The channel-enabled bytes of the core's CoreHost and its channels per socket, as
// the core lays them out.
constexpr uint32_t SOCKETS = sim::DimmSlots::SOCKETS, CHANNELS = sim::DimmSlots::CHANNELS;

// The board's memory comes with what the thread's last boot left in it, as DRAM keeps
// it through a reset, and is settled once each boot ends: the foundation fills what
// it hands out, and no check here reads memory the boot was not given (the channel
// map comes from CoreHost, whose fields the core zeroes; the rest are device state).
constexpr sim::MemoryRegion::HandOut LEFTOVERS = sim::MemoryRegion::HandOut::WithLeftovers;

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
  uint8_t failingDimms = 0;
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
  const uint8_t failing = in.U8() % (MAX_FAILING_DIMMS + 1);
  for (uint8_t k = 0; k < failing; ++k) {
    const uint8_t at = in.U8(), major = in.U8(), minor = in.U8();
    const uint32_t socket = at & 1, channel = (at >> 1) & 7, slot = (at >> 4) & 1;
    sim::Dimm &d = config.dimms[(socket * CHANNELS + channel) * sim::DimmSlots::SLOTS + slot];
    if (d.failing) continue;
    d.failing = true;
    d.major = major;
    d.minor = minor;
    d.dimmGiven = !(at & 0x20);
    ++input.failingDimms;
  }
  return input;
}

// What a boot showed, for the comparison with the same input's second boot. Both are
// kept from input to input, so that the serial bytes reuse their storage, and the
// screen's 32 KiB are copied and compared with CopyRange and SameBytes: the C
// library's calls, which the sanitizer intercepts, checked both whole ranges first.
struct Seen {
  sim::BootEnd end = sim::BootEnd::None;
  std::array<uint8_t, 128> cmos{};
  std::array<uint8_t, sim::VgaText::WINDOW_SIZE> screen{};  // characters and attributes, not text: no allocations
  std::vector<uint8_t> serial;
  uint64_t durationNs = 0;
};

bool SameBoot(const Seen &a, const Seen &b) {
  return a.end == b.end && fuzz::SameBytes(a.cmos.data(), b.cmos.data(), a.cmos.size()) &&
         a.durationNs == b.durationNs && a.serial.size() == b.serial.size() &&
         fuzz::SameBytes(a.screen.data(), b.screen.data(), a.screen.size()) &&
         (a.serial.empty() || fuzz::SameBytes(a.serial.data(), b.serial.data(), a.serial.size()));
}

// A board at power-on with the input's CMOS bytes.
void PowerOn(sim::Board &board, const Input &input) {
  board.machine().KeepTrace(false);  // the checks take only its size
  for (size_t i = 0; i < input.given; ++i) board.rtc().SetByte(static_cast<uint8_t>(i), input.cmos[i]);
}

struct BootRun {
  const Input &input;
  sim::Board &board;
  sim::FirmwareSession &firmware;
  Seen &seen;
  bool check;
};

void CheckAndKeep(const BootRun &run, const sim::BootOutcome &o) {
  const Input &input = run.input;
  sim::Board &board = run.board;
  Seen &seen = run.seen;
  run.firmware.SettleLeftovers();
  seen.end = o.end;
  seen.cmos = board.rtc().Bytes();
  fuzz::CopyRange(seen.screen.data(), board.vga().Window().data(), seen.screen.size());
  const std::vector<uint8_t> &sent = board.uart().SentBytes();
  fuzz::CopyBytes(seen.serial, sent.data(), sent.size());
  seen.durationNs = o.endNs - o.startNs;
  if (!run.check) return;
  if (input.failingDimms == 0) {
    fuzz::CheckBoot(board, o, {sim::BootEnd::ColdReset, sim::BootEnd::WarmReset});
  } else {
    fuzz::CheckBoot(board, o, {sim::BootEnd::ColdReset, sim::BootEnd::WarmReset, sim::BootEnd::DeadLoop});
  }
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
}

// The first boot of a board PowerOn set up.
void Boot(sim::Board &board, const Input &input, bool check, Seen &seen) {
  sim::FirmwareSession firmware(board, fuzz::SmallFirmwareSetup(), LEFTOVERS);
  const BootRun run{input, board, firmware, seen, check};
  const BootRun *r = &run;  // one pointer each: the calls fit in std::function without an allocation
  (void)sim::RunBoot(
      board,
      [r] {
        r->firmware.StartFirmware();
        r->firmware.RunMemoryInit();
      },
      [r](const sim::BootOutcome &o) { CheckAndKeep(*r, o); });
  fuzz::KeepFirmwareSetup(firmware.TakeSetup());
}

// The channels the records in CMOS name (marker 0xEC): bit socket * 8 + channel.
uint16_t RecordedChannels(const std::array<uint8_t, 128> &cmos) {
  if (cmos[CmosIndex::ERROR_RECORD_MARKER] != ERROR_RECORD_MARKER_VALID) return 0;
  uint16_t channels = 0;
  for (uint32_t c = 0; c < SOCKETS * CHANNELS; ++c) {
    const uint8_t bits = cmos[CmosIndex::BAD_DIMM_BITS_FIRST + c / 4] >> (c % 4 * 2) & 3;
    if (bits != 0) channels = static_cast<uint16_t>(channels | 1u << c);
  }
  return channels;
}

// Whether the error records in CMOS (0x50..0x54) differ between the two.
bool RecordsChanged(const std::array<uint8_t, 128> &before, const std::array<uint8_t, 128> &after) {
  bool changed = false;
  for (uint8_t i = CmosIndex::ERROR_RECORD_MARKER; i <= CmosIndex::BAD_DIMM_BITS_LAST; ++i)
    changed = changed || after[i] != before[i];
  return changed;
}

// The first boot of `board` (CMOS `powerOn` before it) reset for recovery: the board
// boots on as it would, its CMOS and DIMMs kept, until a boot runs to its end or
// halts.
void RecoveryBoots(sim::Board &board, const Input &input, const std::array<uint8_t, 128> &powerOn) {
  FUZZ_CHECK(RecordsChanged(powerOn, board.rtc().Bytes()),
             "boot 1: a recovery reset for a record CMOS already held (a boot loop)");
  uint32_t resets = 1;
  for (uint32_t boot = 2; boot <= input.failingDimms + 2u; ++boot) {
    const std::array<uint8_t, 128> before = board.rtc().Bytes();
    sim::FirmwareSession firmware(board, fuzz::SmallFirmwareSetup(), LEFTOVERS);
    sim::FirmwareSession *f = &firmware;
    uint16_t enabled = 0;
    uint16_t *e = &enabled;
    const sim::BootOutcome o = sim::RunBoot(
        board,
        [f] {
          f->StartFirmware();
          f->RunMemoryInit();
        },
        [f, e](const sim::BootOutcome &) {
          f->SettleLeftovers();
          memcore::CoreRecords records{};
          if (EFI_ERROR(memcore::MemCoreLocateRecords(&records)) || records.CoreHost == nullptr) return;
          for (uint32_t c = 0; c < SOCKETS * CHANNELS; ++c)
            if (ReadField8(records.CoreHost, CoreHostChannelEnabledOffset(c / CHANNELS, c % CHANNELS)) != 0)
              *e = static_cast<uint16_t>(*e | 1u << c);
        });
    const std::string which = "boot " + std::to_string(boot) + ": ";
    if (!input.config.rtcFaults.updateInProgressStuck) {
      // A socket keeps its last channel: with all eight recorded, channel 7 stays.
      uint16_t out = RecordedChannels(before);
      for (uint32_t socket = 0; socket < SOCKETS; ++socket)
        if ((out >> (socket * CHANNELS) & 0xFF) == 0xFF)
          out = static_cast<uint16_t>(out & ~(1u << (socket * CHANNELS + 7)));
      FUZZ_CHECK((enabled & out) == 0, which + "after a recovery reset recorded channels stay in service");
    }
    fuzz::KeepFirmwareSetup(firmware.TakeSetup());
    if (o.end != sim::BootEnd::WarmReset) break;
    FUZZ_CHECK(RecordsChanged(before, board.rtc().Bytes()),
               which + "a recovery reset for a record CMOS already held (a boot loop)");
    FUZZ_CHECK(++resets <= input.failingDimms, which + "more recovery resets than failing DIMMs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  thread_local Seen first, again;
  const Input input = InputFrom(data, size);
  {
    sim::Board board(input.config);
    PowerOn(board, input);
    Boot(board, input, true, first);
  }
  // The second board boots as the first did, and after a recovery reset boots on:
  // its boot is the recovery's first (a third board booted the same way before).
  sim::Board board(input.config);
  PowerOn(board, input);
  const std::array<uint8_t, 128> powerOn = board.rtc().Bytes();
  Boot(board, input, false, again);
  FUZZ_CHECK(SameBoot(first, again), "the same CMOS and board booted differently the second time");
  if (input.failingDimms != 0 && again.end == sim::BootEnd::WarmReset) RecoveryBoots(board, input, powerOn);
  return 0;
}
