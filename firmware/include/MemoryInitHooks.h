// SPDX-License-Identifier: BSD-2-Clause-Patent
// MemoryInitHooks: the PPI through which the memory-init core calls board code.
#pragma once

#include "Guid.h"

inline constexpr EFI_GUID MEMORY_INIT_HOOKS_PPI_GUID = Guid("e7a19242-a532-210f-7d3a-42bc17189421");

inline constexpr uint32_t MEMORY_INIT_HOOKS_REVISION = 8;
inline constexpr uint32_t MEMORY_INIT_HOOK_COUNT = 29;

// A hook's answer that it did nothing: the caller applies its own default.
inline constexpr uint32_t HOOK_NOT_HANDLED = 11;

// Every slot has this type. Under IA32 cdecl the caller cleans the stack, so a slot
// may read fewer arguments than are passed; slots without a result return 0.
using MemoryInitHook = uint32_t(EFIAPI *)(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6);

struct MemoryInitHooks {
  uint32_t Revision;
  MemoryInitHook Slot[MEMORY_INIT_HOOK_COUNT];
};
static_assert(sizeof(MemoryInitHooks) == 120);
static_assert(offsetof(MemoryInitHooks, Slot) == 0x04);
static_assert(offsetof(MemoryInitHooks, Slot) + 28 * sizeof(MemoryInitHook) == 0x74);

// Slots whose behaviour is the board's own (the rest answer fixed defaults).
namespace HookSlot {
inline constexpr uint32_t PlatformInit = 0;
inline constexpr uint32_t FlashProtect = 1;
inline constexpr uint32_t TpmSaveState = 4;
inline constexpr uint32_t ResetOverride = 15;
inline constexpr uint32_t ShowByte = 16;
inline constexpr uint32_t ReportFatalStatus = 20;
inline constexpr uint32_t BoardConfig = 26;
inline constexpr uint32_t FatalMemoryError = 28;
}  // namespace HookSlot
