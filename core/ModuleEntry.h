// The module's PEIM entry point.
#pragma once

#include "PeiServices.h"

// Attaches the pointer registry, brings up the serial console, then publishes
// MemoryInitHooks. Neither parameter is used: the services pointer comes from the
// IDT. Returns InstallPpi's status; the constructors' failures do not stop it.
EFI_STATUS EFIAPI MemHooksEntryPoint(const void *FileHandle, const EFI_PEI_SERVICES **PeiServices);
