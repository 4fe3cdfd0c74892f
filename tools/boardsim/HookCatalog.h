// SPDX-License-Identifier: BSD-2-Clause-Patent
// What boardsim knows about each MemoryInitHooks slot: a name for people and whether
// the slot returns a value.
#pragma once

#include <array>
#include <cstdint>

namespace boardsim {

struct HookSlotInfo {
  const char *name;
  bool hasResult;
};

const HookSlotInfo &HookSlot(uint32_t slot);

// Names of the PPIs and HOBs a person sees on this board, by GUID.
const char *KnownGuidName(const void *guid);

}  // namespace boardsim
