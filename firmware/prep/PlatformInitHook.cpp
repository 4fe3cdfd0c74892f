// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "prep/PlatformInitHook.h"

#include "FieldAccess.h"
#include "MemorySettings.h"
#include "PointerRegistry.h"
#include "SetupCache.h"
#include "me/MeReadiness.h"
#include "memerror/MemoryErrorReport.h"
#include "prep/CmosSettingSync.h"
#include "services/ExtraCallbacks.h"
#include "services/PeiServicesAccess.h"
#include "services/Registry.h"
#include "services/SetupVariables.h"

namespace {

constexpr uint8_t ME_FLAG_SET = 1;

// The boot's setup cache: the HOB of the name, or a new one filled from variable
// storage. Null when there is none to be had; a HOB of the name without room for the
// cache is not one (reading it would run into the next HOB), and a second one would
// never be found behind it.
uint8_t *SetupCache() {
  if (EFI_HOB_GUID_TYPE *hob = FindGuidHob(SETUP_CACHE_HOB_GUID))
    return GuidHobDataSize(hob) >= SETUP_CACHE_SIZE ? static_cast<uint8_t *>(GuidHobData(hob)) : nullptr;
  auto *cache = static_cast<uint8_t *>(BuildGuidHob(SETUP_CACHE_HOB_GUID, SETUP_CACHE_SIZE));
  if (cache != nullptr) (void)SetupCacheFill(cache);
  return cache;
}

}  // namespace

uint32_t EFIAPI PlatformInitHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  void *memorySettings = RegistryReadSlot(RegistrySlot::MemorySettings);
  const uint8_t *cache = SetupCache();
  if (cache == nullptr) return 0;

  uint32_t flagClear = 1;
  if (!EFI_ERROR(MeReadinessWait(&flagClear)) && flagClear == 0 && memorySettings != nullptr)
    WriteField8(memorySettings, MemorySettingsField::MeFlag, ME_FLAG_SET);

  CmosSettingSync(cache);
  RunCoreHostCallbacks(Slot0ExtraCallbacks, 0, 0, 0, 0, 0, 0);
  ReportMemoryErrorsAtBoot(cache, memorySettings);
  return 0;
}
