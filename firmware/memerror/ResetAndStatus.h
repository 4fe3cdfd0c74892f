// SPDX-License-Identifier: BSD-2-Clause-Patent
// Restarting the board after a recorded memory failure, and the PI status codes of a
// fatal memory error for the firmware's status-code listeners.
#pragma once

#include "Efi.h"
#include "MemoryInitHooks.h"

// Status code type of every report here: an error code (2) of major severity.
inline constexpr uint32_t MEMORY_ERROR_STATUS_TYPE = 0x80000002;
// Class software, subclass 0x0F, error 2: sent first, without a caller ID.
inline constexpr uint32_t STATUS_SOFTWARE_MEMORY_FATAL = 0x030F1002;
// Computing unit, memory: no memory detected / none useful.
inline constexpr uint32_t STATUS_MEMORY_NONE_DETECTED = 0x00051009;
inline constexpr uint32_t STATUS_MEMORY_NONE_USEFUL = 0x0005100A;
inline constexpr EFI_GUID MEMORY_STATUS_CALLER_ID = Guid("b894c949-a1f8-41c1-a7c0-df523ad91c15");

// Offers the reset to slot 15 of the first installed MemoryInitHooks (argument 2);
// when that answers anything but HOOK_NOT_HANDLED, returns its answer: the platform
// took the reset over. Otherwise resets warm through ResetSystem2 and, should that
// come back, through the reset control register (6 to port 0xCF9). Returns
// EFI_DEVICE_ERROR only when even that did not reset the board.
uint32_t ResetPlatform();

// Reports `value` with MEMORY_ERROR_STATUS_TYPE, instance 0, MEMORY_STATUS_CALLER_ID
// and no data, through the PEI services of this boot. The status is not examined.
void ReportMemoryStatusCode(uint32_t value);

// MemoryInitHooks slot 20. Majors 0xE8 and 0x2A, and 0x17 with minor 0x18, report
// STATUS_SOFTWARE_MEMORY_FATAL (through the services pointer CoreHost holds; not at
// all without a CoreHost) and then STATUS_MEMORY_NONE_DETECTED; major 0xEB reports
// STATUS_MEMORY_NONE_USEFUL. Only the low bytes of both arguments count. Then the
// slot-20 extra callbacks run with (major, minor). Always returns HOOK_NOT_HANDLED.
uint32_t EFIAPI ReportFatalStatus(uint32_t major, uint32_t minor, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6);
