// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the files of the PEI foundation share among themselves: the service entry
// points that go into the services table and the PPIs, and the helpers behind them.
// Modules never include this; they reach the foundation through the table.
#pragma once

#include "PeiFoundation.h"

namespace pei {

// The foundation's own GUID compare, of internal linkage. Not GuidEqual, whose body
// it repeats: the program keeps one copy of that inline function, and in the fuzzing
// build it is the module's, whose coverage counters and comparison tracing would count
// every compare the foundation makes walking its PPI database (each look-up of a
// polling loop) as the module's. Not memcmp: the fuzzing engine hooks it and keeps what
// it compares, and the IA32 stand-ins have no C library. Four 32-bit words: a look-up
// compares a dozen GUIDs, and field by field each byte was a checked load under the
// sanitizers.
static inline bool SameGuid(const EFI_GUID &a, const EFI_GUID &b) {
  static_assert(sizeof(EFI_GUID) == 16);
  const auto *pa = reinterpret_cast<const uint8_t *>(&a), *pb = reinterpret_cast<const uint8_t *>(&b);
  for (int i = 0; i < 16; i += 4) {
    uint32_t wa, wb;
    __builtin_memcpy(&wa, pa + i, 4);
    __builtin_memcpy(&wb, pb + i, 4);
    if (wa != wb) return false;
  }
  return true;
}

inline constexpr uint32_t STALL_DESCRIPTOR = 0;
inline constexpr uint32_t VARIABLE_DESCRIPTOR = 1;
inline constexpr uint32_t PI_PCD_DESCRIPTOR = 2;
inline constexpr uint32_t PCD_DESCRIPTOR = 3;
inline constexpr uint32_t MP_SERVICES_DESCRIPTOR = 4;

constexpr uint32_t ServiceIndex(Service service) { return static_cast<uint32_t>(service); }

// Counts the call; true when the fault plan says this call fails, with the status
// to return in *status. Every service entry point asks this before it acts.
bool PeiServiceFault(PeiCoreInstance *instance, Service service, EFI_STATUS *status);

// The instance whose services pointer the current processor's IDT base - 4 holds;
// null when the IDTR leads nowhere.
PeiCoreInstance *PeiCoreFromIdt();

// The services pointer as modules receive it.
inline const EFI_PEI_SERVICES **PeiServicesOf(PeiCoreInstance *instance) { return &instance->ServicesPointer; }

// ---- PPI database (PpiDatabase.cpp) -------------------------------------------
// InstallPpi without the fault plan, for the foundation's own PPIs.
EFI_STATUS PeiInstallPpiList(PeiCoreInstance *instance, const EFI_PEI_PPI_DESCRIPTOR *list);
// Runs dispatch-type notifications for the PPIs at database index firstPpi onwards.
void PeiRunDispatchNotifies(PeiCoreInstance *instance, uint32_t firstPpi);

EFI_STATUS EFIAPI PeiInstallPpi(const EFI_PEI_SERVICES **services, const EFI_PEI_PPI_DESCRIPTOR *list);
EFI_STATUS EFIAPI PeiReInstallPpi(const EFI_PEI_SERVICES **services, const EFI_PEI_PPI_DESCRIPTOR *oldPpi,
                                  const EFI_PEI_PPI_DESCRIPTOR *newPpi);
EFI_STATUS EFIAPI PeiLocatePpi(const EFI_PEI_SERVICES **services, const EFI_GUID *guid, UINTN instanceNumber,
                               EFI_PEI_PPI_DESCRIPTOR **descriptor, void **ppi);
EFI_STATUS EFIAPI PeiNotifyPpi(const EFI_PEI_SERVICES **services, const EFI_PEI_NOTIFY_DESCRIPTOR *list);

// ---- HOB list and memory (HobAndMemory.cpp) -----------------------------------
// Lays out the PHIT and end-of-list HOBs in the temporary region; false when the
// region is too small for them.
bool PeiInitHobList(PeiCoreInstance *instance);

EFI_STATUS EFIAPI PeiGetBootMode(const EFI_PEI_SERVICES **services, EFI_BOOT_MODE *bootMode);
EFI_STATUS EFIAPI PeiSetBootMode(const EFI_PEI_SERVICES **services, EFI_BOOT_MODE bootMode);
EFI_STATUS EFIAPI PeiGetHobList(const EFI_PEI_SERVICES **services, void **hobList);
EFI_STATUS EFIAPI PeiCreateHob(const EFI_PEI_SERVICES **services, uint16_t type, uint16_t length, void **hob);
EFI_STATUS EFIAPI PeiInstallPeiMemory(const EFI_PEI_SERVICES **services, EFI_PHYSICAL_ADDRESS memoryBegin,
                                      uint64_t memoryLength);
EFI_STATUS EFIAPI PeiAllocatePages(const EFI_PEI_SERVICES **services, EFI_MEMORY_TYPE memoryType, UINTN pages,
                                   EFI_PHYSICAL_ADDRESS *memory);
EFI_STATUS EFIAPI PeiAllocatePool(const EFI_PEI_SERVICES **services, UINTN size, void **buffer);
EFI_STATUS EFIAPI PeiFreePages(const EFI_PEI_SERVICES **services, EFI_PHYSICAL_ADDRESS memory, UINTN pages);
void EFIAPI PeiCopyMem(void *destination, void *source, UINTN length);
void EFIAPI PeiSetMem(void *buffer, UINTN size, uint8_t value);

// ---- status codes and reset (StatusAndReset.cpp) ------------------------------
EFI_STATUS EFIAPI PeiReportStatusCode(const EFI_PEI_SERVICES **services, EFI_STATUS_CODE_TYPE type,
                                      EFI_STATUS_CODE_VALUE value, uint32_t instanceNumber, const EFI_GUID *callerId,
                                      const EFI_STATUS_CODE_DATA *data);
EFI_STATUS EFIAPI PeiResetSystem(const EFI_PEI_SERVICES **services);
void EFIAPI PeiResetSystem2(EFI_RESET_TYPE resetType, EFI_STATUS resetStatus, UINTN dataSize, void *resetData);

// ---- standard PPIs (StandardPpis.cpp, PcdPpis.cpp) -----------------------------
// Fill the PPI function tables in the instance; installation is the caller's.
void PeiInitCpuIo(PeiCoreInstance *instance);
void PeiInitStall(PeiCoreInstance *instance);
void PeiInitVariable(PeiCoreInstance *instance);
void PeiInitMpServices(PeiCoreInstance *instance);
void PeiInitPcdPpis(PeiCoreInstance *instance);

}  // namespace pei
