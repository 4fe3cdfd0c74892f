// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "memcore/BootFlow.h"
#include "memcore/CoreRecordLayout.h"

#include "Arch.h"
#include "BaseMemory.h"
#include "FieldAccess.h"
#include "MemoryInitHooks.h"
#include "memcore/CoreBookkeeping.h"
#include "memcore/MemoryInitCore.h"
#include "memcore/MemoryTraining.h"

namespace memcore {
namespace {

using namespace Bookkeeping;

// The core's bookkeeping (the call log, the observer) reads CoreHost as every module
// of this board reads a slot, through the registry that MM7 names: no foundation
// call, so that a failing foundation service never costs a log entry. Before the
// registry holds the record, through its published PPI.
uint8_t *CoreHostNow() {
  const uint64_t mm7 = Arch::ReadMm7();
  Arch::Emms();
  const auto *block = static_cast<const core_records::Registry *>(Arch::AddressToPointer(static_cast<uint32_t>(mm7)));
  // Only a block inside a registry HOB: a boot halted while the registry followed
  // memory leaves MM7 naming the block it left behind.
  const auto *hob =
      block == nullptr
          ? nullptr
          : static_cast<const EFI_HOB_GUID_TYPE *>(static_cast<const void *>(
                static_cast<const uint8_t *>(static_cast<const void *>(block)) - sizeof(EFI_HOB_GUID_TYPE)));
  if (hob != nullptr && hob->Header.HobType == EFI_HOB_TYPE_GUID_EXTENSION &&
      GuidEqual(hob->Name, core_records::REGISTRY_HOB_GUID) && block->Slot[core_records::Slot::CORE_HOST] != 0)
    return static_cast<uint8_t *>(
        Arch::AddressToPointer(static_cast<uint32_t>(block->Slot[core_records::Slot::CORE_HOST])));
  CoreRecords r{};
  MemCoreLocateRecords(&r);
  return r.CoreHost;
}

uint32_t Call(uint32_t slot, uint32_t a1 = 0, uint32_t a2 = 0) {
  const uint32_t args[6] = {a1, a2, 0, 0, 0, 0};
  uint32_t result = 0;
  (void)MemCoreCallHook(slot, args, &result);
  return result;
}

}  // namespace

void MemCoreObserveHookCalls(HookObserver observer, void *context) {
  uint8_t *host = CoreHostNow();
  if (host == nullptr) return;
  CopyMem(host + OBSERVER, &observer, sizeof observer);
  WritePointerField(host, OBSERVER_CONTEXT, context);
}

void MemCoreNotifyHookObserver(uint32_t slot, bool after) {
  const uint8_t *host = CoreHostNow();
  if (host == nullptr) return;
  HookObserver observer = nullptr;
  CopyMem(&observer, host + OBSERVER, sizeof observer);
  if (observer != nullptr) observer(ReadPointerField(host, OBSERVER_CONTEXT), slot, after);
}

uint32_t MemCoreLogHookCall(uint32_t slot, uint32_t a1, uint32_t a2) {
  uint8_t *host = CoreHostNow();
  if (host == nullptr) return HOOK_CALL_LOG_ENTRIES;
  const uint32_t n = ReadField32(host, CALL_LOG_COUNT);
  WriteField32(host, CALL_LOG_COUNT, n + 1);
  if (n >= HOOK_CALL_LOG_ENTRIES) return n;
  const HookCallRecord record = {slot, a1, a2, 0, 0};
  CopyMem(host + CALL_LOG_ENTRIES + n * CALL_LOG_ENTRY_SIZE, &record, CALL_LOG_ENTRY_SIZE);
  return n;
}

void MemCoreLogHookResult(uint32_t call, uint32_t result) {
  uint8_t *host = CoreHostNow();
  if (host == nullptr || call >= HOOK_CALL_LOG_ENTRIES) return;
  uint8_t *entry = host + CALL_LOG_ENTRIES + call * CALL_LOG_ENTRY_SIZE;
  WriteField32(entry, offsetof(HookCallRecord, Result), result);
  WriteField32(entry, offsetof(HookCallRecord, Returned), 1);
}

uint32_t MemCoreHookCalls(HookCallRecord *out, uint32_t room) {
  const uint8_t *host = CoreHostNow();
  if (host == nullptr) return 0;
  const uint32_t n = ReadField32(host, CALL_LOG_COUNT);
  for (uint32_t i = 0; i < n && i < room && i < HOOK_CALL_LOG_ENTRIES; ++i)
    CopyMem(&out[i], host + CALL_LOG_ENTRIES + i * CALL_LOG_ENTRY_SIZE, CALL_LOG_ENTRY_SIZE);
  return n;
}

EFI_STATUS MemCoreRunHooksAndTraining(DimmSlotReader slots, bool flashProtection) {
  CoreRecords records{};
  if (EFI_ERROR(MemCoreLocateRecords(&records))) return EFI_NOT_FOUND;
  Call(HookSlot::PlatformInit);
  if (flashProtection) Call(HookSlot::FlashProtect);
  Call(HookSlot::TpmSaveState);
  Call(HookSlot::BoardConfig);
  Call(HookSlot::ShowByte, PROGRESS_TRAINING);
  // The records may have moved with a hook's work; training takes them as they are now.
  if (EFI_ERROR(MemCoreLocateRecords(&records))) return EFI_NOT_FOUND;
  MemCoreTrainMemory(records, slots);
  Call(HookSlot::ShowByte, PROGRESS_MEMORY_READY);
  return EFI_SUCCESS;
}

EFI_STATUS MemCoreRunBoot(EFI_PHYSICAL_ADDRESS base, uint64_t length) {
  const EFI_STATUS status = MemCoreRunHooksAndTraining();
  if (EFI_ERROR(status)) return status;
  return MemCoreInstallMemory(base, length);
}

}  // namespace memcore
