// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ppis/FlashProtectRequiredHob.h"

#include "BaseMemory.h"

namespace ppis {

EFI_STATUS EFIAPI FlashProtectRequiredHobEntryPoint(void *, const EFI_PEI_SERVICES **PeiServices) {
  void *hob = nullptr;
  const EFI_STATUS status =
      (*PeiServices)
          ->CreateHob(PeiServices, EFI_HOB_TYPE_GUID_EXTENSION,
                      static_cast<uint16_t>(GUID_HOB_HEADER_SIZE + FLASH_PROTECT_REQUIRED_HOB_DATA_SIZE), &hob);
  if (EFI_ERROR(status)) return status;
  auto *guidHob = static_cast<EFI_HOB_GUID_TYPE *>(hob);
  guidHob->Name = FLASH_PROTECT_REQUIRED_HOB;
  ZeroMem(GuidHobData(guidHob), FLASH_PROTECT_REQUIRED_HOB_DATA_SIZE);
  return EFI_SUCCESS;
}

}  // namespace ppis
