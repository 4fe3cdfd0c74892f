// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PEI services pointer as this board's modules find it: in the dword below the
// IDT's base, where the PEI core keeps it.
#pragma once

#include "Arch.h"
#include "PeiServices.h"

inline const EFI_PEI_SERVICES **ProbeServices() {
  const auto *slot = static_cast<const uint32_t *>(Arch::AddressToPointer(Arch::ReadIdtr().Base - 4));
  return static_cast<const EFI_PEI_SERVICES **>(Arch::AddressToPointer(*slot));
}
