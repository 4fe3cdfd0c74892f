// SPDX-License-Identifier: BSD-2-Clause-Patent
// The warning-log scan of the fatal memory error handler (slot 28): the bytes of the
// memory-init core's warning log are the input, with the error code, the channels
// the core left enabled, the recovery switch and whether the BMC's IPMI transport
// is there.
//
// Input: major, minor, recovery switch, a flags byte (bit 0 no IPMI transport,
// bit 1 no BMC, bit 2 the BMC refuses SEL entries, bit 3 CMOS seeded), the
// channel-enabled map (u16, bit socket * 8 + channel), with bit 3 the seven CMOS
// bytes 0x50..0x56 the board starts with (the records an earlier boot left: the
// marker, the DIMM bits, the out-of-service map), then the warning log's entry area
// (up to 4096 bytes; the rest stays zero).
//
// Each input runs twice, the CoreHost bytes just past the entry area zero in the
// first run and 0xFF in the second; one that reset runs a third time on the CMOS it
// left, as the next boot with the same failure. Whatever the input:
//  - both runs do the same (end, CMOS, SEL, screen, checkpoint): the handler reads
//    its locations from the log, not from what lies after it;
//  - the boot ends by returning or by the recovery reset, and a reset comes only
//    with recovery on, the transport there and the DIMM recorded (CMOS 0x50 = 0xEC);
//  - a reset comes only for a record that changed CMOS 0x50..0x54: a DIMM recorded
//    before is not reset for again (the next boot would find the same record and
//    reset again: a boot loop);
//  - a reset with a BMC that takes SEL entries comes after the failure's entry;
//  - CoreHost (from the fields the board reads on), MemorySettings and PlatformHost
//    are as the core left them: the handler only reads them; of CMOS only the error records 0x50..0x56 change.
#include <array>
#include <cstring>
#include <utility>

#include "CoreHost.h"
#include "FieldAccess.h"
#include "FuzzBoard.h"
#include "FuzzInput.h"
#include "MemorySettings.h"
#include "PlatformHost.h"
#include "memcore/MemoryInitCore.h"
#include "services/CmosMap.h"

