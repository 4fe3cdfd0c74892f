#include "memcore/BootFlow.h"

#include "BaseMemory.h"
#include "FieldAccess.h"
#include "MemoryInitHooks.h"
#include "PointerRegistry.h"
#include "memcore/MemoryInitCore.h"
#include "memcore/MemoryTraining.h"

namespace memcore {
namespace {

// The core's own bookkeeping in CoreHost, well below every field the board reads.
constexpr uint32_t CALL_LOG_COUNT = 0x100;
constexpr uint32_t CALL_LOG_ENTRIES = 0x104;
constexpr uint32_t CALL_LOG_ENTRY_SIZE = sizeof(HookCallRecord);
constexpr uint32_t CALL_LOG_END = CALL_LOG_ENTRIES + HOOK_CALL_LOG_ENTRIES * CALL_LOG_ENTRY_SIZE;
constexpr uint32_t OBSERVER = CALL_LOG_END;
constexpr uint32_t OBSERVER_CONTEXT = OBSERVER + 4;

uint8_t *CoreHostNow() {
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

EFI_STATUS MemCoreRunBoot(EFI_PHYSICAL_ADDRESS base, uint64_t length) {
  CoreRecords records{};
  if (EFI_ERROR(MemCoreLocateRecords(&records))) return EFI_NOT_FOUND;
  Call(HookSlot::PlatformInit);
  Call(HookSlot::FlashProtect);
  Call(HookSlot::TpmSaveState);
  Call(HookSlot::BoardConfig);
  Call(HookSlot::ShowByte, PROGRESS_TRAINING);
  // The records may have moved with a hook's work; training takes them as they are now.
  if (EFI_ERROR(MemCoreLocateRecords(&records))) return EFI_NOT_FOUND;
  MemCoreTrainMemory(records);
  Call(HookSlot::ShowByte, PROGRESS_MEMORY_READY);
  return MemCoreInstallMemory(base, length);
}

}  // namespace memcore
