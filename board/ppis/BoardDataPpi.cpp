// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ppis/BoardDataPpi.h"

#include "Arch.h"
#include "BaseMemory.h"

namespace ppis {
namespace {

// The board data module's PPI and the one data set it gives out, the board's
// configuration tables.
constexpr EFI_GUID DATA_PPI_GUID = Guid("c1176733-159f-42d5-bcb9-320660b17310");
constexpr EFI_GUID CONFIG_TABLES_GUID = Guid("7bc065cf-afe8-4396-ae9f-ba27dfbecf3d");

static_assert(offsetof(BoardDataModule, Ppi) == 0);

const EFI_PEI_SERVICES **Services() {
  const auto *slot = static_cast<const uint32_t *>(Arch::AddressToPointer(Arch::ReadIdtr().Base - 4));
  return static_cast<const EFI_PEI_SERVICES **>(Arch::AddressToPointer(*slot));
}

EFI_STATUS EFIAPI GetData(const BOARD_DATA_PPI *This, const EFI_GUID *DataGuid, void *Buffer, uint32_t *Size) {
  if (This == nullptr || DataGuid == nullptr || Size == nullptr) return EFI_INVALID_PARAMETER;
  auto *module = reinterpret_cast<BoardDataModule *>(const_cast<BOARD_DATA_PPI *>(This));
  ++module->Calls;
  module->LastSizeIn = *Size;
  module->LastDataGuid = *DataGuid;
  if (EFI_ERROR(module->Config.CallStatus)) return module->Config.CallStatus;
  if (!GuidEqual(*DataGuid, CONFIG_TABLES_GUID)) return EFI_NOT_FOUND;
  if (*Size < sizeof(BOARD_DATA_DESCRIPTOR) || Buffer == nullptr) {
    *Size = sizeof(BOARD_DATA_DESCRIPTOR);
    return EFI_BUFFER_TOO_SMALL;
  }
  BOARD_DATA_DESCRIPTOR descriptor{};
  descriptor.TableA = module->Config.TableA;
  descriptor.LengthA = module->Config.LengthA;
  descriptor.TableB = module->Config.TableB;
  descriptor.LengthB = module->Config.LengthB;
  CopyMem(Buffer, &descriptor, sizeof descriptor);
  *Size = sizeof(BOARD_DATA_DESCRIPTOR);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS BoardDataModuleStart(BoardDataModule *module, const BoardDataConfig &config) {
  ZeroMem(module, sizeof *module);
  module->Config = config;
  module->Ppi.GetData = GetData;
  module->Descriptor.Flags = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  module->Descriptor.Guid = &DATA_PPI_GUID;
  module->Descriptor.Ppi = &module->Ppi;
  if (config.Absent) return EFI_SUCCESS;
  const EFI_PEI_SERVICES **services = Services();
  return (*services)->InstallPpi(services, &module->Descriptor);
}

}  // namespace ppis
