// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory-init core's per-socket MSR service: the table and context it leaves in
// CoreHost for the board's modules (include/CoreMsrService.h).
#pragma once

#include <cstdint>

#include "Efi.h"

namespace memcore {

// The context CoreHost 0x58F58 points to: what the service knows of the board.
struct SocketMsrServiceContext {
  uint32_t Signature;  // "SMSR"
  uint32_t Revision;
};
inline constexpr uint32_t SOCKET_MSR_SERVICE_SIGNATURE = 0x52534D53;  // "SMSR" in memory

// Writes the service's table and context pointers into `coreHost`. Both point into
// the core's read-only image, so they stay valid when the record is moved.
void InstallSocketMsrService(uint8_t *coreHost);

// The service itself (table entry 0x10): writes `msr` on every processor whose
// package number (CPUID leaf 0xB) is `socket`, one after the other, the executing
// processor included. EFI_SUCCESS, or EFI_NOT_FOUND when no processor of that
// socket exists (nothing is written).
uint32_t EFIAPI WriteSocketMsrOnEveryProcessor(uint32_t socket, uint32_t msr, uint32_t low, uint32_t high);

}  // namespace memcore
