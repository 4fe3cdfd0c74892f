// MemoryInitHooks as this board publishes it.
#pragma once

#include "MemoryInitHooks.h"
#include "PeiServices.h"
#include "services/ExtraCallbacks.h"

extern const MemoryInitHooks MemoryInitHooksPpi;
extern const EFI_PEI_PPI_DESCRIPTOR MemoryInitHooksDescriptor;
