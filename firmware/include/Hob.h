// SPDX-License-Identifier: BSD-2-Clause-Patent
// HOB layouts of the PI standard that the module reads and builds.
#pragma once

#include "Guid.h"

inline constexpr uint16_t EFI_HOB_TYPE_HANDOFF = 0x0001;
inline constexpr uint16_t EFI_HOB_TYPE_MEMORY_ALLOCATION = 0x0002;
inline constexpr uint16_t EFI_HOB_TYPE_GUID_EXTENSION = 0x0004;
inline constexpr uint16_t EFI_HOB_TYPE_UNUSED = 0xFFFE;
inline constexpr uint16_t EFI_HOB_TYPE_END_OF_HOB_LIST = 0xFFFF;

struct EFI_HOB_GENERIC_HEADER {
  uint16_t HobType;
  uint16_t HobLength;  // whole HOB, header included
  uint32_t Reserved;
};
static_assert(sizeof(EFI_HOB_GENERIC_HEADER) == 8);

struct EFI_HOB_GUID_TYPE {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_GUID Name;
  // data follows
};
static_assert(sizeof(EFI_HOB_GUID_TYPE) == 24);

inline constexpr uint16_t GUID_HOB_HEADER_SIZE = sizeof(EFI_HOB_GUID_TYPE);

// PHIT HOB: the first HOB of the list, describing the memory the HOB list lives in.
struct EFI_HOB_HANDOFF_INFO_TABLE {
  EFI_HOB_GENERIC_HEADER Header;
  uint32_t Version;
  EFI_BOOT_MODE BootMode;
  EFI_PHYSICAL_ADDRESS EfiMemoryTop;
  EFI_PHYSICAL_ADDRESS EfiMemoryBottom;
  EFI_PHYSICAL_ADDRESS EfiFreeMemoryTop;
  EFI_PHYSICAL_ADDRESS EfiFreeMemoryBottom;
  EFI_PHYSICAL_ADDRESS EfiEndOfHobList;
};
static_assert(sizeof(EFI_HOB_HANDOFF_INFO_TABLE) == 56);

inline void *GuidHobData(EFI_HOB_GUID_TYPE *hob) { return reinterpret_cast<uint8_t *>(hob) + GUID_HOB_HEADER_SIZE; }
inline uint32_t GuidHobDataSize(const EFI_HOB_GUID_TYPE *hob) {
  return hob->Header.HobLength > GUID_HOB_HEADER_SIZE ? hob->Header.HobLength - GUID_HOB_HEADER_SIZE : 0;
}
inline EFI_HOB_GENERIC_HEADER *NextHob(EFI_HOB_GENERIC_HEADER *hob) {
  return reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(reinterpret_cast<uint8_t *>(hob) + hob->HobLength);
}

// First GUID extension HOB named `name` in the list starting at `hobList`, or null.
// A HOB whose length is 0 or not a multiple of 8 ends the walk: stepping by the one
// would never advance, by the other would land on a misaligned header that no
// foundation wrote (every HOB is kept 8-byte sized).
inline EFI_HOB_GUID_TYPE *FindGuidHobInList(void *hobList, const EFI_GUID &name) {
  auto *hob = static_cast<EFI_HOB_GENERIC_HEADER *>(hobList);
  while (hob != nullptr && hob->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST && hob->HobLength != 0 &&
         hob->HobLength % 8 == 0) {
    if (hob->HobType == EFI_HOB_TYPE_GUID_EXTENSION && hob->HobLength >= GUID_HOB_HEADER_SIZE) {
      auto *guidHob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(hob);
      if (GuidEqual(guidHob->Name, name)) return guidHob;
    }
    hob = NextHob(hob);
  }
  return nullptr;
}
