// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "HookCatalog.h"

#include "FlashProtectGuids.h"
#include "BoardData.h"
#include "Ipmi.h"
#include "MePpis.h"
#include "SetupCache.h"
#include "TpmInterfaces.h"
#include "MemoryInitHooks.h"
#include "PiPpis.h"
#include "PointerRegistry.h"

namespace boardsim {
namespace {

// Two constant tables and the lookups over them: one turns a hook slot number into a label and
// whether that slot returns a value, the other turns a GUID into a readable name. The slot table
// is positional, so a row's index is its slot number: "slot-13 list" must stay the fourteenth row,
// and a row inserted above it would mislabel what follows. Nothing here changes at run time, so
// both lookups can hand out references and pointers into static data.
const HookSlotInfo SLOTS[MEMORY_INIT_HOOK_COUNT] = {
    {"PlatformInitHook", false},
    {"FlashProtectHook", true},
    {"default 0", true},
    {"default HOOK_NOT_HANDLED", true},
    {"TpmSaveStateHook", false},
    {"default (nothing)", false},
    {"default TRUE", true},
    {"default HOOK_NOT_HANDLED", true},
    {"default (nothing)", false},
    {"default HOOK_NOT_HANDLED", true},
    {"default 0", true},
    {"default (nothing)", false},
    {"default (nothing)", false},
    {"slot-13 list", false},
    {"default HOOK_NOT_HANDLED", true},
    {"reset override", true},
    {"ShowByteHook", true},
    {"slot-17 list", false},
    {"slot-18 list", false},
    {"slot-19 list", true},
    {"ReportFatalStatus", true},
    {"default HOOK_NOT_HANDLED", true},
    {"default HOOK_NOT_HANDLED", true},
    {"default HOOK_NOT_HANDLED", true},
    {"default 0", true},
    {"default (nothing)", false},
    {"BoardConfigHook", true},
    {"default HOOK_NOT_HANDLED", true},
    {"FatalMemoryErrorHook", false},
};

// Points at a GUID defined elsewhere instead of copying it, so that GUID must live as long as the
// table.
struct NamedGuid {
  const EFI_GUID *guid;
  const char *name;
};
// Searched from the top, so if two rows ever held equal GUIDs the first name would win. Registry
// slots without a row here simply have no name.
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
    {&IPMI_TRANSPORT_PPI_GUID, "IPMI transport"},
    {&ME_MESSAGE_PPI_GUID, "MeMessagePpi"},
    {&ME_LOCATION_PPI_GUID, "MeLocationPpi"},
    {&TPM_READY_PPI_GUID, "TpmReadyPpi"},
    {&SETUP_CACHE_HOB_GUID, "SetupCache"},
    {&ME_BOOT_INFO_HOB_GUID, "MeBootInfo"},
};

}  // namespace

// The slot is not range-checked: callers must pass a number below MEMORY_INIT_HOOK_COUNT.
const HookSlotInfo &HookSlot(uint32_t slot) { return SLOTS[slot]; }

// `guid` must point at a whole EFI_GUID; the untyped pointer keeps the EFI types out of the
// header.
const char *KnownGuidName(const void *guid) {
  for (const auto &n : NAMES)
    if (GuidEqual(*n.guid, *static_cast<const EFI_GUID *>(guid))) return n.name;
  // An unknown GUID is a normal outcome, so callers must be ready for null.
  return nullptr;
}

}  // namespace boardsim
