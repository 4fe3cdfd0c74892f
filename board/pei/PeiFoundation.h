// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PEI foundation stand-in: PEI services, the standard PPIs, HOB list, pool and
// temporary-memory migration, as a PI PEI core provides them to this board's modules.
//
// It is firmware: no heap, no library, no writable globals. All of its state lives
// in one PeiCoreInstance placed in memory that its starter provides (on the board,
// the PEI core's stack); HOBs, pool and pages come from the temporary-memory region
// and, after migration, from permanent memory.
//
// Behaviour that the board's modules rely on, beyond what the PI standard says:
//  - NotifyPpi for a PPI that is already installed: the callback runs at once, once
//    for each matching PPI already in the database, in installation order, before
//    NotifyPpi returns (as a PI PEI core does). Later installations call it again.
//  - InstallPpi keeps the caller's descriptor, not a copy: LocatePpi returns the
//    descriptor's Ppi field as it stands at the time of the call.
//  - Migration (PeiMigrateToPermanentMemory): the used part of the temporary region
//    (HOB list at its bottom, pool and pages at its top) is copied to the same
//    offsets in permanent memory; every pointer of the PPI and notify databases
//    that points into the temporary region, to a descriptor, to its GUID or to its
//    interface, is converted (for descriptors, in their moved copy); what was used
//    of the temporary region is then filled with 0xAF so that stale users are
//    caught (the rest was never handed out); finally the
//    memory-discovered PPI is installed, and MP services as configured.
//  - InstallPeiMemory takes a range that lies inside Config.PermanentMemory and is
//    at least as large as the temporary region, since migration keeps offsets;
//    anything else is EFI_INVALID_PARAMETER.
//  - AllocatePool and AllocatePages never return memory twice; FreePages is accepted
//    and frees nothing for reuse. Pages given back before the move, the pages
//    allocated last each time (a transfer buffer taken and returned in turn), are
//    not copied by migration, unless a PPI or notify descriptor, its GUID or its
//    interface lies in them; they are still marked stale. AllocatePool refuses more than 0xFFF0 bytes
//    (EFI_OUT_OF_RESOURCES), the data a memory-pool HOB can hold.
//  - NotifyPpi with the dispatch flag (0x40) instead of the callback flag: the
//    notification runs when PeiDispatchModule gets control back from the module
//    during which a matching PPI was installed, not at installation.
//  - CreateHob rounds Length up to a multiple of 8 (HobLength is the rounded value),
//    as PI cores do, so every HOB stays 8-byte aligned; a caller sees its data and
//    possibly a few bytes more. New HOB data reads HOB_DATA_FILL, new pool
//    and pages read POOL_FILL, so that a caller that forgets to clear is caught.
//  - Migration happens only when the starter calls PeiMigrateToPermanentMemory;
//    PeiDispatchModule does not do it by itself.
//  - ResetSystem2 writes the reset control port 0xCF9 (0x0E cold, 0x06 warm) and
//    then halts in a dead loop should the board not reset; with
//    ResetSystem2Returns set it only records the request and returns.
//  - Services that take no EFI_PEI_SERVICES ** (ResetSystem2, the PCD PPIs) find
//    the instance as modules do: through the current processor's IDT base - 4.
//    StartupAllAPs loads the boot processor's IDTR on each application processor
//    before it runs the procedure there, so that the same holds on them.
#pragma once

#include "PiPpis.h"

