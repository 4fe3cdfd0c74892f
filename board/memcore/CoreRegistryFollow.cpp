// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "memcore/CoreRegistryFollow.h"
#include "memcore/CoreRecordLayout.h"

#include "Arch.h"
#include "BaseMemory.h"
#include "Hob.h"

namespace memcore {
namespace {

EFI_STATUS EFIAPI RegistryMoved(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *, void *);
EFI_STATUS EFIAPI MpServicesArrived(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *, void *);

const EFI_PEI_NOTIFY_DESCRIPTOR RegistryMovedNotify = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    &MEMORY_DISCOVERED_PPI_GUID,
    RegistryMoved,
};

const EFI_PEI_NOTIFY_DESCRIPTOR MpServicesNotify = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    &MP_SERVICES_PPI_GUID,
    MpServicesArrived,
};

const EFI_PEI_SERVICES **Services() {
  const auto *slot = static_cast<const uint32_t *>(Arch::AddressToPointer(Arch::ReadIdtr().Base - 4));
  return static_cast<const EFI_PEI_SERVICES **>(Arch::AddressToPointer(*slot));
}

void LoadMm7(uint64_t value) {
  Arch::WriteMm7(value);
  Arch::Emms();
}

void EFIAPI LoadMm7OnProcessor(void *value) {
  uint64_t copy;
  CopyMem(&copy, value, sizeof copy);
  LoadMm7(copy);
}

// The first registry HOB of the (moved) list, or null.
core_records::Registry *FindRegistry(const EFI_PEI_SERVICES **ps) {
  void *list = nullptr;
  if (EFI_ERROR((*ps)->GetHobList(ps, &list)) || list == nullptr) return nullptr;
  for (auto *hob = static_cast<uint8_t *>(list);;) {
    const auto *header = static_cast<const EFI_HOB_GENERIC_HEADER *>(static_cast<void *>(hob));
    if (header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || header->HobLength == 0) return nullptr;
    const auto *guidHob = static_cast<const EFI_HOB_GUID_TYPE *>(static_cast<void *>(hob));
    if (header->HobType == EFI_HOB_TYPE_GUID_EXTENSION && header->HobLength >= core_records::REGISTRY_HOB_LENGTH &&
        GuidEqual(guidHob->Name, core_records::REGISTRY_HOB_GUID))
      return static_cast<core_records::Registry *>(static_cast<void *>(hob + sizeof(EFI_HOB_GUID_TYPE)));
    hob += header->HobLength;
  }
}

// Every application processor gets the boot processor's MM7.
void LoadOnAps(const EFI_PEI_SERVICES **ps, EFI_PEI_MP_SERVICES_PPI *mp) {
  uint64_t mm7 = Arch::ReadMm7();
  Arch::Emms();
  (void)mp->StartupAllAPs(ps, mp, LoadMm7OnProcessor, FALSE, 0, &mm7);
}

EFI_STATUS EFIAPI MpServicesArrived(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *, void *ppi) {
  LoadOnAps(Services(), static_cast<EFI_PEI_MP_SERVICES_PPI *>(ppi));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RegistryMoved(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *, void *) {
  const EFI_PEI_SERVICES **ps = Services();
  core_records::Registry *block = FindRegistry(ps);
  // Without the moved block no processor may keep the old one: empty beats stale.
  LoadMm7(Arch::PointerToAddress(block));
  if (block == nullptr) return EFI_NOT_FOUND;
  // The foundation converted each installed descriptor's interface pointer.
  for (uint32_t i = 0; i < core_records::REGISTRY_SLOTS; ++i)
    if (block->Slot[i] != 0) block->Slot[i] = Arch::PointerToAddress(block->Descriptor[i].Ppi);
  void *mp = nullptr;
  if (!EFI_ERROR((*ps)->LocatePpi(ps, &MP_SERVICES_PPI_GUID, 0, nullptr, &mp)) && mp != nullptr) {
    LoadOnAps(ps, static_cast<EFI_PEI_MP_SERVICES_PPI *>(mp));
    return EFI_SUCCESS;
  }
  return (*ps)->NotifyPpi(ps, &MpServicesNotify);
}

}  // namespace

EFI_STATUS CoreFollowRegistry(void *hob) {
  const EFI_PEI_SERVICES **ps = Services();
  const EFI_STATUS status = (*ps)->NotifyPpi(ps, &RegistryMovedNotify);
  if (EFI_ERROR(status)) static_cast<EFI_HOB_GENERIC_HEADER *>(hob)->HobType = EFI_HOB_TYPE_UNUSED;
  return status;
}

}  // namespace memcore
