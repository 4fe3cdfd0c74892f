// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PPI database: installation, re-installation, look-up by GUID and instance, and
// notifications, with the order guarantees the board's modules rely on.
#include "PeiCoreInternal.h"

namespace pei {

namespace {

// A list without its terminator would otherwise be walked through whatever memory
// follows it; no real list is longer than the database.
constexpr uint32_t MAX_LIST_LENGTH = MAX_PPIS;

bool IsAbsent(const PeiCoreInstance *instance, const EFI_GUID &guid) {
  for (uint32_t i = 0; i < instance->AbsentPpiCount; ++i)
    if (SameGuid(*instance->AbsentPpis[i], guid)) return true;
  return false;
}

bool IsCallback(const EFI_PEI_NOTIFY_DESCRIPTOR *notify) {
  return (notify->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK) != 0;
}

void Notify(PeiCoreInstance *instance, const EFI_PEI_NOTIFY_DESCRIPTOR *notify, const EFI_PEI_PPI_DESCRIPTOR *ppi) {
  notify->Notify(PeiServicesOf(instance), notify, ppi->Ppi);
}

// Callback notifications for the PPIs at index [first, last). Only notifications
// registered before these PPIs arrived are run here: one registered by a callback
// in the meantime has already seen them as installed PPIs.
void RunCallbacks(PeiCoreInstance *instance, uint32_t first, uint32_t last) {
  const uint32_t notifies = instance->NotifyCount;
  for (uint32_t p = first; p < last; ++p) {
    const EFI_PEI_PPI_DESCRIPTOR *ppi = instance->Ppis[p].Descriptor;
    for (uint32_t n = 0; n < notifies; ++n) {
      const EFI_PEI_NOTIFY_DESCRIPTOR *notify = instance->Notifies[n].Descriptor;
      if (IsCallback(notify) && SameGuid(*notify->Guid, *ppi->Guid)) Notify(instance, notify, ppi);
    }
  }
}

// A polling loop asks for the same PPI call after call: the entry found or made last
// is tried first. Returns the GUID's index in LocatedPpis, or MAX_LOCATED_PPIS when
// it was not kept.
uint32_t RecordLocated(PeiCoreInstance *instance, const EFI_GUID &guid) {
  const uint32_t kept = instance->LocatedPpiCount < MAX_LOCATED_PPIS ? instance->LocatedPpiCount : MAX_LOCATED_PPIS;
  const uint32_t last = instance->LastLocatedPpi;
  if (last < kept && SameGuid(instance->LocatedPpis[last], guid)) return last;
  // The address the GUID came from last is only a guess (a caller's copy on its stack
  // may hold another GUID by now): the GUID found there is compared too.
  for (uint32_t i = 0; i < kept; ++i) {
    if (instance->LocatedFrom[i] != &guid || !SameGuid(instance->LocatedPpis[i], guid)) continue;
    instance->LastLocatedPpi = i;
    return i;
  }
  for (uint32_t i = 0; i < kept; ++i) {
    if (!SameGuid(instance->LocatedPpis[i], guid)) continue;
    instance->LastLocatedPpi = i;
    instance->LocatedFrom[i] = &guid;
    return i;
  }
  ++instance->LocatedPpiCount;
  if (kept == MAX_LOCATED_PPIS) return MAX_LOCATED_PPIS;
  instance->LocatedPpis[kept] = guid;
  instance->LocatedFrom[kept] = &guid;
  instance->LocatedAt[kept] = 0;
  instance->LocatedPast[kept] = 0;
  instance->LastLocatedPpi = kept;
  return kept;
}

}  // namespace

EFI_STATUS PeiInstallPpiList(PeiCoreInstance *instance, const EFI_PEI_PPI_DESCRIPTOR *list) {
  if (list == nullptr) return EFI_INVALID_PARAMETER;
  // The whole list is checked first, so that a bad descriptor installs none of it.
  uint32_t kept = 0;
  for (uint32_t i = 0;; ++i) {
    if (i == MAX_LIST_LENGTH) return EFI_OUT_OF_RESOURCES;
    const EFI_PEI_PPI_DESCRIPTOR &d = list[i];
    if ((d.Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) == 0 || d.Guid == nullptr) return EFI_INVALID_PARAMETER;
    if (!IsAbsent(instance, *d.Guid)) ++kept;
    if ((d.Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) break;
  }
  if (kept > MAX_PPIS - instance->PpiCount) return EFI_OUT_OF_RESOURCES;

  const uint32_t first = instance->PpiCount;
  for (uint32_t i = 0;; ++i) {
    const EFI_PEI_PPI_DESCRIPTOR &d = list[i];
    if (!IsAbsent(instance, *d.Guid)) instance->Ppis[instance->PpiCount++].Descriptor = &d;
    if ((d.Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) break;
  }
  RunCallbacks(instance, first, instance->PpiCount);
  return EFI_SUCCESS;
}

void PeiRunDispatchNotifies(PeiCoreInstance *instance, uint32_t firstPpi) {
  const uint32_t ppis = instance->PpiCount;
  for (uint32_t p = firstPpi; p < ppis; ++p) {
    const EFI_PEI_PPI_DESCRIPTOR *ppi = instance->Ppis[p].Descriptor;
    if (IsAbsent(instance, *ppi->Guid)) continue;
    for (uint32_t n = 0; n < instance->NotifyCount; ++n) {
      const EFI_PEI_NOTIFY_DESCRIPTOR *notify = instance->Notifies[n].Descriptor;
      if (!IsCallback(notify) && SameGuid(*notify->Guid, *ppi->Guid)) Notify(instance, notify, ppi);
    }
  }
}

EFI_STATUS EFIAPI PeiInstallPpi(const EFI_PEI_SERVICES **services, const EFI_PEI_PPI_DESCRIPTOR *list) {
  PeiCoreInstance *instance = PeiCoreFromServices(services);
  EFI_STATUS status;
  if (PeiServiceFault(instance, Service::InstallPpi, &status)) return status;
  return PeiInstallPpiList(instance, list);
}

EFI_STATUS EFIAPI PeiReInstallPpi(const EFI_PEI_SERVICES **services, const EFI_PEI_PPI_DESCRIPTOR *oldPpi,
                                  const EFI_PEI_PPI_DESCRIPTOR *newPpi) {
  PeiCoreInstance *instance = PeiCoreFromServices(services);
  EFI_STATUS status;
  if (PeiServiceFault(instance, Service::ReInstallPpi, &status)) return status;
  if (oldPpi == nullptr || newPpi == nullptr || newPpi->Guid == nullptr ||
      (newPpi->Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) == 0)
    return EFI_INVALID_PARAMETER;
  for (uint32_t p = 0; p < instance->PpiCount; ++p) {
    if (instance->Ppis[p].Descriptor != oldPpi) continue;
    instance->Ppis[p].Descriptor = newPpi;
    for (uint32_t i = 0; i < MAX_LOCATED_PPIS; ++i) instance->LocatedAt[i] = instance->LocatedPast[i] = 0;
    // Those waiting for the GUID hear of the new interface as of a new installation.
    if (!IsAbsent(instance, *newPpi->Guid)) RunCallbacks(instance, p, p + 1);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI PeiLocatePpi(const EFI_PEI_SERVICES **services, const EFI_GUID *guid, UINTN instanceNumber,
                               EFI_PEI_PPI_DESCRIPTOR **descriptor, void **ppi) {
  PeiCoreInstance *instance = PeiCoreFromServices(services);
  EFI_STATUS status;
  if (PeiServiceFault(instance, Service::LocatePpi, &status)) return status;
  if (guid == nullptr) return EFI_NOT_FOUND;
  const uint32_t located = RecordLocated(instance, *guid);
  if (IsAbsent(instance, *guid)) return EFI_NOT_FOUND;
  // The first instance, found before, is where it was, and one not found before can
  // only be among the PPIs installed since; the database is walked whole for the
  // other instances.
  const bool first = instanceNumber == 0 && located < MAX_LOCATED_PPIS;
  uint32_t from = 0;
  if (first) {
    if (instance->LocatedAt[located] != 0) {
      const EFI_PEI_PPI_DESCRIPTOR *d = instance->Ppis[instance->LocatedAt[located] - 1].Descriptor;
      if (SameGuid(*d->Guid, *guid)) {
        if (descriptor != nullptr) *descriptor = const_cast<EFI_PEI_PPI_DESCRIPTOR *>(d);
        if (ppi != nullptr) *ppi = d->Ppi;
        return EFI_SUCCESS;
      }
    } else {
      from = instance->LocatedPast[located];
    }
  }
  UINTN seen = 0;
  for (uint32_t p = from; p < instance->PpiCount; ++p) {
    const EFI_PEI_PPI_DESCRIPTOR *d = instance->Ppis[p].Descriptor;
    if (!SameGuid(*d->Guid, *guid) || seen++ != instanceNumber) continue;
    if (first) instance->LocatedAt[located] = p + 1;
    // The database holds the caller's descriptor; PI hands it back non-const.
    if (descriptor != nullptr) *descriptor = const_cast<EFI_PEI_PPI_DESCRIPTOR *>(d);
    if (ppi != nullptr) *ppi = d->Ppi;
    return EFI_SUCCESS;
  }
  if (first) instance->LocatedPast[located] = instance->PpiCount;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI PeiNotifyPpi(const EFI_PEI_SERVICES **services, const EFI_PEI_NOTIFY_DESCRIPTOR *list) {
  PeiCoreInstance *instance = PeiCoreFromServices(services);
  EFI_STATUS status;
  if (PeiServiceFault(instance, Service::NotifyPpi, &status)) return status;
  if (list == nullptr) return EFI_INVALID_PARAMETER;
  uint32_t length = 0;
  for (;; ++length) {
    if (length == MAX_LIST_LENGTH) return EFI_OUT_OF_RESOURCES;
    const EFI_PEI_NOTIFY_DESCRIPTOR &d = list[length];
    if ((d.Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES) == 0 || d.Guid == nullptr || d.Notify == nullptr)
      return EFI_INVALID_PARAMETER;
    if ((d.Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) break;
  }
  ++length;
  if (length > MAX_NOTIFIES - instance->NotifyCount) return EFI_OUT_OF_RESOURCES;

  // All of the list is registered before any callback runs, so that a PPI that one
  // callback installs reaches the list's other entries through installation.
  const uint32_t first = instance->NotifyCount;
  for (uint32_t i = 0; i < length; ++i) instance->Notifies[instance->NotifyCount++].Descriptor = &list[i];

  // A PPI that is already there is announced at once, as a PI PEI core does; PPIs
  // that these callbacks install are announced by their installation.
  const uint32_t installed = instance->PpiCount;
  for (uint32_t n = first; n < first + length; ++n) {
    const EFI_PEI_NOTIFY_DESCRIPTOR *notify = instance->Notifies[n].Descriptor;
    if (!IsCallback(notify) || IsAbsent(instance, *notify->Guid)) continue;
    for (uint32_t p = 0; p < installed; ++p) {
      const EFI_PEI_PPI_DESCRIPTOR *ppi = instance->Ppis[p].Descriptor;
      if (SameGuid(*ppi->Guid, *notify->Guid)) Notify(instance, notify, ppi);
    }
  }
  return EFI_SUCCESS;
}

void PeiMakePpiAbsent(PeiCoreInstance *instance, const EFI_GUID *guid) {
  if (guid == nullptr || instance->AbsentPpiCount == MAX_ABSENT_PPIS) return;
  instance->AbsentPpis[instance->AbsentPpiCount++] = guid;
}

}  // namespace pei