namespace pei {

// Services and PPI functions that can be made to fail.
enum class Service : uint8_t {
  InstallPpi,
  ReInstallPpi,
  LocatePpi,
  NotifyPpi,
  GetBootMode,
  SetBootMode,
  GetHobList,
  CreateHob,
  InstallPeiMemory,
  AllocatePages,
  AllocatePool,
  ReportStatusCode,
  FreePages,
  GetVariable,
  PcdSet,
  Stall,
  StartupAllAPs,
  Count
};
const char *ServiceName(Service service);

// Calls 1..skip succeed; the next `count` calls (0: every later call) return `status`
// without doing anything. Calls are numbered as ServiceCalls counts them, from
// PeiCoreStartup on.
struct ServiceFault {
  bool armed;
  uint32_t skip;
  uint32_t count;
  EFI_STATUS status;
};

inline constexpr uint32_t MAX_PPIS = 96;
inline constexpr uint32_t MAX_NOTIFIES = 32;
inline constexpr uint32_t MAX_ABSENT_PPIS = 8;
inline constexpr uint32_t MAX_LOCATED_PPIS = 32;
inline constexpr uint32_t MAX_STATUS_CODES = 128;
inline constexpr uint32_t MAX_PCDS = 64;
inline constexpr uint32_t MAX_PCD_SETS = 32;
inline constexpr uint32_t MAX_VARIABLES = 32;
inline constexpr uint32_t IDT_ENTRIES = 34;

// What memory reads before its user writes it.
inline constexpr uint8_t HOB_DATA_FILL = 0xA5;  // data of a new HOB
inline constexpr uint8_t POOL_FILL = 0x5A;      // new pool and pages
inline constexpr uint8_t STALE_FILL = 0xAF;     // the temporary region after migration

struct StatusCodeRecord {
  EFI_STATUS_CODE_TYPE Type;
  EFI_STATUS_CODE_VALUE Value;
  uint32_t Instance;
  bool HasCallerId;
  EFI_GUID CallerId;
};

// A dynamic PCD. TokenSpace null: a local token of the PCD PPI's default space.
// Size 1, 2, 4 or 8: Value holds the value. Any other size is a pointer (VOID *)
// PCD: Value holds the address of its Size-byte buffer, which the starter owns.
struct PcdEntry {
  const EFI_GUID *TokenSpace;
  uint32_t Token;
  uint8_t Size;
  uint64_t Value;
};

// A set call of either PCD PPI, as the PCD database answered it (a refused set
// keeps its status; Value is what the caller asked for).
struct PcdSetRecord {
  bool HasTokenSpace;  // false: a local token of the PCD PPI's default space
  EFI_GUID TokenSpace;
  uint32_t Token;
  uint8_t Size;
  uint64_t Value;
  EFI_STATUS Status;
};

// A read-only variable. Name and data stay owned by the starter.
struct VariableEntry {
  const CHAR16 *Name;
  EFI_GUID Guid;
  uint32_t Attributes;
  const void *Data;
  uint32_t Size;
};

enum class MpServicesInstall : uint8_t { BeforeMemoryDiscovered, AfterMemoryDiscovered, Never };

struct FoundationConfig {
  uint8_t *TemporaryMemory;
  uint32_t TemporarySize;
  uint8_t *PermanentMemory;  // where InstallPeiMemory's range must lie
  uint32_t PermanentSize;
  EFI_BOOT_MODE BootMode;
  MpServicesInstall MpServices;
  const VariableEntry *Variables;
  uint32_t VariableCount;
  const PcdEntry *Pcds;
  uint32_t PcdCount;
};

struct StartupAllAPsCall {
  BOOLEAN SingleThread;
  UINTN TimeoutInMicroSeconds;
};

struct PpiRecord {
  const EFI_PEI_PPI_DESCRIPTOR *Descriptor;
};
struct NotifyRecord {
  const EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor;
};

struct PeiCoreInstance {
  // The services pointer's address is the EFI_PEI_SERVICES ** every module holds;
  // the services find this instance from it.
  const EFI_PEI_SERVICES *ServicesPointer;
  EFI_PEI_SERVICES Services;
  EFI_PEI_CPU_IO_PPI CpuIo;
  EFI_PEI_STALL_PPI Stall;
  EFI_PEI_READ_ONLY_VARIABLE2_PPI Variable;
  EFI_PEI_PCD_PPI PiPcd;
  PCD_PPI Pcd;
  EFI_PEI_MP_SERVICES_PPI MpServices;
  EFI_PEI_PPI_DESCRIPTOR StandardPpiDescriptors[5];  // Stall, variable, PI PCD, PCD; then MP services
  EFI_PEI_PPI_DESCRIPTOR MemoryDiscoveredDescriptor;

  // IDT base - 4 holds the services pointer's address, as modules expect.
  uint32_t IdtServicesSlot;
  uint64_t Idt[IDT_ENTRIES];

  FoundationConfig Config;
  EFI_BOOT_MODE BootMode;
  EFI_HOB_HANDOFF_INFO_TABLE *HobList;
  uint8_t *RegionBase;  // current HOB/pool region: temporary, then permanent memory
  uint32_t RegionSize;
  uint32_t HobEnd;       // offset of the end-of-list HOB
  uint32_t FreeTop;      // pool and pages are taken below this offset
  bool MemoryInstalled;  // InstallPeiMemory was called
  bool Migrated;
  EFI_PHYSICAL_ADDRESS PermanentBase;
  uint64_t PermanentLength;

  PpiRecord Ppis[MAX_PPIS];
  uint32_t PpiCount;
  NotifyRecord Notifies[MAX_NOTIFIES];
  uint32_t NotifyCount;

  PcdEntry PcdTable[MAX_PCDS];
  uint32_t PcdCount;

