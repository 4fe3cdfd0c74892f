// SPDX-License-Identifier: BSD-2-Clause-Patent
// The probe PEIM: the memory-init core stand-in, packaged as a PEIM that a real PEI
// core dispatches once MemoryInitHooks is installed. It looks at what the module
// left behind (the hook table, the registry HOB, MM7 on every processor), calls the
// slots that are safe on a machine that is not this board, and writes one line per
// check to the debug port and through the module's serial console.
//
// Dispatched before permanent memory (a second copy of the file, named in the
// apriori file), it only publishes a record in a registry slot the board leaves
// free, so that the copy dispatched after memory can see whether the record, its
// descriptor inside the registry HOB and the slot followed the migration.
#include "probe/ProbePeim.h"

#include "Arch.h"
#include "BaseMemory.h"
#include "CoreHost.h"
#include "FieldAccess.h"
#include "MemoryInitHooks.h"
#include "PlatformPolicy.h"
#include "core/BoardConfigData.h"
#include "PiPpis.h"
#include "PointerRegistry.h"
#include "memcore/MemoryInitCore.h"
#include "probe/ProbeLog.h"
#include "probe/ProbeRecoveryStory.h"
#include "probe/ProbeServices.h"

namespace {

// The module calls entries up to ResetSystem2, so the table must reach that far
// (header 0x88); the major revision of the PEI services is 1.
constexpr uint32_t PEI_SERVICES_HEADER_SIZE = sizeof(EFI_PEI_SERVICES);
constexpr uint32_t PEI_SERVICES_MAJOR_REVISION = 1;

// Application processors recorded at most; the boot runs QEMU with two processors.
constexpr uint32_t MAX_APS = 15;

struct ApMm7 {
  uint32_t Count;
  uint64_t Value[MAX_APS];
};

// The probe's own memory-discovered notification, and whether the core has run it.
struct NotifyWitness {
  EFI_PEI_NOTIFY_DESCRIPTOR Descriptor;
  uint32_t Calls;
};

void *Locate(const EFI_GUID &guid) {
  const EFI_PEI_SERVICES **ps = ProbeServices();
  void *ppi = nullptr;
  if (EFI_ERROR((*ps)->LocatePpi(ps, &guid, 0, nullptr, &ppi))) return nullptr;
  return ppi;
}

// The memory-discovered PPI has no interface (a null pointer): only LocatePpi's
// status tells whether it is installed.
bool MemoryInstalled() {
  const EFI_PEI_SERVICES **ps = ProbeServices();
  void *ppi = nullptr;
  return !EFI_ERROR((*ps)->LocatePpi(ps, &MEMORY_DISCOVERED_PPI_GUID, 0, nullptr, &ppi));
}

uint64_t ReadMm7Once() {
  const uint64_t value = Arch::ReadMm7();
  Arch::Emms();
  return value;
}

// Runs on each application processor in turn (single-threaded StartupAllAPs).
void EFIAPI RecordApMm7(void *buffer) {
  auto *record = static_cast<ApMm7 *>(buffer);
  if (record->Count < MAX_APS) record->Value[record->Count] = ReadMm7Once();
  ++record->Count;
}

EFI_STATUS EFIAPI CountNotify(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *descriptor, void *) {
  // The descriptor is the first member of its witness.
  auto *witness = reinterpret_cast<NotifyWitness *>(const_cast<EFI_PEI_NOTIFY_DESCRIPTOR *>(descriptor));
  ++witness->Calls;
  return EFI_SUCCESS;
}

// The registry slot no component of this board fills, and what the early probe keeps
// in the record it publishes there.
constexpr uint32_t PROBE_SLOT = 15;
constexpr uint64_t PROBE_RECORD_MARK = 0x43455245424F5250ull;  // "PROBEREC"
struct ProbeRecord {
  uint64_t Mark;
  uint32_t EarlyAddress;  // where the record was before memory was installed
};

EFI_HOB_GUID_TYPE *FindGuidHobNamed(const EFI_GUID &name) {
  const EFI_PEI_SERVICES **ps = ProbeServices();
  void *list = nullptr;
  if (EFI_ERROR((*ps)->GetHobList(ps, &list))) return nullptr;
  for (auto *hob = static_cast<uint8_t *>(list);;) {
    const auto *header = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(hob);
    if (header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || header->HobLength == 0) return nullptr;
    auto *guidHob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(hob);
    if (header->HobType == EFI_HOB_TYPE_GUID_EXTENSION && GuidEqual(guidHob->Name, name)) return guidHob;
    hob += header->HobLength;
  }
}

void CheckServices(ProbeLog &log, const EFI_PEI_SERVICES **entryServices) {
  const EFI_PEI_SERVICES **atIdt = ProbeServices();
  log.Begin("services at IDT base - 4", atIdt == entryServices);
  log.Hex(" entry ", Arch::PointerToAddress(entryServices));
  log.Hex(" IDT-4 ", Arch::PointerToAddress(atIdt));
  log.End();

  const EFI_TABLE_HEADER &hdr = (*atIdt)->Hdr;
  log.Begin("services table", hdr.Signature == PEI_SERVICES_SIGNATURE &&
                                  hdr.Revision >> 16 == PEI_SERVICES_MAJOR_REVISION &&
                                  hdr.HeaderSize >= PEI_SERVICES_HEADER_SIZE);
  log.Text(hdr.Signature == PEI_SERVICES_SIGNATURE ? " \"PEI SERV\"" : " bad signature");
  log.Hex(" revision ", hdr.Revision);
  log.Hex(" header ", hdr.HeaderSize);
  log.End();
}

const MemoryInitHooks *CheckHookTable(ProbeLog &log) {
  const auto *hooks = static_cast<const MemoryInitHooks *>(Locate(MEMORY_INIT_HOOKS_PPI_GUID));
  uint32_t filled = 0;
  if (hooks != nullptr) {
    for (MemoryInitHook slot : hooks->Slot) filled += slot != nullptr ? 1 : 0;
  }
  log.Begin("MemoryInitHooks through LocatePpi",
            hooks != nullptr && hooks->Revision == MEMORY_INIT_HOOKS_REVISION && filled == MEMORY_INIT_HOOK_COUNT);
  if (hooks == nullptr) {
    log.Text(" not installed");
  } else {
    log.Hex(" at ", Arch::PointerToAddress(hooks));
    log.Dec(" revision ", hooks->Revision);
    log.Dec(" slots filled ", filled);
  }
  log.End();
  return hooks;
}

const RegistryBlock *CheckRegistryHob(ProbeLog &log) {
  EFI_HOB_GUID_TYPE *hob = FindGuidHobNamed(POINTER_REGISTRY_HOB_GUID);
  log.Begin("registry HOB", hob != nullptr && hob->Header.HobLength == REGISTRY_HOB_LENGTH);
  if (hob == nullptr) {
    log.Text(" not in the HOB list");
    log.End();
    return nullptr;
  }
  log.Hex(" at ", Arch::PointerToAddress(hob));
  log.Dec(" HobLength ", hob->Header.HobLength);
  log.End();
  return reinterpret_cast<const RegistryBlock *>(reinterpret_cast<const uint8_t *>(hob) + GUID_HOB_HEADER_SIZE);
}

void CheckMm7(ProbeLog &log, const RegistryBlock *block) {
  const uint32_t expected = Arch::PointerToAddress(block);
  const uint64_t bsp = ReadMm7Once();
  log.Begin("MM7 on the boot processor", bsp == expected);
  log.Hex64(" ", bsp);
  log.End();

  auto *mp = static_cast<EFI_PEI_MP_SERVICES_PPI *>(Locate(MP_SERVICES_PPI_GUID));
  log.Begin("MP services PPI", mp != nullptr);
  UINTN processors = 0;
  UINTN enabled = 0;
  if (mp != nullptr) {
    const EFI_PEI_SERVICES **ps = ProbeServices();
    const EFI_STATUS status = mp->GetNumberOfProcessors(ps, mp, &processors, &enabled);
    log.Status(" GetNumberOfProcessors ", status);
    log.Dec(" processors ", processors);
  }
  log.End();
  if (mp == nullptr || processors < 2) return;

  ApMm7 aps{};
  const EFI_PEI_SERVICES **ps = ProbeServices();
  const EFI_STATUS status = mp->StartupAllAPs(ps, mp, RecordApMm7, TRUE, 0, &aps);
  bool all = !EFI_ERROR(status) && aps.Count == processors - 1;
  for (uint32_t i = 0; i < aps.Count && i < MAX_APS; ++i) all = all && aps.Value[i] == expected;
  // Only the module's memory-discovered notification loads the application
  // processors' MM7, so this also shows that the core ran it.
  log.Begin("MM7 on the application processors", all);
  log.Status(" StartupAllAPs ", status);
  log.Dec(" ran on ", aps.Count);
  for (uint32_t i = 0; i < aps.Count && i < MAX_APS; ++i) log.Hex64(" ", aps.Value[i]);
  log.End();
}

// The module's registration for the memory-discovered PPI relies on the core calling
// a callback at once when the PPI is installed already (here: after memory exists).
void CheckNotifyAtOnce(ProbeLog &log) {
  const EFI_PEI_SERVICES **ps = ProbeServices();
  void *pool = nullptr;
  // The core keeps the descriptor for the rest of PEI: it lives in pool, not here.
  EFI_STATUS status = (*ps)->AllocatePool(ps, sizeof(NotifyWitness), &pool);
  if (EFI_ERROR(status)) {
    log.Begin("memory-discovered notification runs at once", false);
    log.Status(" AllocatePool ", status);
    log.End();
    return;
  }
  auto *witness = static_cast<NotifyWitness *>(pool);
  witness->Descriptor = {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                         &MEMORY_DISCOVERED_PPI_GUID, CountNotify};
  witness->Calls = 0;
  status = (*ps)->NotifyPpi(ps, &witness->Descriptor);
  log.Begin("memory-discovered notification runs at once", !EFI_ERROR(status) && witness->Calls == 1);
  log.Status(" NotifyPpi ", status);
  log.Dec(" calls before it returned ", witness->Calls);
  log.End();
}

void CheckRecords(ProbeLog &log, const RegistryBlock *block) {
  const EFI_STATUS status = memcore::MemCoreEntryPoint(nullptr, ProbeServices());
  log.Begin("memory-init core records", !EFI_ERROR(status));
  log.Status(" MemCoreEntryPoint ", status);
  log.End();
  if (EFI_ERROR(status)) return;

  memcore::CoreRecords records{};
  const EFI_STATUS located = memcore::MemCoreLocateRecords(&records);
  const bool same = block != nullptr && !EFI_ERROR(located) &&
                    block->Slot[RegistrySlot::CoreHost] == Arch::PointerToAddress(records.CoreHost) &&
                    block->Slot[RegistrySlot::PlatformHost] == Arch::PointerToAddress(records.PlatformHost) &&
                    block->Slot[RegistrySlot::MemorySettings] == Arch::PointerToAddress(records.MemorySettings) &&
                    block->Slot[RegistrySlot::PlatformPolicy] == Arch::PointerToAddress(records.PlatformPolicy);
  log.Begin("registry slots 0 2 3 8 through LocatePpi", same);
  log.Status(" ", located);
  log.Hex(" CoreHost ", Arch::PointerToAddress(records.CoreHost));
  log.End();
}

// The slots that run here, with the answer each gives on this machine. The others
// need this board's hardware or its PCDs, or end the boot (see README).
struct SafeCall {
  uint32_t Slot;
  uint32_t Args[6];
  uint32_t Expected;
};
constexpr uint32_t FATAL_NO_MEMORY = 0xE8;
constexpr uint32_t FATAL_NONE_USEFUL = 0xEB;
constexpr SafeCall SAFE_CALLS[] = {
    {2, {}, 0},
    {3, {}, HOOK_NOT_HANDLED},
    {5, {}, 0},
    {6, {}, TRUE},
    {7, {}, HOOK_NOT_HANDLED},
    {8, {}, 0},
    {9, {}, HOOK_NOT_HANDLED},
    {10, {}, 0},
    {11, {}, 0},
    {12, {}, 0},
    {13, {1, 2, 0, 0, 0, 0}, 0},
    {14, {}, HOOK_NOT_HANDLED},
    {15, {2, 0, 0, 0, 0, 0}, HOOK_NOT_HANDLED},
    {17, {1, 2, 3, 4, 5, 6}, 0},
    {18, {1, 2, 3, 4, 5, 6}, 0},
    {19, {1, 2, 3, 0, 0, 0}, 0},
    // The two fatal codes that report through ReportStatusCode: one through the
    // services pointer in CoreHost and the one at IDT base - 4, one through the latter.
    {20, {FATAL_NO_MEMORY, 0, 0, 0, 0, 0}, HOOK_NOT_HANDLED},
    {20, {FATAL_NONE_USEFUL, 0, 0, 0, 0, 0}, HOOK_NOT_HANDLED},
    {21, {}, HOOK_NOT_HANDLED},
    {22, {}, HOOK_NOT_HANDLED},
    {23, {}, HOOK_NOT_HANDLED},
    {24, {}, 0},
    {25, {}, 0},
    // With the board configuration HOB enabled in PlatformSettings: the board-data
    // PPI is not on this machine, so no HOB is built.
    {26, {}, 0},
    {27, {}, HOOK_NOT_HANDLED},
};

constexpr uint8_t BOARD_CONFIG_HOB_ENABLED = 1;

void CallSafeSlots(ProbeLog &log) {
  memcore::CoreRecords records{};
  if (!EFI_ERROR(memcore::MemCoreLocateRecords(&records)) && records.PlatformSettings != nullptr)
    WriteField8(records.PlatformSettings, PlatformSettingsField::BoardConfigHob, BOARD_CONFIG_HOB_ENABLED);
  for (const SafeCall &call : SAFE_CALLS) {
    uint32_t result = 0;
    const EFI_STATUS status = memcore::MemCoreCallHook(call.Slot, call.Args, &result);
    log.Begin("slot", !EFI_ERROR(status) && result == call.Expected);
    log.Dec(" ", call.Slot);
    log.Hex(" a1 ", call.Args[0]);
    log.Dec(" returned ", result);
    log.End();
  }
}

// Before memory: publish a pool record in the free slot the way the registry's
// publishers do (descriptor inside the HOB, installed once, then the slot).
void PublishEarlyRecord(ProbeLog &log, RegistryBlock *block) {
  const EFI_PEI_SERVICES **ps = ProbeServices();
  void *pool = nullptr;
  EFI_STATUS status = (*ps)->AllocatePool(ps, sizeof(ProbeRecord), &pool);
  if (EFI_ERROR(status)) {
    log.Begin("early: slot 15 record", false);
    log.Status(" AllocatePool ", status);
    log.End();
    return;
  }
  auto *record = static_cast<ProbeRecord *>(pool);
  record->Mark = PROBE_RECORD_MARK;
  record->EarlyAddress = Arch::PointerToAddress(record);
  EFI_PEI_PPI_DESCRIPTOR &descriptor = block->Descriptor[PROBE_SLOT];
  descriptor = {REGISTRY_SLOT_PPI_FLAGS, &REGISTRY_SLOT_GUIDS[PROBE_SLOT], record};
  status = (*ps)->InstallPpi(ps, &descriptor);
  if (!EFI_ERROR(status)) block->Slot[PROBE_SLOT] = Arch::PointerToAddress(record);
  log.Begin("early: slot 15 record", !EFI_ERROR(status));
  log.Status(" InstallPpi ", status);
  log.Hex(" at ", record->EarlyAddress);
  log.End();
}

void EarlyChecks(ProbeLog &log, const EFI_PEI_SERVICES **entryServices) {
  CheckServices(log, entryServices);
  CheckHookTable(log);
  auto *block = const_cast<RegistryBlock *>(CheckRegistryHob(log));
  if (block == nullptr) return;
  const uint64_t bsp = ReadMm7Once();
  log.Begin("early: MM7 on the boot processor", bsp == Arch::PointerToAddress(block));
  log.Hex64(" ", bsp);
  log.End();
  PublishEarlyRecord(log, block);
}

// After memory: the record moved with the HOB list, the core converted the
// descriptor's pointer, and the module's memory-discovered notification rewrote the
// slot from it.
void CheckEarlyRecord(ProbeLog &log, const RegistryBlock *block) {
  if (block == nullptr || block->Slot[PROBE_SLOT] == 0) return;
  const auto *located = static_cast<const ProbeRecord *>(Locate(REGISTRY_SLOT_GUIDS[PROBE_SLOT]));
  const uint32_t slot = static_cast<uint32_t>(block->Slot[PROBE_SLOT]);
  const bool ok = located != nullptr && located->Mark == PROBE_RECORD_MARK &&
                  Arch::PointerToAddress(located) != located->EarlyAddress && slot == Arch::PointerToAddress(located) &&
                  block->Descriptor[PROBE_SLOT].Ppi == located;
  log.Begin("registry slot 15 followed the migration", ok);
  if (located != nullptr) log.Hex(" early ", located->EarlyAddress);
  log.Hex(" LocatePpi ", Arch::PointerToAddress(located));
  log.Hex(" slot ", slot);
  log.End();
}

}  // namespace

