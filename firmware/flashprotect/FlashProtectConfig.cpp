// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "flashprotect/FlashProtectConfig.h"

#include "Arch.h"
#include "BaseMemory.h"
#include "FieldAccess.h"
#include "FlashProtectBuildSettings.h"
#include "PlatformHost.h"
#include "PointerRegistry.h"
#include "flashprotect/FlashProtectRegs.h"
#include "flashprotect/Sha256.h"
#include "services/PeiServicesAccess.h"
#include "services/Registry.h"

namespace {

// The identifier goes in as the seven characters and their NUL; the rest of its
// 16-byte field stays cleared.
void CopyIdentifier(uint8_t (&field)[FLASH_PROTECT_IDENTIFIER_SIZE]) {
  CopyMem(field, FLASH_PROTECT_IDENTIFIER, sizeof FLASH_PROTECT_IDENTIFIER);
}

void FillHeader(FlashProtectHeader &h) {
  h.Word00 = 2;
  CopyIdentifier(h.Identifier);
  h.Word18 = 2;
  h.Dword24 = FLASH_PROTECT_DWORD_0064;
  h.Tag = FLASH_PROTECT_HEADER_TAG;
}

void FillPlatformData(FlashProtectPlatformData &d, uint8_t subOption) {
  d.Word04 = 2;
  CopyIdentifier(d.Identifier);
  CopyMem(d.VerificationValue, FLASH_PROTECT_VERIFICATION_VALUES, sizeof d.VerificationValue);
  d.Dword78 = 1;
  d.Dword7C = FLASH_PROTECT_DWORD_0064;
  for (uint32_t i = 0; i <= FLASH_PROTECT_BOARD_LAST_RANGE; ++i) d.Range[i] = FLASH_PROTECT_BOARD_RANGES[i];
  d.LastRange = static_cast<uint8_t>(FLASH_PROTECT_BOARD_LAST_RANGE);
  d.AttributeFlags = FLASH_PROTECT_ATTRIBUTE_ALWAYS | (subOption != 0 ? FLASH_PROTECT_ATTRIBUTE_SUB_OPTION : 0);
  d.Size = FlashProtectTableSize(d.LastRange);
}

// The controller's configuration space in the memory-mapped window, or 0 when the
// memory-init core has not published the table that finds it.
uint32_t SpiControllerConfigSpace() {
  const void *platformHost = RegistryReadSlot(RegistrySlot::PlatformHost);
  if (platformHost == nullptr) return 0;
  const auto *table =
      static_cast<const PciAccessTable *>(ReadPointerField(platformHost, PlatformHostField::PciAccessTable));
  if (table == nullptr || table->MmioAddress == nullptr) return 0;
  const PciAccessRecord record{SPI_CONFIG_ADDRESS, 0, PCI_ACCESS_WIDTH_32, 0};
  return table->MmioAddress(&record);
}

// Hashes the table of `record` into its digest. A record that another module
// installed may claim a table larger than the room a record has; the hash then
// stops at that room instead of reading past the record.
void HashPlatformData(uint8_t *record, SHA256state_st *context) {
  uint32_t size = ReadField32(record, FlashProtectConfigField::Size);
  if (size > FLASH_PROTECT_PLATFORM_DATA_ROOM) size = FLASH_PROTECT_PLATFORM_DATA_ROOM;
  uint8_t digest[FLASH_PROTECT_DIGEST_SIZE];
  SHA256_Init(context);
  SHA256_Update(context, record + FlashProtectConfigField::PlatformData, size);
  SHA256_Final(digest, context);
  CopyMem(record + FlashProtectConfigField::Digest, digest, sizeof digest);
}

}  // namespace

uint32_t ReadFlashSizeFromDescriptor() {
  const uint32_t config = SpiControllerConfigSpace();
  if (config == 0) return 0;
  const uint32_t bar = Arch::MmioRead32(config + SPI_BAR0) & SPI_BAR0_BASE_MASK;

  Arch::MmioWrite32(bar + SPI_FDOC, (Arch::MmioRead32(bar + SPI_FDOC) & FDOC_KEEP_FOR_MAP) | FDOC_SELECT_MAP_DWORD_1);
  const uint32_t components = (Arch::MmioRead16(bar + SPI_FDOD) >> FLMAP0_NC_SHIFT) & FLMAP0_NC_MASK;

  Arch::MmioWrite32(bar + SPI_FDOC,
                    (Arch::MmioRead32(bar + SPI_FDOC) & FDOC_KEEP_FOR_COMPONENT) | FDOC_SELECT_COMPONENT_DWORD_0);
  const uint8_t densities = static_cast<uint8_t>(Arch::MmioRead32(bar + SPI_FDOD));

  uint32_t size = FLASH_DENSITY_UNIT << (densities & FLCOMP_DENSITY_MASK);
  if (components == 1) size += FLASH_DENSITY_UNIT << ((densities >> FLCOMP_DENSITY2_SHIFT) & FLCOMP_DENSITY_MASK);
  return size;
}

void BuildFlashProtectConfig(FlashProtectConfig *config, uint8_t subOption) {
  // Every field is complete before InstallPpi: a listener notified during it sees
  // the finished table with the default digest still in place.
  ZeroMem(&config->Header, sizeof config->Header);
  ZeroMem(&config->PlatformData, sizeof config->PlatformData);
  ZeroMem(&config->Extension, sizeof config->Extension);
  config->Field318 = 0;
  FillHeader(config->Header);
  FillPlatformData(config->PlatformData, subOption);
  CopyMem(config->Digest, FLASH_PROTECT_DEFAULT_DIGEST, sizeof config->Digest);
  config->RegionSize = FLASH_PROTECT_REGION_SIZE_MIB;
  config->Extension.Word00 = 1;
  config->Extension.Word02 = 0x1D;
  config->Extension.Dword04 = 0x3F;
  config->FlashSize = ReadFlashSizeFromDescriptor();

  const EFI_PEI_SERVICES **services = GetPeiServices();
  void *context = nullptr;
  (*services)->AllocatePool(services, SHA256_CONTEXT_SIZE, &context);

  void *buffer = nullptr;
  if (EFI_ERROR((*services)->AllocatePool(services, sizeof(EFI_PEI_PPI_DESCRIPTOR), &buffer)) || buffer == nullptr)
    return;
  auto *descriptor = static_cast<EFI_PEI_PPI_DESCRIPTOR *>(buffer);
  ZeroMem(descriptor, sizeof *descriptor);
  descriptor->Flags = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  descriptor->Guid = &FLASH_PROTECT_CONFIG_PPI_GUID;
  descriptor->Ppi = config;
  if (EFI_ERROR((*services)->InstallPpi(services, descriptor))) return;

  // The first record installed under the GUID is the one later phases find, so it
  // is that record which receives the digest.
  void *published = nullptr;
  if (EFI_ERROR((*services)->LocatePpi(services, &FLASH_PROTECT_CONFIG_PPI_GUID, 0, nullptr, &published)) ||
      published == nullptr)
    return;
  if (context != nullptr) HashPlatformData(static_cast<uint8_t *>(published), static_cast<SHA256state_st *>(context));
}
