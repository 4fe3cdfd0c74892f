// SPDX-License-Identifier: BSD-2-Clause-Patent
// EnvironmentInfo (registry slot 9): the data of another module's GUID HOB.
#pragma once

#include "Guid.h"

inline constexpr EFI_GUID ENVIRONMENT_INFO_HOB_GUID = Guid("bea8d1f4-c2fd-4d74-bdf2-b7b54034d7c0");

namespace EnvironmentInfoField {
inline constexpr uint32_t Type = 0x01;  // u8; 2 selects the short ME wait
}
inline constexpr uint8_t ENVIRONMENT_TYPE_2 = 2;
// The bytes this module reads of the record.
inline constexpr uint32_t ENVIRONMENT_INFO_MIN_SIZE = EnvironmentInfoField::Type + 1;
