// SPDX-License-Identifier: BSD-2-Clause-Patent
// The scenario as the image's start-up uses it: the foundation's configuration,
// the CMOS bytes the board arrives with, and the steps a boot is made of,
// read from the fw_cfg blob (ScenarioFormat.h) into fixed RAM.
#pragma once

#include "pei/PeiFoundation.h"
#include "qemu/ScenarioFormat.h"

namespace image {

inline constexpr uint32_t MAX_CMOS_SETTINGS = 128;
inline constexpr uint32_t MAX_STEPS = 128;
inline constexpr uint32_t MAX_MMIO_VALUES = 128;
inline constexpr uint32_t MAX_HOBS = 16;
inline constexpr uint32_t MAX_PLATFORM_SETTINGS = 64;
inline constexpr uint32_t MAX_SERVICE_FAULTS = 16;

struct CmosSetting {
  uint8_t Index;
  uint8_t Value;
};

struct MmioValue {
  uint32_t Address;
  uint32_t Value;
};

struct HobPlan {
  EFI_GUID Name;
  const uint8_t *Data;  // in the blob
  uint32_t Size;
};

struct BoardDataPlan {
  bool Present;  // the scenario says what the module is
  bool Absent;
  EFI_STATUS CallStatus;
  const uint8_t *TableA;  // in the blob
  uint32_t LengthA;
  const uint8_t *TableB;
  uint32_t LengthB;
};

struct PlatformSettingPlan {
  uint32_t Offset;
  uint8_t Value;
};

struct BootStepPlan {
  ScenarioFormat::BootStep Kind;
  uint32_t Operand;  // the PEIM or the hook slot
  uint32_t Args[6];
  bool HasResult;
};

struct ImageScenario {
  // The boots the scenario has, and what follows this one when it runs to its end.
  uint32_t BootCount;
  bool ThisBootFound;
  ScenarioFormat::AfterCompletedBoot AfterCompleted;
  EFI_BOOT_MODE BootMode;
  pei::MpServicesInstall MpServices;
  uint32_t TemporarySize;
  uint32_t PermanentSize;
  pei::PcdEntry Pcds[pei::MAX_PCDS];
  uint32_t PcdCount;
  pei::VariableEntry Variables[pei::MAX_VARIABLES];
  uint32_t VariableCount;
  CmosSetting Cmos[MAX_CMOS_SETTINGS];
  uint32_t CmosCount;
  BootStepPlan Steps[MAX_STEPS];
  uint32_t StepCount;
  MmioValue Mmio[MAX_MMIO_VALUES];
  uint32_t MmioCount;
  HobPlan Hobs[MAX_HOBS];
  uint32_t HobCount;
  BoardDataPlan BoardData;
  PlatformSettingPlan PlatformSettings[MAX_PLATFORM_SETTINGS];
  uint32_t PlatformSettingCount;
  pei::ServiceFault Faults[MAX_SERVICE_FAULTS];
  pei::Service FaultServices[MAX_SERVICE_FAULTS];
  uint32_t FaultCount;
  EFI_GUID AbsentPpis[pei::MAX_ABSENT_PPIS];
  uint32_t AbsentPpiCount;
};

// Reads the blob from fw_cfg and fills `scenario` with the board's records and the
// firmware setup of boot `boot` (from 1); the PCD token spaces, pointer
// PCD data and variables point into the copied blob, which stays in place for the
// boot. Returns
//  - EFI_SUCCESS;
//  - EFI_NOT_FOUND: no fw_cfg device or no scenario file;
//  - EFI_BUFFER_TOO_SMALL: the blob is larger than the image's buffer;
//  - EFI_INVALID_PARAMETER: a wrong magic or version, a record running past the
//    blob or shorter than its fixed part, a value out of range, more entries of a
//    kind than the tables hold, a register outside the stand-in pages. Nothing of a refused blob is used.
EFI_STATUS ScenarioLoad(uint32_t boot, ImageScenario *scenario);

// Parses a blob already in memory (4-aligned): the part of ScenarioLoad after the
// copy, with the same results but EFI_NOT_FOUND.
EFI_STATUS ScenarioParse(const uint8_t *blob, uint32_t size, uint32_t boot, ImageScenario *scenario);

}  // namespace image
