// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory-init core stand-in: the component that owns CoreHost, PlatformHost,
// MemorySettings, PlatformPolicy and PlatformSettings, publishes them in the pointer
// registry and calls the board's MemoryInitHooks. It is written apart from the
// module's registry code on purpose, so the two sides of the registry format check
// each other.
#pragma once

#include "MemoryInitHooks.h"
#include "PeiServices.h"

namespace memcore {

// The I/O port the core names in MemorySettings for the board's fatal-error
// checkpoint: a second display beside the POST code port.
inline constexpr uint16_t CORE_CHECKPOINT_PORT = 0x84;

struct CoreRecords {
  uint8_t *CoreHost;
  uint8_t *PlatformHost;
  uint8_t *MemorySettings;
  uint8_t *PlatformPolicy;
  uint8_t *PlatformSettings;
};

// PEIM entry: allocates the records from pool, CoreHost from pages as it is larger
// than one pool HOB holds (zeroed, then the board defaults:
// every channel enabled, both sockets present, fatal-error recovery on, the
// checkpoint port), finds or creates the registry HOB
// and publishes the records in slots 0, 2, 3 and 8. Returns the first failing
// service's status, EFI_BUFFER_TOO_SMALL when the registry HOB has no room for the
// block, else EFI_SUCCESS.
EFI_STATUS EFIAPI MemCoreEntryPoint(void *FileHandle, const EFI_PEI_SERVICES **PeiServices);

// The records as published now (they move when permanent memory is installed).
// EFI_NOT_FOUND when a record is not published.
EFI_STATUS MemCoreLocateRecords(CoreRecords *records);

// Calls slot `slot` of the published MemoryInitHooks with six arguments.
// EFI_NOT_FOUND when MemoryInitHooks is not installed, EFI_INVALID_PARAMETER for a
// slot past the table.
EFI_STATUS MemCoreCallHook(uint32_t slot, const uint32_t args[6], uint32_t *result);

// InstallPeiMemory for the range training found.
EFI_STATUS MemCoreInstallMemory(EFI_PHYSICAL_ADDRESS base, uint64_t length);

}  // namespace memcore
