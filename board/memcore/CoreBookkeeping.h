// SPDX-License-Identifier: BSD-2-Clause-Patent
// Where the memory-init core keeps its own bookkeeping in CoreHost, well below every
// field the board reads: what it did in this boot, for whoever inspects the boot.
#pragma once

#include <cstdint>

#include "memcore/BootFlow.h"

namespace memcore::Bookkeeping {

inline constexpr uint32_t TRAINED_CHANNELS = 0x0FC;  // u16, bit socket * 8 + channel
inline constexpr uint32_t CALL_LOG_COUNT = 0x100;
inline constexpr uint32_t CALL_LOG_ENTRIES = 0x104;
inline constexpr uint32_t CALL_LOG_ENTRY_SIZE = sizeof(HookCallRecord);
inline constexpr uint32_t CALL_LOG_END = CALL_LOG_ENTRIES + HOOK_CALL_LOG_ENTRIES * CALL_LOG_ENTRY_SIZE;
inline constexpr uint32_t OBSERVER = CALL_LOG_END;
inline constexpr uint32_t OBSERVER_CONTEXT = OBSERVER + 4;

}  // namespace memcore::Bookkeeping
