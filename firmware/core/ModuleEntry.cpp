// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "core/ModuleEntry.h"

#include "core/HookTable.h"
#include "services/PeiServicesAccess.h"
#include "services/Registry.h"
#include "serial/SerialPort.h"

EFI_STATUS EFIAPI MemHooksEntryPoint(void *, const EFI_PEI_SERVICES **) {
  // Constructors first: every hook relies on MM7 holding the registry and on the
  // serial console being set up by the time the core can call it.
  RegistryAttach();
  SerialPortInitialize();
  const EFI_PEI_SERVICES **services = GetPeiServices();
  return (*services)->InstallPpi(services, &MemoryInitHooksDescriptor);
}
