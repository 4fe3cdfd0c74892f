// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "memcore/CoreWarningLog.h"
#include "memcore/CoreRecordLayout.h"

#include "BaseMemory.h"
#include "FieldAccess.h"

namespace memcore {
namespace {

// Header offset 0: the bytes of the entry area in use (the core's own bookkeeping).
constexpr uint32_t HEADER_USED = 0;

struct EntryType {
  uint32_t Type;
  uint16_t Size;
};
constexpr EntryType ENTRY_TYPES[] = {
    {1, 0x13}, {2, 0x1E}, {3, 0x20}, {4, 0x4F},  {5, 0x1E},    {6, 0x11},
    {7, 0x13}, {8, 0x19}, {9, 0x19}, {10, 0x17}, {0x15, 0x1E}, {0x19, 0x19},
};

uint8_t *Area(uint8_t *coreHost) { return coreHost + core_records::CoreHost::WARNING_ENTRIES; }

}  // namespace

uint16_t WarningEntrySize(uint32_t type) {
  for (const EntryType &t : ENTRY_TYPES)
    if (t.Type == type) return t.Size;
  return 0;
}

void WarningLogClear(uint8_t *coreHost) {
  ZeroMem(coreHost + core_records::CoreHost::WARNING_LOG,
          core_records::CoreHost::WARNING_LOG_HEADER_SIZE + core_records::CoreHost::WARNING_ENTRIES_SIZE);
}

EFI_STATUS WarningLogPlace(uint8_t *coreHost, uint32_t offset, uint32_t type, uint16_t size, uint8_t socket,
                           uint8_t channel, uint8_t dimm) {
  if (size < WARNING_ENTRY_MIN_SIZE || offset > core_records::CoreHost::WARNING_ENTRIES_SIZE - size)
    return EFI_INVALID_PARAMETER;
  uint8_t *entry = Area(coreHost) + offset;
  ZeroMem(entry, size);
  WriteField32(entry, WarningEntryField::Type, type);
  WriteField16(entry, WarningEntryField::Size, size);
  WriteField8(entry, WarningEntryField::Socket, socket);
  WriteField8(entry, WarningEntryField::Channel, channel);
  WriteField8(entry, WarningEntryField::Dimm, dimm);
  return EFI_SUCCESS;
}

EFI_STATUS WarningLogAppend(uint8_t *coreHost, uint32_t type, uint8_t socket, uint8_t channel, uint8_t dimm) {
  const uint16_t size = WarningEntrySize(type);
  if (size == 0) return EFI_UNSUPPORTED;
  uint8_t *header = coreHost + core_records::CoreHost::WARNING_LOG;
  const uint32_t used = ReadField32(header, HEADER_USED);
  if (used > core_records::CoreHost::WARNING_ENTRIES_SIZE - size) return EFI_OUT_OF_RESOURCES;
  const EFI_STATUS status = WarningLogPlace(coreHost, used, type, size, socket, channel, dimm);
  if (!EFI_ERROR(status)) WriteField32(header, HEADER_USED, used + size);
  return status;
}

}  // namespace memcore
