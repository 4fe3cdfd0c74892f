// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory-init core's boot after its entry: it calls the board's hooks at their
// moments, trains memory and hands it to PEI. It also keeps, in its own part of
// CoreHost, a log of the hook calls it made, for whoever inspects the boot.
#pragma once

#include "PeiServices.h"
#include "memcore/MemoryTraining.h"

namespace memcore {

// The core's progress bytes, shown by slot 16 in the screen corner.
inline constexpr uint32_t PROGRESS_TRAINING = 0xB1;
inline constexpr uint32_t PROGRESS_MEMORY_READY = 0xBF;

// The core's hook calls around training: slot 0 (platform init), slot 1 (flash
// protection) unless `flashProtection` is false (a machine without the protection
// MSRs), slot 4 (TPM state), slot 26 (board configuration data), slot 16 with
// PROGRESS_TRAINING, training against `slots` (on a failing DIMM: slots 20 and 28,
// and a halt should the board not reset), slot 16 with PROGRESS_MEMORY_READY.
// EFI_NOT_FOUND when the core's records are missing, else EFI_SUCCESS.
EFI_STATUS MemCoreRunHooksAndTraining(DimmSlotReader slots = ReadDimmSlotRegister, bool flashProtection = true);

// MemCoreRunHooksAndTraining on the board's DIMM slots, then InstallPeiMemory over
// [base, base + length). Returns InstallPeiMemory's status, EFI_NOT_FOUND when the
// core's records or MemoryInitHooks are missing.
EFI_STATUS MemCoreRunBoot(EFI_PHYSICAL_ADDRESS base, uint64_t length);

// The hook calls the core made, oldest first, as far as its log holds them.
struct HookCallRecord {
  uint32_t Slot;
  uint32_t A1, A2;
  uint32_t Result;
  uint32_t Returned;  // 0 for a call that did not come back (a reset, a halt)
};
inline constexpr uint32_t HOOK_CALL_LOG_ENTRIES = 32;
// Copies up to `room` records into `out`; returns how many calls were made.
uint32_t MemCoreHookCalls(HookCallRecord *out, uint32_t room);

// Whoever starts the core may watch its hook calls (the simulator meters what each
// hook takes from the foundation): `observer` runs before each call (after = false)
// and once it returned (after = true), with `context`.
using HookObserver = void (*)(void *context, uint32_t slot, bool after);
void MemCoreObserveHookCalls(HookObserver observer, void *context);
void MemCoreNotifyHookObserver(uint32_t slot, bool after);

// Logs a call as it starts, and its result once it returns, in CoreHost. The log
// drops calls past its size, still counting them.
uint32_t MemCoreLogHookCall(uint32_t slot, uint32_t a1, uint32_t a2);
void MemCoreLogHookResult(uint32_t call, uint32_t result);

}  // namespace memcore
