// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "services/SetupVariables.h"

#include "Arch.h"
#include "BaseMemory.h"
#include "services/PeiServicesAccess.h"

namespace {

constexpr UINTN PAGE_SIZE = 4096;

const EFI_PEI_READ_ONLY_VARIABLE2_PPI *VariablePpi() {
  return static_cast<const EFI_PEI_READ_ONLY_VARIABLE2_PPI *>(LocatePpiOrNull(READ_ONLY_VARIABLE2_PPI_GUID));
}

// Reads one variable into its section through a transfer buffer of whole pages.
EFI_STATUS CopyVariable(const SetupVariable &variable, uint8_t *section) {
  const EFI_PEI_READ_ONLY_VARIABLE2_PPI *ppi = VariablePpi();
  if (ppi == nullptr) return EFI_NOT_FOUND;
  const UINTN pages = (variable.Size + PAGE_SIZE - 1) / PAGE_SIZE;
  const EFI_PEI_SERVICES **services = GetPeiServices();
  EFI_PHYSICAL_ADDRESS buffer = 0;
  if (pages == 0 || EFI_ERROR((*services)->AllocatePages(services, EfiBootServicesData, pages, &buffer)))
    return EFI_NOT_FOUND;
  void *transfer = Arch::AddressToPointer(static_cast<uint32_t>(buffer));
  UINTN size = variable.Size;
  const EFI_STATUS status = GetSetupVariable(ppi, variable, &size, transfer);
  // Only what GetVariable wrote is copied: past it the fresh pages hold whatever
  // they held, and that must not reach the cache. The rest of a shorter variable's
  // section stays as cleared, as does the whole section of one that was not read.
  if (!EFI_ERROR(status) && size <= variable.Size) CopyMem(section, transfer, size);
  (*services)->FreePages(services, buffer, pages);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS GetSetupVariable(const EFI_PEI_READ_ONLY_VARIABLE2_PPI *ppi, const SetupVariable &variable, UINTN *size,
                            void *buffer) {
  CHAR16 name[SETUP_VARIABLE_NAME_CAPACITY];
  uint32_t i = 0;
  do {
    name[i] = static_cast<uint8_t>(variable.Name[i]);
  } while (variable.Name[i++] != 0);
  return ppi->GetVariable(ppi, name, variable.Guid, nullptr, size, buffer);
}

EFI_STATUS SetupCacheFill(uint8_t *cache) {
  if (cache == nullptr) return EFI_INVALID_PARAMETER;
  ZeroMem(cache, SETUP_CACHE_SIZE);
  uint8_t *cursor = cache;
  for (const SetupVariable *v = SETUP_VARIABLES; v->Guid != nullptr; ++v) {
    const EFI_STATUS status = CopyVariable(*v, cursor);
    if (EFI_ERROR(status)) return status;
    cursor += v->Size;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ReadSetupVariable(const EFI_GUID &guid, void *buffer) {
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  const SetupVariable *v = SETUP_VARIABLES;
  while (v->Guid != nullptr && !GuidEqual(*v->Guid, guid)) ++v;
  if (v->Guid == nullptr) return EFI_NOT_FOUND;
  return ReadSetupVariable(*v, buffer);
}

EFI_STATUS ReadSetupVariable(const SetupVariable &variable, void *buffer) {
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  const EFI_PEI_READ_ONLY_VARIABLE2_PPI *ppi = VariablePpi();
  if (ppi == nullptr) return EFI_NOT_FOUND;
  UINTN size = variable.Size;
  return GetSetupVariable(ppi, variable, &size, buffer);
}
