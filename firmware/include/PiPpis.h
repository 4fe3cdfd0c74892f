// SPDX-License-Identifier: BSD-2-Clause-Patent
// Standard PPIs of the PEI foundation that the module uses, with their GUIDs.
#pragma once

#include "PeiServices.h"

inline constexpr EFI_GUID READ_ONLY_VARIABLE2_PPI_GUID = Guid("2ab86ef5-ecb5-4134-b556-3854ca1fe1b4");
inline constexpr EFI_GUID PI_PCD_PPI_GUID = Guid("01f34d25-4de2-23ad-3ff3-36353ff323f1");
inline constexpr EFI_GUID PCD_PPI_GUID = Guid("06e81c58-4ad7-44bc-8390-f10265f72480");
inline constexpr EFI_GUID STALL_PPI_GUID = Guid("1f4c6f90-b06b-48d8-a201-bae5f1cd7d56");
inline constexpr EFI_GUID MP_SERVICES_PPI_GUID = Guid("ee16160a-e8be-47a6-820a-c6900db0250a");
inline constexpr EFI_GUID MEMORY_DISCOVERED_PPI_GUID = Guid("f894643d-c449-42d1-8ea8-85bdd8c65bde");

// ---- Read-only variable 2 -------------------------------------------------------
struct EFI_PEI_READ_ONLY_VARIABLE2_PPI {
  EFI_STATUS(EFIAPI *GetVariable)
  (const EFI_PEI_READ_ONLY_VARIABLE2_PPI *This, const CHAR16 *VariableName, const EFI_GUID *VariableGuid,
   uint32_t *Attributes, UINTN *DataSize, void *Data);
  EFI_STATUS(EFIAPI *NextVariableName)
  (const EFI_PEI_READ_ONLY_VARIABLE2_PPI *This, UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VariableGuid);
};

// ---- PI PCD PPI: dynamic PCDs by token space and token number ------------------
using EFI_PEI_PCD_PPI_CALLBACK = void(EFIAPI *)(const EFI_GUID *CallBackGuid, UINTN CallBackToken, void *TokenData,
                                                UINTN TokenDataSize);
struct EFI_PEI_PCD_PPI {
  void(EFIAPI *SetSku)(UINTN SkuId);
  uint8_t(EFIAPI *Get8)(const EFI_GUID *Guid, UINTN TokenNumber);
  uint16_t(EFIAPI *Get16)(const EFI_GUID *Guid, UINTN TokenNumber);
  uint32_t(EFIAPI *Get32)(const EFI_GUID *Guid, UINTN TokenNumber);
  uint64_t(EFIAPI *Get64)(const EFI_GUID *Guid, UINTN TokenNumber);
  void *(EFIAPI *GetPtr)(const EFI_GUID *Guid, UINTN TokenNumber);
  BOOLEAN(EFIAPI *GetBool)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINTN(EFIAPI *GetSize)(const EFI_GUID *Guid, UINTN TokenNumber);
  EFI_STATUS(EFIAPI *Set8)(const EFI_GUID *Guid, UINTN TokenNumber, uint8_t Value);
  EFI_STATUS(EFIAPI *Set16)(const EFI_GUID *Guid, UINTN TokenNumber, uint16_t Value);
  EFI_STATUS(EFIAPI *Set32)(const EFI_GUID *Guid, UINTN TokenNumber, uint32_t Value);
  EFI_STATUS(EFIAPI *Set64)(const EFI_GUID *Guid, UINTN TokenNumber, uint64_t Value);
  EFI_STATUS(EFIAPI *SetPtr)(const EFI_GUID *Guid, UINTN TokenNumber, UINTN *SizeOfValue, void *Buffer);
  EFI_STATUS(EFIAPI *SetBool)(const EFI_GUID *Guid, UINTN TokenNumber, BOOLEAN Value);
  EFI_STATUS(EFIAPI *CallbackOnSet)
  (const EFI_GUID *Guid, UINTN CallBackToken, EFI_PEI_PCD_PPI_CALLBACK CallBackFunction);
  EFI_STATUS(EFIAPI *CancelCallback)
  (const EFI_GUID *Guid, UINTN CallBackToken, EFI_PEI_PCD_PPI_CALLBACK CallBackFunction);
  EFI_STATUS(EFIAPI *GetNextToken)(const EFI_GUID *Guid, UINTN *TokenNumber);
  EFI_STATUS(EFIAPI *GetNextTokenSpace)(const EFI_GUID **Guid);
};
// The entries the module calls, at their places in the published table.
static_assert(offsetof(EFI_PEI_PCD_PPI, Get8) == 0x04);
static_assert(offsetof(EFI_PEI_PCD_PPI, Get32) == 0x0C);
static_assert(offsetof(EFI_PEI_PCD_PPI, GetPtr) == 0x14);
static_assert(offsetof(EFI_PEI_PCD_PPI, SetBool) == 0x34);
static_assert(sizeof(EFI_PEI_PCD_PPI) == 18 * 4);

// ---- PCD PPI: dynamic PCDs by local token number (default token space), and by
// token space in its Ex entries ------------------------------------------------
using PCD_PPI_CALLBACK = void(EFIAPI *)(const EFI_GUID *CallBackGuid, UINTN CallBackToken, void *TokenData,
                                        UINTN TokenDataSize);
