// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Checks MemHooksPei's PCDs under EDK II's PcdPeim (see PcdCheckPei.inf).
**/

#include <PiPei.h>
#include <Ppi/Pcd.h>
#include <Ppi/ReadOnlyVariable2.h>
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>
#include <Library/PeiServicesLib.h>
#include <Library/QemuFwCfgLib.h>

//
// The module's hook table: revision 8, 29 cdecl slots of six UINT32 arguments.
//
#define MEMORY_INIT_HOOKS_REVISION  8
#define MEMORY_INIT_HOOK_COUNT      29
#define HOOK_NOT_HANDLED            11
#define HOOK_SLOT_FLASH_PROTECT     1
#define HOOK_SLOT_SHOW_BYTE         16

typedef
UINT32
(EFIAPI *MEMORY_INIT_HOOK)(
  UINT32  A1,
  UINT32  A2,
  UINT32  A3,
  UINT32  A4,
  UINT32  A5,
  UINT32  A6
  );

typedef struct {
  UINT32              Revision;
  MEMORY_INIT_HOOK    Slot[MEMORY_INIT_HOOK_COUNT];
} MEMORY_INIT_HOOKS;

//
// The local token number the module's image sets the bad-DIMM value through.
//
#define BAD_DIMM_LOCAL_TOKEN  0x6F
#define BAD_DIMM_MARK         0x5A5A0800u

//
// The byte shown through hook 16: with both console switches 1 the module writes it
// in the screen corner and copies it to COM1 as two hex digits.
//
#define SHOWN_BYTE  0xA5

//
// OrvexSetup as scripts/edk2-platform writes it into the varstore the boot starts
// with: 0x723 bytes, byte N holding N * 7 + 3.
//
#define ORVEX_SETUP_SIZE  0x723
#define ORVEX_SETUP_BYTE(N)  ((UINT8)((N) * 7 + 3))

STATIC UINTN              mFailures;
STATIC MEMORY_INIT_HOOKS  *mHooks;

STATIC
EFI_STATUS
EFIAPI
OnReadOnlyVariable2 (
  IN EFI_PEI_SERVICES           **PeiServices,
  IN EFI_PEI_NOTIFY_DESCRIPTOR  *NotifyDescriptor,
  IN VOID                       *Ppi
  );

STATIC EFI_PEI_NOTIFY_DESCRIPTOR  mReadOnlyVariable2Notify = {
  EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
  &gEfiPeiReadOnlyVariable2PpiGuid,
  OnReadOnlyVariable2
};

STATIC
VOID
Report (
  IN CONST CHAR8  *Name,
  IN BOOLEAN      Ok
  )
{
  if (!Ok) {
    mFailures++;
  }

  DEBUG ((DEBUG_INFO, "memhooks-check: %a: %a\n", Name, Ok ? "ok" : "FAIL"));
}

