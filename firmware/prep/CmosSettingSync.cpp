// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "prep/CmosSettingSync.h"

#include "FieldAccess.h"
#include "PlatformHost.h"
#include "PlatformPcds.h"
#include "PointerRegistry.h"
#include "SetupCache.h"
#include "services/CmosMap.h"
#include "services/PeiServicesAccess.h"
#include "services/Registry.h"
#include "services/RtcRegs.h"

namespace {

uint8_t ReadSettingByte(const EFI_PEI_SERVICES **services, const EFI_PEI_CPU_IO_PPI *io) {
  io->IoWrite8(services, io, RtcRegs::INDEX_PORT, CmosIndex::SETUP_MIRRORED_SETTING);
  return io->IoRead8(services, io, RtcRegs::DATA_PORT);
}

void WriteSettingByte(const EFI_PEI_SERVICES **services, const EFI_PEI_CPU_IO_PPI *io, uint8_t value) {
  io->IoWrite8(services, io, RtcRegs::INDEX_PORT, CmosIndex::SETUP_MIRRORED_SETTING);
  io->IoWrite8(services, io, RtcRegs::DATA_PORT, value);
}

}  // namespace

void CmosSettingSync(const uint8_t *cache) {
  const EFI_PEI_SERVICES **services = GetPeiServices();
  const EFI_PEI_CPU_IO_PPI *io = (*services)->CpuIo;
  const uint8_t old = ReadSettingByte(services, io);
  auto updated = static_cast<uint8_t>(old & ~SETUP_MIRRORED_SETTING_MASK);

  const bool on = cache[SetupByte::CmosBackedSetting] != 0;
  if (on) updated = static_cast<uint8_t>(updated | SETUP_MIRRORED_SETTING_MASK);
  if (const auto *pcd = static_cast<const EFI_PEI_PCD_PPI *>(LocatePpiOrNull(PI_PCD_PPI_GUID)))
    (void)pcd->SetBool(&CPU_PCD_TOKEN_SPACE_GUID, PCD_CMOS_BACKED_SETTING, on ? TRUE : FALSE);

  if (((old ^ updated) & SETUP_MIRRORED_SETTING_MASK) == 0) return;
  WriteSettingByte(services, io, updated);
  if (void *platformHost = RegistryReadSlot(RegistrySlot::PlatformHost))
    WriteField8(platformHost, PlatformHostField::ResetRequest, RESET_REQUEST_SETTING_CHANGED);
}