EFI_STATUS EFIAPI ProbeEntryPoint(void *, const EFI_PEI_SERVICES **PeiServices) {
  // In the recovery story the serial console carries the module's output alone, as
  // on the board, so that it can be held against the simulated board's.
  const bool story = RecoveryStoryWanted();
  ProbeLog log(!story);
  if (!MemoryInstalled()) {
    log.Line("probe: early: start, before permanent memory");
    EarlyChecks(log, PeiServices);
    log.Line("probe: early: end");
    return EFI_SUCCESS;
  }
  log.Line("probe: start");
  CheckServices(log, PeiServices);
  const MemoryInitHooks *hooks = CheckHookTable(log);
  const RegistryBlock *block = CheckRegistryHob(log);
  if (block != nullptr) CheckMm7(log, block);
  CheckEarlyRecord(log, block);
  CheckNotifyAtOnce(log);
  CheckRecords(log, block);
  if (story) {
    if (hooks != nullptr) RunRecoveryStoryBoot(log);
  } else {
    if (hooks != nullptr) CallSafeSlots(log);
    log.Begin("no board configuration HOB without the board-data PPI",
              FindGuidHobNamed(BOARD_CONFIG_HOB_GUID) == nullptr);
    log.End();
  }
  log.Finish();
  return EFI_SUCCESS;
}