  // ---- what tests read and arrange -------------------------------------------
  ServiceFault Faults[static_cast<uint32_t>(Service::Count)];
  uint32_t ServiceCalls[static_cast<uint32_t>(Service::Count)];
  const EFI_GUID *AbsentPpis[MAX_ABSENT_PPIS];  // LocatePpi never finds these, InstallPpi drops them
  uint32_t AbsentPpiCount;
  // Every GUID LocatePpi was asked for, once each, in the order first asked: what a
  // fault sweep makes absent in turn.
  EFI_GUID LocatedPpis[MAX_LOCATED_PPIS];
  uint32_t LocatedPpiCount;  // may exceed MAX_LOCATED_PPIS; the rest were not kept
  uint32_t LastLocatedPpi;   // index in LocatedPpis of the last one asked for
  // For each, where the GUID was last passed from: a module asks with its own
  // constant each time, and an address compared finds it before GUIDs compared.
  const EFI_GUID *LocatedFrom[MAX_LOCATED_PPIS];
  // For each GUID kept there, 1 + the index in Ppis of its first instance, once found
  // (0: not found yet), and while not found, how many PPIs the database held when it
  // was last looked through for it. Installation only appends, so the first stays
  // the first and those looked through hold none; a re-installation, which may
  // change a descriptor's GUID, forgets them all.
  uint32_t LocatedAt[MAX_LOCATED_PPIS];
  uint32_t LocatedPast[MAX_LOCATED_PPIS];
  StatusCodeRecord StatusCodes[MAX_STATUS_CODES];
  uint32_t StatusCodeCount;  // may exceed MAX_STATUS_CODES; the rest were not kept
  PcdSetRecord PcdSets[MAX_PCD_SETS];
  uint32_t PcdSetCount;  // may exceed MAX_PCD_SETS; the rest were not kept
  uint32_t ResetCount;
  EFI_RESET_TYPE LastResetType;
  bool ResetSystem2Returns;  // ResetSystem2 records the request and returns without resetting
  uint64_t StalledMicroseconds;
  StartupAllAPsCall LastStartupAllAPs;
  // What the migration marked stale in the temporary region: [base, base + bottom)
  // and [base + top, base + size); between them nothing was ever handed out.
  uint8_t *StaleBase;
  uint32_t StaleBottom;
  uint32_t StaleTop;
  uint32_t StaleSize;
  // Pages given back before the move, as offsets in the region: [FreedBottom,
  // FreedTop), empty when the two are equal. The move leaves them behind: in
  // permanent memory they hold what that memory held.
  uint32_t FreedBottom;
  uint32_t FreedTop;
  // Where AllocatePages handed out pages last, for FreePages to know them by.
  uint32_t LastPagesOffset;
  uint32_t LastPagesSize;
  // What callers took from the foundation, as it handed it out (rounded up).
  uint32_t PoolBytes;
  uint32_t PageBytes;
  uint32_t HobBytes;  // HOBs created through CreateHob, headers included
};

// Builds the instance in `instance` (clearing it first): services table, PHIT HOB at
// the bottom of the temporary region, the standard PPIs (CPU I/O, Stall, variables,
// both PCD PPIs; MP services as configured) and the services pointer at IDT base - 4
// of the current processor. At most MAX_PCDS PCDs are taken from the config.
// Returns the services pointer modules receive, or null when the temporary region
// cannot hold the PHIT and end-of-list HOBs.
const EFI_PEI_SERVICES **PeiCoreStartup(PeiCoreInstance *instance, const FoundationConfig &config);

// The instance behind a services pointer; null for null.
PeiCoreInstance *PeiCoreFromServices(const EFI_PEI_SERVICES **services);

// Calls a module's entry point as the dispatcher does, then runs the dispatch-type
// notifications for the PPIs it installed. Returns the entry point's status, or
// EFI_INVALID_PARAMETER for a null instance or entry.
EFI_STATUS PeiDispatchModule(PeiCoreInstance *instance, EFI_PEIM_ENTRY_POINT2 entry);

// What the dispatcher does after a module installed permanent memory; nothing when
// InstallPeiMemory was not called or migration already happened.
void PeiMigrateToPermanentMemory(PeiCoreInstance *instance);

// Test arrangements. PeiFailService: of the calls from now on, the first `skip`
// succeed and the next `count` (0: all) return `status`.
void PeiFailService(PeiCoreInstance *instance, Service service, EFI_STATUS status, uint32_t skip = 0,
                    uint32_t count = 0);
// Up to MAX_ABSENT_PPIS GUIDs; the GUID must stay valid for the instance's life.
void PeiMakePpiAbsent(PeiCoreInstance *instance, const EFI_GUID *guid);
// A PCD's current value; false when the table has no such token.
bool PeiPcdValue(const PeiCoreInstance *instance, const EFI_GUID *tokenSpace, uint32_t token, uint64_t *value);

}  // namespace pei