namespace {

constexpr uint8_t FLAG_NO_TRANSPORT = 1u << 0;
constexpr uint8_t FLAG_NO_BMC = 1u << 1;
constexpr uint8_t FLAG_SEL_REFUSED = 1u << 2;
constexpr uint8_t FLAG_SEED_CMOS = 1u << 3;
constexpr uint8_t RECORD_BYTES = 7;  // CMOS 0x50..0x56
constexpr uint32_t HANDLER_SLOT = 28;
// Past the entry area: bytes that belong to the core, not to the log.
constexpr uint32_t AFTER_LOG = CoreHostField::WarningEntries + CoreHostField::WarningEntriesSize;
constexpr uint32_t AFTER_LOG_BYTES = 32;
constexpr uint8_t FIRST_NVRAM_BYTE = 0x0E;

struct Input {
  uint8_t major, minor, recovery, flags;
  uint16_t enabled;
  std::vector<uint8_t> cmos;  // 0x50 on, as many as given
  std::vector<uint8_t> log;
};

struct Seen {
  sim::BootEnd end;
  std::array<uint8_t, 128> cmos;
  std::vector<std::array<uint8_t, 16>> sel;
  std::array<uint8_t, sim::VgaText::WINDOW_SIZE> screen;  // characters and attributes, not text: no allocations
  std::vector<uint8_t> checkpoints;
  bool operator==(const Seen &) const = default;
};

// A record's bytes before the call, in storage kept from input to input: the part of
// CoreHost checked is 210 KiB, which the sanitizer's allocator would map and unmap
// for every run.
template <int Record>
const std::vector<uint8_t> &Snapshot(const uint8_t *p, uint32_t n) {
  static std::vector<uint8_t> copy;
  fuzz::CopyBytes(copy, p, n);
  return copy;
}

bool Unchanged(const std::vector<uint8_t> &before, const uint8_t *now) {
  return fuzz::SameBytes(before.data(), now, before.size());
}

// SEL records without the BMC's own timestamp (bytes 3..6), which follows virtual time.
std::array<uint8_t, 16> WithoutTimestamp(std::array<uint8_t, 16> record) {
  for (int i = 3; i < 7; ++i) record[i] = 0;
  return record;
}

Seen Run(const Input &input, uint8_t afterLog) {
  sim::BoardConfig config;
  config.bmcFaults.absent = input.flags & FLAG_NO_BMC;
  if (input.flags & FLAG_SEL_REFUSED) config.bmcFaults.selCompletionCode = 0xC0;
  sim::Board board(config);
  for (size_t i = 0; i < input.cmos.size(); ++i)
    board.rtc().SetByte(static_cast<uint8_t>(CmosIndex::ERROR_RECORD_MARKER + i), input.cmos[i]);
  sim::FirmwareSetup setup = fuzz::SmallFirmwareSetup();
  setup.ipmiTransport = !(input.flags & FLAG_NO_TRANSPORT);
  sim::FirmwareSession session(board, std::move(setup));
  const auto cmosBefore = board.rtc().Bytes();

  memcore::CoreRecords records{};
  const sim::BootOutcome outcome = sim::RunBoot(
      board,
      [&] {
        session.StartFirmware();
        FUZZ_CHECK(!EFI_ERROR(memcore::MemCoreLocateRecords(&records)), "the core's records are not published");
        if (!input.log.empty())
          std::memcpy(records.CoreHost + CoreHostField::WarningEntries, input.log.data(), input.log.size());
        std::memset(records.CoreHost + AFTER_LOG, afterLog, AFTER_LOG_BYTES);
        for (uint32_t i = 0; i < CORE_HOST_SOCKETS * CORE_HOST_CHANNELS_PER_SOCKET; ++i)
          WriteField8(
              records.CoreHost,
              CoreHostChannelEnabledOffset(i / CORE_HOST_CHANNELS_PER_SOCKET, i % CORE_HOST_CHANNELS_PER_SOCKET),
              (input.enabled >> i) & 1);
        WriteField8(records.MemorySettings, MemorySettingsField::RecoverySwitch, input.recovery);

        // Below the services copy, CoreHost is the core's own bookkeeping (its log of
        // hook calls among it), which the core itself updates around the call: only
        // the bytes from there on are kept and compared.
        const uint32_t from = CoreHostField::PeiServices;
        const auto &host = Snapshot<0>(records.CoreHost + from, CORE_HOST_SIZE - from);
        const auto &settings = Snapshot<1>(records.MemorySettings, MEMORY_SETTINGS_SIZE);
        const auto &platform = Snapshot<2>(records.PlatformHost, PLATFORM_HOST_SIZE);
        session.CallHook(HANDLER_SLOT, {input.major, input.minor, 0, 0, 0, 0});
        const size_t changed = from + fuzz::FirstDifference(records.CoreHost + from, host.data(), host.size());
        FUZZ_CHECK(changed == CORE_HOST_SIZE, "the handler wrote CoreHost byte " + std::to_string(changed));
        FUZZ_CHECK(Unchanged(settings, records.MemorySettings), "the handler wrote into MemorySettings");
        FUZZ_CHECK(Unchanged(platform, records.PlatformHost), "the handler wrote into PlatformHost");
      },
      [&](const sim::BootOutcome &o) {
        fuzz::CheckBoot(board, o, {sim::BootEnd::ColdReset, sim::BootEnd::WarmReset});
        const auto &cmos = board.rtc().Bytes();
        for (unsigned i = FIRST_NVRAM_BYTE; i < 128; ++i) {
          const bool record = i >= CmosIndex::ERROR_RECORD_MARKER && i <= CmosIndex::DISABLED_CHANNEL_MAP_HIGH;
          if (!record && cmos[i] != cmosBefore[i]) fuzz::Fail("the handler changed CMOS " + std::to_string(i));
        }
        if (o.end != sim::BootEnd::None) {
          FUZZ_CHECK(input.recovery == 1 && !(input.flags & FLAG_NO_TRANSPORT) &&
                         cmos[CmosIndex::ERROR_RECORD_MARKER] == ERROR_RECORD_MARKER_VALID,
                     "the handler reset without recovery on, the transport and a recorded DIMM");
          bool changed = false;
          for (uint8_t i = CmosIndex::ERROR_RECORD_MARKER; i <= CmosIndex::BAD_DIMM_BITS_LAST; ++i)
            changed = changed || cmos[i] != cmosBefore[i];
          FUZZ_CHECK(changed, "the handler reset for a record CMOS already held (a boot loop)");
          if (!(input.flags & (FLAG_NO_BMC | FLAG_SEL_REFUSED)))
            FUZZ_CHECK(!board.bmc().StoredSelRecords().empty(), "the handler reset before the SEL entry was stored");
        }
      });

  Seen seen{outcome.end, board.rtc().Bytes(), {}, board.vga().Window(), board.checkpoints().Codes()};
  for (const auto &r : board.bmc().StoredSelRecords()) seen.sel.push_back(WithoutTimestamp(r.bytes));
  fuzz::KeepFirmwareSetup(session.TakeSetup());
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::FuzzInput in(data, size);
  Input input;
  input.major = in.U8();
  input.minor = in.U8();
  input.recovery = in.U8();
  input.flags = in.U8();
  input.enabled = in.U16();
  if (input.flags & FLAG_SEED_CMOS) input.cmos = in.Bytes(RECORD_BYTES);
  input.log = in.Bytes(CoreHostField::WarningEntriesSize);

  const Seen zeroAfter = Run(input, 0x00);
  const Seen onesAfter = Run(input, 0xFF);
  FUZZ_CHECK(zeroAfter == onesAfter, "the handler did otherwise when the bytes after the warning log changed");
  // The boot after a recovery reset, with the same failure, finds the record it left:
  // the checks above hold it to no second reset.
  if (zeroAfter.end != sim::BootEnd::None) {
    Input next = input;
    next.cmos.assign(zeroAfter.cmos.begin() + CmosIndex::ERROR_RECORD_MARKER,
                     zeroAfter.cmos.begin() + CmosIndex::ERROR_RECORD_MARKER + RECORD_BYTES);
    (void)Run(next, 0x00);
  }
  return 0;
}
