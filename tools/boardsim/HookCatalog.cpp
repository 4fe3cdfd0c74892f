#include "HookCatalog.h"

#include "FlashProtectGuids.h"
#include "BoardData.h"
#include "MemoryInitHooks.h"
#include "PiPpis.h"
#include "PointerRegistry.h"

namespace boardsim {
namespace {

constexpr std::array<uint32_t, 6> NONE = {0, 0, 0, 0, 0, 0};

const HookSlotInfo SLOTS[MEMORY_INIT_HOOK_COUNT] = {
    {"PlatformInitHook", false, false, NONE},
    {"FlashProtectHook", true, true, NONE},
    {"default 0", true, true, NONE},
    {"default HOOK_NOT_HANDLED", true, true, NONE},
    {"TpmSaveStateHook", false, true, NONE},
    {"default (nothing)", false, true, NONE},
    {"default TRUE", true, true, NONE},
    {"default HOOK_NOT_HANDLED", true, true, NONE},
    {"default (nothing)", false, true, NONE},
    {"default HOOK_NOT_HANDLED", true, true, NONE},
    {"default 0", true, true, NONE},
    {"default (nothing)", false, true, NONE},
    {"default (nothing)", false, true, NONE},
    {"slot-13 list", false, true, {0x13, 0x2, 0, 0, 0, 0}},
    {"default HOOK_NOT_HANDLED", true, true, NONE},
    {"reset override", true, true, {2, 0, 0, 0, 0, 0}},
    {"ShowByteHook", true, true, {0x5A, 0, 0, 0, 0, 0}},
    {"slot-17 list", false, true, {1, 2, 3, 4, 5, 6}},
    {"slot-18 list", false, true, {1, 2, 3, 4, 5, 6}},
    {"slot-19 list", true, true, {1, 2, 3, 0, 0, 0}},
    {"ReportFatalStatus", true, false, {0xE8, 0x01, 0, 0, 0, 0}},
    {"default HOOK_NOT_HANDLED", true, true, NONE},
    {"default HOOK_NOT_HANDLED", true, true, NONE},
    {"default HOOK_NOT_HANDLED", true, true, NONE},
    {"default 0", true, true, NONE},
    {"default (nothing)", false, true, NONE},
    {"BoardConfigHook", true, true, NONE},
    {"default HOOK_NOT_HANDLED", true, true, NONE},
    {"HandleFatalMemoryError", false, false, {0xE8, 0x01, 0, 0, 0, 0}},
};

struct NamedGuid {
  const EFI_GUID *guid;
  const char *name;
};
const NamedGuid NAMES[] = {
    {&MEMORY_INIT_HOOKS_PPI_GUID, "MemoryInitHooks"},
    {&READ_ONLY_VARIABLE2_PPI_GUID, "ReadOnlyVariable2"},
    {&PI_PCD_PPI_GUID, "PI PCD"},
    {&PCD_PPI_GUID, "PCD"},
    {&STALL_PPI_GUID, "Stall"},
    {&MP_SERVICES_PPI_GUID, "MP services"},
    {&MEMORY_DISCOVERED_PPI_GUID, "memory discovered"},
    {&POINTER_REGISTRY_HOB_GUID, "pointer registry"},
    {&BOARD_DATA_PPI_GUID, "board data"},
    {&REGISTRY_SLOT_GUIDS[0], "CoreHost (registry slot 0)"},
    {&REGISTRY_SLOT_GUIDS[2], "PlatformHost (registry slot 2)"},
    {&REGISTRY_SLOT_GUIDS[3], "MemorySettings (registry slot 3)"},
    {&REGISTRY_SLOT_GUIDS[8], "PlatformPolicy (registry slot 8)"},
    {&REGISTRY_SLOT_GUIDS[9], "EnvironmentInfo (registry slot 9)"},
    {&REGISTRY_SLOT_GUIDS[10], "CpuIdentity (registry slot 10)"},
    {&FLASH_PROTECT_CONFIG_PPI_GUID, "FlashProtectConfig"},
};

}  // namespace

const HookSlotInfo &HookSlot(uint32_t slot) { return SLOTS[slot]; }

const char *KnownGuidName(const void *guid) {
  for (const auto &n : NAMES)
    if (GuidEqual(*n.guid, *static_cast<const EFI_GUID *>(guid))) return n.name;
  return nullptr;
}

}  // namespace boardsim
