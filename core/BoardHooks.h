// The slots of MemoryInitHooks that carry this board's behaviour. Each has the
// MemoryInitHook signature and reads only the arguments its slot defines.
#pragma once

#include "MemoryInitHooks.h"

uint32_t PlatformInitHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);       // 0
uint32_t FlashProtectHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);       // 1
uint32_t TpmSaveStateHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);       // 4
uint32_t ShowByteHook(uint32_t code, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);      // 16
uint32_t ReportFatalStatusHook(uint32_t major, uint32_t minor, uint32_t, uint32_t, uint32_t,
                               uint32_t);                                                    // 20
uint32_t BoardConfigHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);        // 26
uint32_t FatalMemoryErrorHook(uint32_t major, uint32_t minor, uint32_t, uint32_t, uint32_t,
                              uint32_t);                                                     // 28
