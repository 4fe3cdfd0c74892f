// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "memerror/FatalErrorHandler.h"

#include "Arch.h"
#include "CoreHost.h"
#include "FieldAccess.h"
#include "Ipmi.h"
#include "MemoryLocation.h"
#include "MemorySettings.h"
#include "PointerRegistry.h"
#include "memerror/CmosRecords.h"
#include "memerror/MemoryErrorMessages.h"
#include "memerror/ResetAndStatus.h"
#include "memerror/SelEntries.h"
#include "services/CmosAccess.h"
#include "services/Registry.h"

namespace {

// ---- the warning log as the handler reads it -------------------------------------
namespace EntryField {
constexpr uint32_t Type = 0;  // u32
constexpr uint32_t Size = 4;  // u16
constexpr uint32_t Socket = 14;
constexpr uint32_t Channel = 15;
constexpr uint32_t Dimm = 17;
}  // namespace EntryField

// Types and sizes fit a byte each.
struct EntryType {
  uint8_t Type;
  uint8_t Size;
  bool Location;
};
// The entry types the core writes, with the size each must carry; a candidate of
// one of these types with another size is not an entry.
constexpr EntryType ENTRY_TYPES[] = {
    {1, 0x13, true},  {2, 0x1E, true},  {3, 0x20, true},  {4, 0x4F, true},  {5, 0x1E, true},     {6, 0x11, false},
    {7, 0x13, false}, {8, 0x19, false}, {9, 0x19, false}, {10, 0x17, true}, {0x15, 0x1E, false}, {0x19, 0x19, true},
};
constexpr uint32_t LAST_ENTRY_TYPE = [] {
  uint32_t last = 0;
  for (const EntryType &t : ENTRY_TYPES) last = t.Type > last ? t.Type : last;
  return last;
}();
// ENTRY_TYPES by type, a byte each: the size, with ENTRY_LOCATION when the type gives
// a location (sizes stay below it); 0 for a type the core does not write. The scan
// asks at every byte offset of the log: a look-up, not a search of the list.
constexpr uint8_t ENTRY_LOCATION = 0x80;
constexpr uint8_t ENTRY_SIZE_MASK = 0x7F;
struct EntryTypeTable {
  uint8_t ByType[LAST_ENTRY_TYPE + 1];
};
constexpr EntryTypeTable ENTRY_TABLE = [] {
  EntryTypeTable table{};
  for (const EntryType &t : ENTRY_TYPES) table.ByType[t.Type] = t.Size | (t.Location ? ENTRY_LOCATION : 0);
  return table;
}();

constexpr uint8_t RECOVERY_ON = 1;
constexpr uint8_t RECOVERY_GIVEN_UP = 0xFF;
constexpr uint8_t ALL_CHANNELS_OF_A_SOCKET = 0xFF;

constexpr uint8_t MAJOR_CORRECTABLE = 0x30;
// Errors that leave no memory at all get their message even without a location.
constexpr uint8_t MAJORS_SHOWN_WITHOUT_LOCATION[] = {0xE8, 0xF0, 0xFE};

// ---- the recovery reset -------------------------------------------------------------
// PM1 status of the ACPI power-management I/O block; its bits clear when written 1.
// PWRBTNOR_STS: a power-button override must not turn the reset into a power-off.
constexpr uint16_t PM1_STATUS_PORT = 0x500;
constexpr uint16_t PM1_STS_PWRBTNOR = 1u << 11;
// The PCH power-management register the board sets before a recovery reset.
constexpr uint32_t PWRM_RESET_PREPARE = 0xFE001020u;
constexpr uint32_t PWRM_RESET_PREPARE_BIT = 1u << 14;
constexpr uint16_t POST_CODE_PORT = 0x80;
constexpr uint8_t POST_CODE_MEMORY_RECOVERY = 0xEC;

struct Location {
  uint8_t Socket = MEMORY_LOCATION_NOT_GIVEN;
  uint8_t Channel = MEMORY_LOCATION_NOT_GIVEN;
  uint8_t Dimm = MEMORY_LOCATION_NOT_GIVEN;
  bool Complete() const { return Socket != MEMORY_LOCATION_NOT_GIVEN && Channel != MEMORY_LOCATION_NOT_GIVEN; }
};

// ENTRY_TABLE's byte for `type`: 0 when the core writes no such type.
uint8_t KnownType(uint32_t type) { return type <= LAST_ENTRY_TYPE ? ENTRY_TABLE.ByType[type] : 0; }

// Every byte offset is a candidate entry start: the log's entries are packed and of
// several sizes, and the core may have written types this board does not know.
// Returns true when a location with a CMOS record byte was found.
bool ScanWarningLog(const uint8_t *host, uint8_t major, Location &at, uint8_t &recovery) {
  const uint8_t *area = host + CoreHostField::WarningEntries;
  for (uint32_t k = 0; k < CoreHostField::WarningEntriesSize; ++k) {
    const uint8_t *entry = area + k;
    const uint8_t type = KnownType(ReadField32(entry, EntryField::Type));
    const uint8_t size = type & ENTRY_SIZE_MASK;
    if (type != 0 && ReadField16(entry, EntryField::Size) != size) continue;
    // An entry that would run past the end of the area is not one: its location
    // bytes would be whatever of CoreHost follows the log.
    if (type != 0 && k + size > CoreHostField::WarningEntriesSize) continue;
    if (type & ENTRY_LOCATION) {
      at.Socket = ReadField8(entry, EntryField::Socket);
      at.Channel = ReadField8(entry, EntryField::Channel);
      const uint8_t dimm = ReadField8(entry, EntryField::Dimm);
      // Two bits per channel in CMOS and a digit on screen only for DIMM 0 and 1.
      at.Dimm = dimm < MEMORY_DIMMS_PER_CHANNEL ? dimm : MEMORY_LOCATION_NOT_GIVEN;
    }
    if (major == MAJOR_CORRECTABLE) {
      recovery = RECOVERY_GIVEN_UP;
      return false;
    }
    if (!at.Complete()) continue;
    if (at.Socket >= MEMORY_SOCKETS) {
      at.Socket = MEMORY_LOCATION_NOT_GIVEN;
      continue;
    }
    if (at.Channel >= MEMORY_CHANNELS_PER_SOCKET) {
      at.Channel = MEMORY_LOCATION_NOT_GIVEN;
      continue;
    }
    return true;
  }
  return false;
}

// Bit socket * 8 + channel set for each channel the core has not enabled.
uint16_t DisabledChannelMap(const uint8_t *host) {
  uint16_t map = 0;
  for (uint8_t i = 0; i < MEMORY_SOCKETS * MEMORY_CHANNELS_PER_SOCKET; ++i) {
    if (ReadField8(host,
                   CoreHostChannelEnabledOffset(i / MEMORY_CHANNELS_PER_SOCKET, i % MEMORY_CHANNELS_PER_SOCKET)) == 0)
      map = static_cast<uint16_t>(map | 1u << i);
  }
  return map;
}

// Records the DIMM for the next boot's report and says whether a reset can help:
// not when its channel is the last one its socket has in service (taking that one
// out would leave the socket without memory), and not when the records already
// held this DIMM before this boot. Then this boot's report did not take the channel
// out (its switch is off, or OrvexSetup could not be read), the next one would not
// either, and a reset would only bring the same failure back on every boot. Nor
// when the CMOS did not keep the record.
bool RecordFailedDimm(const uint8_t *host, const Location &at) {
  const uint16_t map = DisabledChannelMap(host);
  CmosWrite(CmosIndex::DISABLED_CHANNEL_MAP_LOW, static_cast<uint8_t>(map));
  CmosWrite(CmosIndex::DISABLED_CHANNEL_MAP_HIGH, static_cast<uint8_t>(map >> 8));

  const uint16_t withFailed = static_cast<uint16_t>(map | 1u << (at.Socket * MEMORY_CHANNELS_PER_SOCKET + at.Channel));
  if (static_cast<uint8_t>(withFailed >> (at.Socket * MEMORY_CHANNELS_PER_SOCKET)) == ALL_CHANNELS_OF_A_SOCKET)
    return false;

  const uint8_t index = BadDimmBitsIndex(at.Socket, at.Channel);
  const uint8_t mask = BadDimmBitsMask(at.Channel, at.Dimm);
  if (CmosRead(CmosIndex::ERROR_RECORD_MARKER) != ERROR_RECORD_MARKER_VALID) {
    for (uint8_t i = CmosIndex::BAD_DIMM_BITS_FIRST; i <= CmosIndex::BAD_DIMM_BITS_LAST; ++i) CmosWrite(i, 0);
  } else if ((CmosRead(index) & mask) == mask) {
    return false;
  }
  CmosWrite(CmosIndex::ERROR_RECORD_MARKER, ERROR_RECORD_MARKER_VALID);
  CmosWrite(index, static_cast<uint8_t>(CmosRead(index) | mask));
  // Only a record the CMOS kept can take the channel out on the next boot. An RTC
  // that does not keep what is written (a dead well reads all ones) would bring the
  // same failure, and the same reset, back on every boot.
  return CmosRead(CmosIndex::ERROR_RECORD_MARKER) == ERROR_RECORD_MARKER_VALID && (CmosRead(index) & mask) == mask;
}

[[noreturn]] void ResetForRecovery() {
  Arch::IoWrite16(PM1_STATUS_PORT, PM1_STS_PWRBTNOR);
  Arch::MmioWrite32(PWRM_RESET_PREPARE, Arch::MmioRead32(PWRM_RESET_PREPARE) | PWRM_RESET_PREPARE_BIT);
  Arch::IoWrite8(POST_CODE_PORT, POST_CODE_MEMORY_RECOVERY);
  (void)ResetPlatform();
  // A platform that took the reset over resets the board itself.
  Arch::CpuDeadLoop();
}

// The transport as the core's own copy of the services pointer finds it.
const IPMI_TRANSPORT_PPI *LocateTransport(const uint8_t *host) {
  auto **services = static_cast<const EFI_PEI_SERVICES **>(ReadPointerField(host, CoreHostField::PeiServices));
  if (services == nullptr) return nullptr;
  void *ppi = nullptr;
  if (EFI_ERROR((*services)->LocatePpi(services, &IPMI_TRANSPORT_PPI_GUID, 0, nullptr, &ppi))) return nullptr;
  return static_cast<const IPMI_TRANSPORT_PPI *>(ppi);
}

bool ShownWithoutLocation(uint8_t major) {
  for (uint8_t m : MAJORS_SHOWN_WITHOUT_LOCATION)
    if (m == major) return true;
  return false;
}

}  // namespace

