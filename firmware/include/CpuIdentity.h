// SPDX-License-Identifier: BSD-2-Clause-Patent
// CpuIdentity (registry slot 10): the processor family record this module builds.
#pragma once

#include "Guid.h"

inline constexpr EFI_GUID CPU_IDENTITY_GUID = Guid("d0ee5959-bae6-4709-aa2b-55be9057656d");
inline constexpr uint32_t CPU_IDENTITY_SIGNATURE = 0xFA9A3825;

#pragma pack(push, 1)
struct CpuIdentity {
  EFI_GUID Header;
  uint16_t Length;
  uint16_t Reserved12;
  uint8_t CpuFamilyCode;
  uint16_t Reserved15;
  uint8_t Reserved17;
  uint8_t Stepping;
  uint16_t Reserved19;
  uint32_t Signature;
};
#pragma pack(pop)
static_assert(sizeof(CpuIdentity) == 31);
static_assert(offsetof(CpuIdentity, Length) == 0x10);
static_assert(offsetof(CpuIdentity, Reserved12) == 0x12);
static_assert(offsetof(CpuIdentity, CpuFamilyCode) == 0x14);
static_assert(offsetof(CpuIdentity, Reserved15) == 0x15);
static_assert(offsetof(CpuIdentity, Reserved17) == 0x17);
static_assert(offsetof(CpuIdentity, Stepping) == 0x18);
static_assert(offsetof(CpuIdentity, Reserved19) == 0x19);
static_assert(offsetof(CpuIdentity, Signature) == 0x1B);
