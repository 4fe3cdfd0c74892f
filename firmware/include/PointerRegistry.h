// SPDX-License-Identifier: BSD-2-Clause-Patent
// PointerRegistry: sixteen per-boot record pointers shared by every module of the
// boot, kept in a GUID HOB whose data address every processor holds in MM7.
#pragma once

#include "PeiServices.h"

inline constexpr EFI_GUID POINTER_REGISTRY_HOB_GUID = Guid("a6a8d25b-fab2-411a-9877-fe9fe407c7ba");

inline constexpr uint32_t REGISTRY_SLOT_COUNT = 16;
inline constexpr uint16_t REGISTRY_HOB_LENGTH = 0x158;

struct RegistryBlock {
  uint64_t Slot[REGISTRY_SLOT_COUNT];  // low 32 bits the pointer, high 32 bits always 0
  EFI_PEI_PPI_DESCRIPTOR Descriptor[REGISTRY_SLOT_COUNT];
};
static_assert(sizeof(RegistryBlock) == 320);
static_assert(offsetof(RegistryBlock, Descriptor) == 0x80);
static_assert(GUID_HOB_HEADER_SIZE + sizeof(RegistryBlock) == REGISTRY_HOB_LENGTH);

// The slots that this board's components fill.
namespace RegistrySlot {
inline constexpr uint32_t CoreHost = 0;
inline constexpr uint32_t PlatformHost = 2;
inline constexpr uint32_t MemorySettings = 3;
inline constexpr uint32_t PlatformPolicy = 8;
inline constexpr uint32_t EnvironmentInfo = 9;
inline constexpr uint32_t CpuIdentity = 10;
}  // namespace RegistrySlot

// Descriptor flags of a published slot: one PPI, end of list.
inline constexpr uint32_t REGISTRY_SLOT_PPI_FLAGS = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;

// The GUIDs of the two slots this module fills itself, by name: the module then
// carries these two rather than the whole table below.
inline constexpr EFI_GUID ENVIRONMENT_INFO_SLOT_GUID = Guid("889e90f5-6d1a-464f-a0d1-eca9108f9f50");
inline constexpr EFI_GUID CPU_IDENTITY_SLOT_GUID = Guid("c0e7a6d2-cf42-4b6f-b5f7-dae21d29ed90");

// The GUID under which each slot's pointer is published as a PPI.
inline constexpr EFI_GUID REGISTRY_SLOT_GUIDS[REGISTRY_SLOT_COUNT] = {
    Guid("4874dfb1-1dd6-4b8a-80c0-eb64c11388a0"),  // 0 CoreHost
    Guid("216f5289-c0e7-4cdb-90d4-e1391dc1a2b9"),  // 1
    Guid("6052067b-8dba-4b35-bf6a-4861f5bf1ade"),  // 2 PlatformHost
    Guid("58f6472a-76e3-4b59-bb25-67bbe1d9cefe"),  // 3 MemorySettings
    Guid("b805014f-2a1c-4c03-9d8e-704ffd254347"),  // 4
    Guid("6411f543-11a7-4011-a489-e774a1711e0c"),  // 5
    Guid("4a2981e0-e7dc-44a1-8c1d-3f2cb00680e5"),  // 6
    Guid("a3906b6f-a8cb-4d52-a228-7399880d00c4"),  // 7
    Guid("780d94c7-16e5-4aa4-b659-93dd8e59c769"),  // 8 PlatformPolicy
    ENVIRONMENT_INFO_SLOT_GUID,                    // 9 EnvironmentInfo
    CPU_IDENTITY_SLOT_GUID,                        // 10 CpuIdentity
    Guid("53bb39a7-7f4c-4131-b26a-2ed879f687f6"),  // 11
    Guid("90668208-b482-44b5-84cb-b6a46208614d"),  // 12
    Guid("5a711c62-e7d6-42b4-a15e-e62aa8071bf8"),  // 13
    Guid("428c54d4-77d2-431e-8676-4bc20220fbf2"),  // 14
    Guid("3b9a2b01-4a11-47b4-b094-f8cd9549f689"),  // 15
};
