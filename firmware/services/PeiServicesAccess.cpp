// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "services/PeiServicesAccess.h"

#include "Arch.h"

const EFI_PEI_SERVICES **GetPeiServices() {
  // The PEI core stores the services pointer in the 32-bit word just below the IDT.
  const uint32_t idtBase = Arch::ReadIdtr().Base;
  const auto *slot = static_cast<const uint32_t *>(Arch::AddressToPointer(idtBase - sizeof(uint32_t)));
  return static_cast<const EFI_PEI_SERVICES **>(Arch::AddressToPointer(*slot));
}

void *LocatePpiOrNull(const EFI_GUID &guid) {
  const EFI_PEI_SERVICES **services = GetPeiServices();
  void *ppi = nullptr;
  if (EFI_ERROR((*services)->LocatePpi(services, &guid, 0, nullptr, &ppi))) return nullptr;
  return ppi;
}

EFI_HOB_GUID_TYPE *FindGuidHob(const EFI_GUID &name) {
  const EFI_PEI_SERVICES **services = GetPeiServices();
  void *hobList = nullptr;
  if (EFI_ERROR((*services)->GetHobList(services, &hobList))) return nullptr;
  return FindGuidHobInList(hobList, name);
}

void *BuildGuidHob(const EFI_GUID &name, uint16_t dataSize) {
  const EFI_PEI_SERVICES **services = GetPeiServices();
  void *hob = nullptr;
  const auto length = static_cast<uint16_t>(GUID_HOB_HEADER_SIZE + dataSize);
  if (EFI_ERROR((*services)->CreateHob(services, EFI_HOB_TYPE_GUID_EXTENSION, length, &hob)) || hob == nullptr)
    return nullptr;
  auto *guidHob = static_cast<EFI_HOB_GUID_TYPE *>(hob);
  guidHob->Name = name;
  return GuidHobData(guidHob);
}
