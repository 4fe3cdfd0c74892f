// What boardsim knows about each MemoryInitHooks slot: a name for people, whether
// the slot returns a value, whether its behaviour is built yet, and the sample
// arguments the simulated memory-init core passes.
#pragma once

#include <array>
#include <cstdint>

namespace boardsim {

struct HookSlotInfo {
  const char *name;
  bool hasResult;
  bool built;
  std::array<uint32_t, 6> sampleArgs;
};

const HookSlotInfo &HookSlot(uint32_t slot);

// Names of the PPIs and HOBs a person sees on this board, by GUID.
const char *KnownGuidName(const void *guid);

}  // namespace boardsim