void HandleFatalMemoryError(void *hostRecord, uint8_t major, uint8_t minor) {
  const auto *host = static_cast<const uint8_t *>(hostRecord);
  const void *settings = RegistryReadSlot(RegistrySlot::MemorySettings);
  uint8_t recovery = settings != nullptr ? ReadField8(settings, MemorySettingsField::RecoverySwitch) : 0;

  Location at;
  const bool located = host != nullptr && ScanWarningLog(host, major, at, recovery);
  if (located) {
    if (recovery != RECOVERY_ON || !RecordFailedDimm(host, at)) recovery = RECOVERY_GIVEN_UP;
  } else {
    recovery = RECOVERY_GIVEN_UP;
  }

  if (!at.Complete()) {
    if (ShownWithoutLocation(major)) ShowMemoryError(major, minor, at.Socket, at.Channel, at.Dimm);
  } else {
    if (const IPMI_TRANSPORT_PPI *transport = LocateTransport(host)) {
      (void)SelLogMemoryError(transport, major, at.Socket, at.Channel, at.Dimm);
      if (recovery == RECOVERY_ON) ResetForRecovery();
    }
    if (major != MAJOR_CORRECTABLE) ShowMemoryError(major, minor, at.Socket, at.Channel, at.Dimm);
  }

  // The checkpoint port is MemorySettings' to name; without the records there is
  // no port to trust.
  if (host != nullptr && settings != nullptr)
    Arch::IoWrite8(ReadField16(settings, MemorySettingsField::CheckpointPort), major);
}

uint32_t EFIAPI FatalMemoryErrorHook(uint32_t major, uint32_t minor, uint32_t, uint32_t, uint32_t, uint32_t) {
  HandleFatalMemoryError(RegistryReadSlot(RegistrySlot::CoreHost), static_cast<uint8_t>(major),
                         static_cast<uint8_t>(minor));
  return 0;
}