EFI_STATUS
EFIAPI
PcdCheckPeiEntry (
  IN EFI_PEI_FILE_HANDLE     FileHandle,
  IN CONST EFI_PEI_SERVICES  **PeiServices
  )
{
  EFI_STATUS         Status;
  MEMORY_INIT_HOOKS  *Hooks;
  PCD_PPI            *EdkPcd;
  UINT8              Screen;
  UINT8              Serial;
  UINT32             Veto;
  BOOLEAN            Cmos;
  UINT32             BadDimm;
  VOID               *TpmInstance;
  UINTN              TpmInstanceSize;
  UINT32             Answer;
  FIRMWARE_CONFIG_ITEM  StoryItem;
  UINTN                 StorySize;

  //
  // In the recovery story only the memory-init core (the probe) calls the module's
  // hooks and sets its PCDs, as on the board: these checks would add their own.
  //
  if (!RETURN_ERROR (QemuFwCfgFindFile ("opt/memhooks/probe-story", &StoryItem, &StorySize))) {
    DEBUG ((DEBUG_INFO, "memhooks-check: the recovery story runs; no checks\n"));
    return EFI_SUCCESS;
  }

  Status = PeiServicesLocatePpi (&gMemHooksMemoryInitHooksPpiGuid, 0, NULL, (VOID **)&Hooks);
  Report ("MemoryInitHooks installed", !EFI_ERROR (Status) && Hooks->Revision == MEMORY_INIT_HOOKS_REVISION);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_INFO, "memhooks-check: done\n"));
    return EFI_SUCCESS;
  }

  //
  // Each PCD by token space and the token number built into the module, through the
  // PI PCD PPI as the module reads them (LibPcdGetEx goes to the same service). A PCD
  // the database lacks would stop the boot in PcdPeim's ASSERT here.
  //
  Screen          = LibPcdGetEx8 (&gMemHooksBoardTokenSpaceGuid, 0x16800011);
  Serial          = LibPcdGetEx8 (&gMemHooksBoardTokenSpaceGuid, 0x16800036);
  Veto            = LibPcdGetEx32 (&gMemHooksFlashProtectTokenSpaceGuid, 0x203);
  Cmos            = LibPcdGetExBool (&gMemHooksCpuTokenSpaceGuid, 0x3000000F);
  TpmInstance     = LibPcdGetExPtr (&gEfiSecurityPkgTokenSpaceGuid, 0x1000F);
  TpmInstanceSize = LibPcdGetExSize (&gEfiSecurityPkgTokenSpaceGuid, 0x1000F);
  BadDimm         = PcdGetEx32 (&gMemHooksBoardTokenSpaceGuid, PcdBadDimmValue);
  DEBUG ((
    DEBUG_INFO,
    "memhooks-check: PCDs: screen 0x16800011=%u serial 0x16800036=%u veto 0x203=0x%x cmos 0x3000000F=%u tpm 0x1000F size %u bad-DIMM=0x%x\n",
    Screen,
    Serial,
    Veto,
    Cmos,
    (UINT32)TpmInstanceSize,
    BadDimm
    ));
  Report ("board PCDs by token number hold the platform's values", Screen == 1 && Serial == 1 && Veto == 1 && !Cmos && BadDimm == 0);
  Report ("PcdTpmInstanceGuid by token number", TpmInstance != NULL && TpmInstanceSize == sizeof (EFI_GUID));

  //
  // The module's own reads: hook 16 reads PcdScreenOutputSwitch and, at 1, shows the
  // byte; the console then reads PcdSerialCopySwitch and, at 1, copies it to COM1.
  //
  Answer = Hooks->Slot[HOOK_SLOT_SHOW_BYTE](SHOWN_BYTE, 0, 0, 0, 0, 0);
  Report ("hook 16 ran with the module's console switches", Answer == HOOK_NOT_HANDLED);

  //
  // Local token 0x6F: a value set there through the EDK PCD PPI, as the module sets
  // it, must read back as PcdBadDimmValue by token space and name.
  //
  Status = PeiServicesLocatePpi (&gPcdPpiGuid, 0, NULL, (VOID **)&EdkPcd);
  if (!EFI_ERROR (Status)) {
    Status = EdkPcd->Set32 (BAD_DIMM_LOCAL_TOKEN, BAD_DIMM_MARK);
  }

  BadDimm = PcdGetEx32 (&gMemHooksBoardTokenSpaceGuid, PcdBadDimmValue);
  DEBUG ((DEBUG_INFO, "memhooks-check: Set32(0x6F, 0x%x): %r; PcdBadDimmValue reads 0x%x\n", BAD_DIMM_MARK, Status, BadDimm));
  Report ("local token 0x6F is PcdBadDimmValue", !EFI_ERROR (Status) && BadDimm == BAD_DIMM_MARK);
  if (!EFI_ERROR (Status)) {
    EdkPcd->Set32 (BAD_DIMM_LOCAL_TOKEN, 0);
  }

  //
  // The variable PPI arrives after memory (VariablePei): the rest runs then.
  //
  mHooks = Hooks;
  Status = PeiServicesNotifyPpi (&mReadOnlyVariable2Notify);
  Report ("notification on the read-only variable PPI", !EFI_ERROR (Status));
  DEBUG ((DEBUG_INFO, "memhooks-check: before the variable PPI, %u failed\n", (UINT32)mFailures));
  return EFI_SUCCESS;
}

/**
  Reads OrvexSetup from the varstore, then has the module read it: hook 1 (flash
  protection) reads OrvexSetup through the variable PPI and PcdFlashProtectVeto, and
  answers 0 only when it read the variable. With no flash-protection-required HOB on
  this machine it stops there, before any processor register.
**/
STATIC
EFI_STATUS
EFIAPI
OnReadOnlyVariable2 (
  IN EFI_PEI_SERVICES           **PeiServices,
  IN EFI_PEI_NOTIFY_DESCRIPTOR  *NotifyDescriptor,
  IN VOID                       *Ppi
  )
{
  EFI_PEI_READ_ONLY_VARIABLE2_PPI  *Variables;
  EFI_STATUS                       Status;
  UINT8                            Setup[ORVEX_SETUP_SIZE];
  UINTN                            Size;
  UINTN                            Index;
  BOOLEAN                          Same;
  UINT32                           Answer;

  Variables = (EFI_PEI_READ_ONLY_VARIABLE2_PPI *)Ppi;
  Size      = sizeof (Setup);
  Status    = Variables->GetVariable (Variables, L"OrvexSetup", &gMemHooksOrvexSetupGuid, NULL, &Size, Setup);
  Same      = !EFI_ERROR (Status) && Size == ORVEX_SETUP_SIZE;
  for (Index = 0; Same && Index < Size; Index++) {
    Same = Setup[Index] == ORVEX_SETUP_BYTE (Index);
  }

  DEBUG ((DEBUG_INFO, "memhooks-check: GetVariable OrvexSetup: %r, %u bytes\n", Status, (UINT32)Size));
  Report ("OrvexSetup in the varstore the boot started with", Same);

  Answer = mHooks->Slot[HOOK_SLOT_FLASH_PROTECT](0, 0, 0, 0, 0, 0);
  DEBUG ((DEBUG_INFO, "memhooks-check: hook 1 answered 0x%x\n", Answer));
  Report ("hook 1 read OrvexSetup through the variable PPI", Answer == 0);

  DEBUG ((DEBUG_INFO, "memhooks-check: done, %u failed\n", (UINT32)mFailures));
  return EFI_SUCCESS;
}
