// SPDX-License-Identifier: BSD-2-Clause-Patent
// The pointer registry as this module uses it: attaching to (or creating) the
// registry HOB, publishing slots, following the HOB when permanent memory arrives,
// and the two records the module fills on first use (CpuIdentity, EnvironmentInfo).
#pragma once

#include "CpuIdentity.h"
#include "PointerRegistry.h"

// Finds the registry HOB, or creates it (zeroed, with RegistryRefresh registered for
// the memory-discovered PPI), and loads its data address into MM7.
// Returns EFI_SUCCESS when found; when created, NotifyPpi's status; EFI_OUT_OF_RESOURCES
// when CreateHob fails, with MM7 unchanged.
EFI_STATUS RegistryAttach();

// Returns only when `block` is a registry block: its HOB (24 bytes before it) carries
// the registry GUID and room for the block (HobLength 0x158 or more), or the registry
// HOB length exactly. Anything else halts in a dead loop, because every later hook
// would follow garbage pointers or write past the HOB.
void RegistryValidate(const RegistryBlock *block);

// Publishes `pointer` in slot `index` (0..15): fills the slot's descriptor, installs it
// as a PPI the first time the slot is set, then writes the slot. Indices above 15 are
// ignored.
void RegistrySetSlot(RegistryBlock *block, uint32_t index, void *pointer);

// The same with the slot's GUID given: `guid` must be REGISTRY_SLOT_GUIDS[index]'s
// value, and must outlive the PEI phase (the foundation keeps the descriptor).
void RegistrySetSlotAs(RegistryBlock *block, uint32_t index, const EFI_GUID &guid, void *pointer);

// Memory-discovered notification: reloads MM7 from the moved HOB, refreshes every
// slot from its (relocated) descriptor and loads MM7 on the application processors,
// now or when MP services arrive. Returns EFI_SUCCESS or NotifyPpi's status.
EFI_STATUS EFIAPI RegistryRefresh(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_NOTIFY_DESCRIPTOR *Notify,
                                  void *Ppi);

// MP services notification: copies the boot processor's MM7 into every application
// processor's MM7. Always returns EFI_SUCCESS.
EFI_STATUS EFIAPI RegistryLoadOnAps(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_NOTIFY_DESCRIPTOR *Notify,
                                    void *Ppi);

// The registry block MM7 points to on this processor (null before any attach).
RegistryBlock *RegistryFromMm7();

// Slot `index` read through MM7; null when empty or no registry is loaded.
void *RegistryReadSlot(uint32_t index);

// The CpuIdentity record (slot 10), created and filled on first use. Null when its
// pool allocation fails. On a processor whose signature is unknown the record stays
// all zero (CpuFamilyCode 0) and a fresh one is created on every call.
CpuIdentity *GetCpuIdentity();

// Sets *info to the EnvironmentInfo record (slot 9), publishing the environment HOB's
// data on first use. EFI_SUCCESS, or EFI_NOT_FOUND with *info null.
EFI_STATUS GetEnvironmentInfo(void **info);

// TRUE only when EnvironmentInfo exists and its type byte is 2.
BOOLEAN IsEnvironmentType2();

// The PlatformSettings block PlatformPolicy (slot 8) points to, or null without a policy.
void *GetPlatformSettings();
