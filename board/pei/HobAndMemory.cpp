// SPDX-License-Identifier: BSD-2-Clause-Patent
// The HOB list, pool and pages in the current memory region, the boot mode the PHIT
// carries, and the move from temporary to permanent memory.
//
// A region holds the HOB list at its bottom, growing up, and pool and pages at its
// top, growing down. HobEnd is the offset of the end-of-list HOB, FreeTop the
// lowest byte handed out from the top; the free space lies between the two.
#include "Arch.h"
#include "BaseMemory.h"
#include "PeiCoreInternal.h"

namespace pei {

namespace {

constexpr uint32_t EFI_HOB_HANDOFF_TABLE_VERSION = 0x0009;
constexpr uint32_t HOB_HEADER_SIZE = sizeof(EFI_HOB_GENERIC_HEADER);
constexpr uint32_t POOL_ALIGNMENT = 8;
constexpr uint32_t HOB_ALIGNMENT = 8;
constexpr uint32_t PAGE_SIZE = 4096;
// A PI core hands out pool as a memory-pool HOB, whose 16-bit HobLength (a multiple
// of 8) also covers the 8-byte header: nothing larger fits, whatever memory is free.
// A real core refuses a larger pool, so the stand-in does too.
constexpr uint32_t POOL_MAX_SIZE = 0xFFF8 - 8;

uint32_t AddressOf(const void *p) { return Arch::PointerToAddress(p); }

// HOBs after one of a length that is not a multiple of 8 are misaligned: headers are
// written bytewise.
void WriteHobHeader(uint8_t *at, uint16_t type, uint16_t length) {
  const EFI_HOB_GENERIC_HEADER header{type, length, 0};
  CopyMem(at, &header, sizeof(header));
}

uint32_t FreeBottom(const PeiCoreInstance *instance) { return instance->HobEnd + HOB_HEADER_SIZE; }

// The PHIT tells DXE what PEI used; keep it current after every change.
void UpdatePhit(PeiCoreInstance *instance) {
  EFI_HOB_HANDOFF_INFO_TABLE *phit = instance->HobList;
  const uint32_t base = AddressOf(instance->RegionBase);
  phit->BootMode = instance->BootMode;
  phit->EfiMemoryBottom = base;
  phit->EfiMemoryTop = EFI_PHYSICAL_ADDRESS{base} + instance->RegionSize;
  phit->EfiFreeMemoryTop = EFI_PHYSICAL_ADDRESS{base} + instance->FreeTop;
  phit->EfiFreeMemoryBottom = EFI_PHYSICAL_ADDRESS{base} + FreeBottom(instance);
  phit->EfiEndOfHobList = EFI_PHYSICAL_ADDRESS{base} + instance->HobEnd;
}

// The region's usable part starts at the first 8-byte boundary, where the PHIT's
// 64-bit fields can sit. False when less than `needed` bytes remain.
bool AlignedRegion(uint8_t *start, uint64_t size, uint64_t needed, uint8_t **base, uint32_t *usable) {
  if (start == nullptr) return false;
  const uint32_t skew = (POOL_ALIGNMENT - AddressOf(start) % POOL_ALIGNMENT) % POOL_ALIGNMENT;
  if (size < skew + needed) return false;
  const uint64_t rest = size - skew;
  *base = start + skew;
  *usable = rest > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(rest);
  return true;
}

// Takes `size` bytes below FreeTop at an address aligned to `alignment`.
EFI_STATUS TakeFromTop(PeiCoreInstance *instance, uint32_t size, uint32_t alignment, uint8_t **out) {
  const uint32_t room = instance->FreeTop - FreeBottom(instance);
  if (size > room) return EFI_OUT_OF_RESOURCES;
  uint32_t start = instance->FreeTop - size;
  const uint32_t misalignment = (AddressOf(instance->RegionBase) + start) % alignment;
  if (misalignment > start - FreeBottom(instance)) return EFI_OUT_OF_RESOURCES;
  start -= misalignment;
  instance->FreeTop = start;
  UpdatePhit(instance);
  *out = instance->RegionBase + start;
  return EFI_SUCCESS;
}

// The move of one region to another, for converting the pointers into it.
struct Move {
  uint32_t From;
  uint32_t Size;
  uint32_t To;
};

bool InOldRegion(const Move &move, const void *pointer) { return AddressOf(pointer) - move.From < move.Size; }

// Where a pointer into the old region lies in the new one; other pointers unchanged.
void *Moved(const Move &move, const void *pointer) {
  const uint32_t address = AddressOf(pointer);
  return Arch::AddressToPointer(InOldRegion(move, pointer) ? move.To + (address - move.From) : address);
}

// Fields are written only where they change: descriptors that modules keep in
// read-only data never point into the region and are never written.
const EFI_PEI_PPI_DESCRIPTOR *MovePpiDescriptor(const Move &move, const EFI_PEI_PPI_DESCRIPTOR *old) {
  auto *d = static_cast<EFI_PEI_PPI_DESCRIPTOR *>(Moved(move, old));
  if (InOldRegion(move, d->Guid)) d->Guid = static_cast<const EFI_GUID *>(Moved(move, d->Guid));
  if (InOldRegion(move, d->Ppi)) d->Ppi = Moved(move, d->Ppi);
  return d;
}

const EFI_PEI_NOTIFY_DESCRIPTOR *MoveNotifyDescriptor(const Move &move, const EFI_PEI_NOTIFY_DESCRIPTOR *old) {
  auto *d = static_cast<EFI_PEI_NOTIFY_DESCRIPTOR *>(Moved(move, old));
  if (InOldRegion(move, d->Guid)) d->Guid = static_cast<const EFI_GUID *>(Moved(move, d->Guid));
  return d;
}

// Whether a descriptor of the PPI or notify database, its GUID or a PPI's interface
// lies in [from, to) of the old region.
bool LeadsInto(const PeiCoreInstance *instance, const Move &move, uint32_t from, uint32_t to) {
  if (from == to) return false;
  const auto in = [&](const void *p) { return InOldRegion(move, p) && AddressOf(p) - from < to - from; };
  for (uint32_t p = 0; p < instance->PpiCount; ++p) {
    const EFI_PEI_PPI_DESCRIPTOR *d = instance->Ppis[p].Descriptor;
    if (in(d) || in(d->Guid) || in(d->Ppi)) return true;
  }
  for (uint32_t n = 0; n < instance->NotifyCount; ++n) {
    const EFI_PEI_NOTIFY_DESCRIPTOR *d = instance->Notifies[n].Descriptor;
    if (in(d) || in(d->Guid)) return true;
  }
  return false;
}

}  // namespace

bool PeiInitHobList(PeiCoreInstance *instance) {
  const FoundationConfig &config = instance->Config;
  uint8_t *base = nullptr;
  uint32_t usable = 0;
  if (!AlignedRegion(config.TemporaryMemory, config.TemporarySize, sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + HOB_HEADER_SIZE,
                     &base, &usable))
    return false;
  instance->RegionBase = base;
  instance->RegionSize = usable;
  instance->HobList = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(base);
  ZeroMem(instance->HobList, sizeof(EFI_HOB_HANDOFF_INFO_TABLE));
  instance->HobList->Header.HobType = EFI_HOB_TYPE_HANDOFF;
  instance->HobList->Header.HobLength = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
  instance->HobList->Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  instance->HobEnd = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
  instance->FreeTop = usable;
  WriteHobHeader(base + instance->HobEnd, EFI_HOB_TYPE_END_OF_HOB_LIST, HOB_HEADER_SIZE);
  UpdatePhit(instance);
  return true;
}

EFI_STATUS EFIAPI PeiGetBootMode(const EFI_PEI_SERVICES **services, EFI_BOOT_MODE *bootMode) {
  PeiCoreInstance *instance = PeiCoreFromServices(services);
  EFI_STATUS status;
  if (PeiServiceFault(instance, Service::GetBootMode, &status)) return status;
  if (bootMode == nullptr) return EFI_INVALID_PARAMETER;
  *bootMode = instance->BootMode;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiSetBootMode(const EFI_PEI_SERVICES **services, EFI_BOOT_MODE bootMode) {
  PeiCoreInstance *instance = PeiCoreFromServices(services);
  EFI_STATUS status;
  if (PeiServiceFault(instance, Service::SetBootMode, &status)) return status;
  instance->BootMode = bootMode;
  UpdatePhit(instance);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiGetHobList(const EFI_PEI_SERVICES **services, void **hobList) {
  PeiCoreInstance *instance = PeiCoreFromServices(services);
  EFI_STATUS status;
  if (PeiServiceFault(instance, Service::GetHobList, &status)) return status;
  if (hobList == nullptr) return EFI_INVALID_PARAMETER;
  *hobList = instance->HobList;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiCreateHob(const EFI_PEI_SERVICES **services, uint16_t type, uint16_t length, void **hob) {
  PeiCoreInstance *instance = PeiCoreFromServices(services);
  EFI_STATUS status;
  if (PeiServiceFault(instance, Service::CreateHob, &status)) return status;
  if (hob == nullptr || length < HOB_HEADER_SIZE) return EFI_INVALID_PARAMETER;
  // HOBs are kept 8-byte aligned, as every PI core keeps them: the length is rounded
  // up, so a reader's 32- and 64-bit fields never sit misaligned.
  const uint32_t rounded = (uint32_t{length} + HOB_ALIGNMENT - 1) & ~(HOB_ALIGNMENT - 1);
  if (rounded > 0xFFF8u) return EFI_INVALID_PARAMETER;
  // The new HOB takes the end-of-list HOB's place, which moves up behind it.
  if (rounded > instance->FreeTop - FreeBottom(instance)) return EFI_OUT_OF_RESOURCES;
  uint8_t *at = instance->RegionBase + instance->HobEnd;
  WriteHobHeader(at, type, static_cast<uint16_t>(rounded));
  SetMem(at + HOB_HEADER_SIZE, rounded - HOB_HEADER_SIZE, HOB_DATA_FILL);
  instance->HobEnd += rounded;
  WriteHobHeader(at + rounded, EFI_HOB_TYPE_END_OF_HOB_LIST, HOB_HEADER_SIZE);
  UpdatePhit(instance);
  instance->HobBytes += rounded;
  *hob = at;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiAllocatePool(const EFI_PEI_SERVICES **services, UINTN size, void **buffer) {
  PeiCoreInstance *instance = PeiCoreFromServices(services);
  EFI_STATUS status;
  if (PeiServiceFault(instance, Service::AllocatePool, &status)) return status;
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  if (size > instance->RegionSize || size > POOL_MAX_SIZE) return EFI_OUT_OF_RESOURCES;
  const uint32_t rounded = (size + POOL_ALIGNMENT - 1) & ~(POOL_ALIGNMENT - 1);
  uint8_t *p = nullptr;
  status = TakeFromTop(instance, rounded, POOL_ALIGNMENT, &p);
  if (EFI_ERROR(status)) return status;
  SetMem(p, rounded, POOL_FILL);
  instance->PoolBytes += rounded;
  *buffer = p;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiAllocatePages(const EFI_PEI_SERVICES **services, EFI_MEMORY_TYPE /*memoryType*/, UINTN pages,
                                   EFI_PHYSICAL_ADDRESS *memory) {
  PeiCoreInstance *instance = PeiCoreFromServices(services);
  EFI_STATUS status;
  if (PeiServiceFault(instance, Service::AllocatePages, &status)) return status;
  if (memory == nullptr) return EFI_INVALID_PARAMETER;
  if (pages > instance->RegionSize / PAGE_SIZE) return EFI_OUT_OF_RESOURCES;
  uint8_t *p = nullptr;
  status = TakeFromTop(instance, pages * PAGE_SIZE, PAGE_SIZE, &p);
  if (EFI_ERROR(status)) return status;
  SetMem(p, pages * PAGE_SIZE, POOL_FILL);
  instance->PageBytes += pages * PAGE_SIZE;
  instance->LastPagesOffset = instance->FreeTop;
  instance->LastPagesSize = pages * PAGE_SIZE;
  *memory = AddressOf(p);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiFreePages(const EFI_PEI_SERVICES **services, EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  PeiCoreInstance *instance = PeiCoreFromServices(services);
  EFI_STATUS status;
  if (PeiServiceFault(instance, Service::FreePages, &status)) return status;
  // Pages are never reused in PEI: what a module gives back simply stays taken. The
  // pages taken last, given back before anything else was taken, join those the
  // move leaves behind when they lie just below them (a module's transfer buffer,
  // taken and returned for each read in turn).
  const uint32_t offset = static_cast<uint32_t>(memory) - AddressOf(instance->RegionBase);
  if (instance->Migrated || instance->LastPagesSize == 0 || memory > 0xFFFFFFFFu ||
      offset != instance->LastPagesOffset || offset != instance->FreeTop ||
      pages != instance->LastPagesSize / PAGE_SIZE)
    return EFI_SUCCESS;
  const uint32_t end = offset + instance->LastPagesSize;
  if (instance->FreedBottom == instance->FreedTop) {
    instance->FreedBottom = offset;
    instance->FreedTop = end;
  } else if (end == instance->FreedBottom) {
    instance->FreedBottom = offset;
  }
  instance->LastPagesSize = 0;
  return EFI_SUCCESS;
}

void EFIAPI PeiCopyMem(void *destination, void *source, UINTN length) { CopyMem(destination, source, length); }
void EFIAPI PeiSetMem(void *buffer, UINTN size, uint8_t value) { SetMem(buffer, size, value); }

EFI_STATUS EFIAPI PeiInstallPeiMemory(const EFI_PEI_SERVICES **services, EFI_PHYSICAL_ADDRESS memoryBegin,
                                      uint64_t memoryLength) {
  PeiCoreInstance *instance = PeiCoreFromServices(services);
  EFI_STATUS status;
  if (PeiServiceFault(instance, Service::InstallPeiMemory, &status)) return status;
  const FoundationConfig &config = instance->Config;
  const uint64_t dram = AddressOf(config.PermanentMemory);
  if (config.PermanentMemory == nullptr || memoryBegin < dram || memoryLength > config.PermanentSize ||
      memoryBegin - dram > config.PermanentSize - memoryLength)
    return EFI_INVALID_PARAMETER;
  // Migration keeps every offset, so the range must hold the whole temporary region.
  uint8_t *base = nullptr;
  uint32_t usable = 0;
  if (!AlignedRegion(static_cast<uint8_t *>(Arch::AddressToPointer(static_cast<uint32_t>(memoryBegin))), memoryLength,
                     instance->RegionSize, &base, &usable))
    return EFI_INVALID_PARAMETER;
  // Once moved, PEI stays where it is.
  if (instance->Migrated) return EFI_SUCCESS;
  instance->PermanentBase = memoryBegin;
  instance->PermanentLength = memoryLength;
  instance->MemoryInstalled = true;
  return EFI_SUCCESS;
}

void PeiMigrateToPermanentMemory(PeiCoreInstance *instance) {
  if (instance == nullptr || !instance->MemoryInstalled || instance->Migrated) return;
  uint8_t *newBase = nullptr;
  uint32_t newSize = 0;
  if (!AlignedRegion(static_cast<uint8_t *>(Arch::AddressToPointer(static_cast<uint32_t>(instance->PermanentBase))),
                     instance->PermanentLength, instance->RegionSize, &newBase, &newSize))
    return;

  uint8_t *oldBase = instance->RegionBase;
  const uint32_t oldSize = instance->RegionSize;
  const uint32_t usedBottom = FreeBottom(instance);
  const uint32_t usedTop = instance->FreeTop;
  const Move move{AddressOf(oldBase), oldSize, AddressOf(newBase)};
  // Pages given back are no one's, and are left behind, unless the PPI database
  // still leads into them.
  if (LeadsInto(instance, move, AddressOf(oldBase) + instance->FreedBottom, AddressOf(oldBase) + instance->FreedTop))
    instance->FreedBottom = instance->FreedTop = 0;
  const uint32_t freedBottom = instance->FreedBottom == instance->FreedTop ? oldSize : instance->FreedBottom;
  const uint32_t freedTop = instance->FreedBottom == instance->FreedTop ? oldSize : instance->FreedTop;
  CopyMem(newBase, oldBase, usedBottom);
  CopyMem(newBase + usedTop, oldBase + usedTop, freedBottom - usedTop);
  CopyMem(newBase + freedTop, oldBase + freedTop, oldSize - freedTop);

  for (uint32_t p = 0; p < instance->PpiCount; ++p)
    instance->Ppis[p].Descriptor = MovePpiDescriptor(move, instance->Ppis[p].Descriptor);
  for (uint32_t n = 0; n < instance->NotifyCount; ++n)
    instance->Notifies[n].Descriptor = MoveNotifyDescriptor(move, instance->Notifies[n].Descriptor);

  instance->RegionBase = newBase;
  instance->RegionSize = newSize;
  instance->HobList = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(newBase);
  // Allocation goes on below the copied pool; the permanent range above the old
  // region's size stays unused by PEI.
  UpdatePhit(instance);
  instance->Migrated = true;

  // What was handed out in the temporary region is stale now; a user that kept a
  // pointer into it reads 0xAF. The parts never handed out cannot be pointed to.
  SetMem(oldBase, usedBottom, STALE_FILL);
  SetMem(oldBase + usedTop, oldSize - usedTop, STALE_FILL);
  instance->StaleBase = oldBase;
  instance->StaleBottom = usedBottom;
  instance->StaleTop = usedTop;
  instance->StaleSize = oldSize;

  PeiInstallPpiList(instance, &instance->MemoryDiscoveredDescriptor);
  if (instance->Config.MpServices == MpServicesInstall::AfterMemoryDiscovered)
    PeiInstallPpiList(instance, &instance->StandardPpiDescriptors[MP_SERVICES_DESCRIPTOR]);
}

}  // namespace pei