struct PCD_PPI {
  void(EFIAPI *SetSku)(UINTN SkuId);
  uint8_t(EFIAPI *Get8)(UINTN TokenNumber);
  uint16_t(EFIAPI *Get16)(UINTN TokenNumber);
  uint32_t(EFIAPI *Get32)(UINTN TokenNumber);
  uint64_t(EFIAPI *Get64)(UINTN TokenNumber);
  void *(EFIAPI *GetPtr)(UINTN TokenNumber);
  BOOLEAN(EFIAPI *GetBool)(UINTN TokenNumber);
  UINTN(EFIAPI *GetSize)(UINTN TokenNumber);
  uint8_t(EFIAPI *Get8Ex)(const EFI_GUID *Guid, UINTN ExTokenNumber);
  uint16_t(EFIAPI *Get16Ex)(const EFI_GUID *Guid, UINTN ExTokenNumber);
  uint32_t(EFIAPI *Get32Ex)(const EFI_GUID *Guid, UINTN ExTokenNumber);
  uint64_t(EFIAPI *Get64Ex)(const EFI_GUID *Guid, UINTN ExTokenNumber);
  void *(EFIAPI *GetPtrEx)(const EFI_GUID *Guid, UINTN ExTokenNumber);
  BOOLEAN(EFIAPI *GetBoolEx)(const EFI_GUID *Guid, UINTN ExTokenNumber);
  UINTN(EFIAPI *GetSizeEx)(const EFI_GUID *Guid, UINTN ExTokenNumber);
  EFI_STATUS(EFIAPI *Set8)(UINTN TokenNumber, uint8_t Value);
  EFI_STATUS(EFIAPI *Set16)(UINTN TokenNumber, uint16_t Value);
  EFI_STATUS(EFIAPI *Set32)(UINTN TokenNumber, uint32_t Value);
  EFI_STATUS(EFIAPI *Set64)(UINTN TokenNumber, uint64_t Value);
  EFI_STATUS(EFIAPI *SetPtr)(UINTN TokenNumber, UINTN *SizeOfBuffer, void *Buffer);
  EFI_STATUS(EFIAPI *SetBool)(UINTN TokenNumber, BOOLEAN Value);
  EFI_STATUS(EFIAPI *Set8Ex)(const EFI_GUID *Guid, UINTN ExTokenNumber, uint8_t Value);
  EFI_STATUS(EFIAPI *Set16Ex)(const EFI_GUID *Guid, UINTN ExTokenNumber, uint16_t Value);
  EFI_STATUS(EFIAPI *Set32Ex)(const EFI_GUID *Guid, UINTN ExTokenNumber, uint32_t Value);
  EFI_STATUS(EFIAPI *Set64Ex)(const EFI_GUID *Guid, UINTN ExTokenNumber, uint64_t Value);
  EFI_STATUS(EFIAPI *SetPtrEx)(const EFI_GUID *Guid, UINTN ExTokenNumber, UINTN *SizeOfBuffer, void *Buffer);
  EFI_STATUS(EFIAPI *SetBoolEx)(const EFI_GUID *Guid, UINTN ExTokenNumber, BOOLEAN Value);
  EFI_STATUS(EFIAPI *CallbackOnSet)(const EFI_GUID *Guid, UINTN ExTokenNumber, PCD_PPI_CALLBACK CallBackFunction);
  EFI_STATUS(EFIAPI *CancelCallback)(const EFI_GUID *Guid, UINTN ExTokenNumber, PCD_PPI_CALLBACK CallBackFunction);
  EFI_STATUS(EFIAPI *GetNextToken)(const EFI_GUID *Guid, UINTN *TokenNumber);
  EFI_STATUS(EFIAPI *GetNextTokenSpace)(const EFI_GUID **Guid);
};
// Set32 by local token number is the one entry the module calls: entry 17.
static_assert(offsetof(PCD_PPI, Set32) == 17 * 4 && offsetof(PCD_PPI, Set32) == 0x44);
static_assert(offsetof(PCD_PPI, Get8Ex) == 8 * 4 && offsetof(PCD_PPI, Set8Ex) == 21 * 4);
static_assert(sizeof(PCD_PPI) == 31 * 4);

// ---- Stall -----------------------------------------------------------------------
struct EFI_PEI_STALL_PPI {
  UINTN Resolution;  // microseconds
  EFI_STATUS(EFIAPI *Stall)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_STALL_PPI *This, UINTN Microseconds);
};

// ---- MP services -----------------------------------------------------------------
using EFI_AP_PROCEDURE = void(EFIAPI *)(void *Buffer);
struct EFI_PEI_MP_SERVICES_PPI {
  EFI_STATUS(EFIAPI *GetNumberOfProcessors)
  (const EFI_PEI_SERVICES **PeiServices, EFI_PEI_MP_SERVICES_PPI *This, UINTN *NumberOfProcessors,
   UINTN *NumberOfEnabledProcessors);
  void *GetProcessorInfo;
  EFI_STATUS(EFIAPI *StartupAllAPs)
  (const EFI_PEI_SERVICES **PeiServices, EFI_PEI_MP_SERVICES_PPI *This, EFI_AP_PROCEDURE Procedure,
   BOOLEAN SingleThread, UINTN TimeoutInMicroSeconds, void *ProcedureArgument);
  void *StartupThisAP;
  void *SwitchBSP;
  void *EnableDisableAP;
  EFI_STATUS(EFIAPI *WhoAmI)
  (const EFI_PEI_SERVICES **PeiServices, EFI_PEI_MP_SERVICES_PPI *This, UINTN *ProcessorNumber);
};
