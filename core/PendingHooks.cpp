// Board slots whose subsystems are not built yet. Each answers the neutral value of
// its result so that the memory-init core proceeds as if the board had no such step.
#include "core/PendingHooks.h"

uint32_t TpmSaveStateHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

uint32_t BoardConfigHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
