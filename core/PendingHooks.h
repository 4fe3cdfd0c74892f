// Board slots of MemoryInitHooks whose subsystems are not built yet (each has the
// MemoryInitHook signature). A slot moves to its subsystem's header when it lands.
#pragma once

#include "MemoryInitHooks.h"

uint32_t TpmSaveStateHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);  // 4
uint32_t BoardConfigHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);   // 26
