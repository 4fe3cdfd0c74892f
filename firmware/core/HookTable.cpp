// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "core/HookTable.h"

#include "PointerRegistry.h"
#include "core/BoardConfigData.h"
#include "flashprotect/FlashProtect.h"
#include "services/Registry.h"
#include "memerror/ConsoleOutput.h"
#include "memerror/FatalErrorHandler.h"
#include "memerror/ResetAndStatus.h"
#include "prep/PlatformInitHook.h"
#include "tpm/TpmSaveState.h"

namespace {

// ---- defaults ---------------------------------------------------------------------
uint32_t EFIAPI ReturnNotHandled(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  // The answer of slots that leave the decision to the core; the arguments are not looked at.
  return HOOK_NOT_HANDLED;
}
// Same body as DoNothing, but for slots where the 0 is itself the result.
uint32_t EFIAPI ReturnZero(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
uint32_t EFIAPI ReturnTrue(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return TRUE; }
// Slots without a result: the core ignores EAX, 0 keeps it tidy.
uint32_t EFIAPI DoNothing(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

// ---- slots that only run their list --------------------------------------------
uint32_t EFIAPI Slot13RunList(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6) {
  // All six arguments are passed on; RunSlot13List does the cut to two, so the rule holds for
  // whichever list it is given.
  return RunSlot13List(Slot13ExtraCallbacks, a1, a2, a3, a4, a5, a6);
}
uint32_t EFIAPI Slot17RunList(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6) {
  // Slots 17 and 18 share one runner and differ only in the list they name.
  return RunSixArgumentList(Slot17ExtraCallbacks, a1, a2, a3, a4, a5, a6);
}
uint32_t EFIAPI Slot18RunList(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6) {
  return RunSixArgumentList(Slot18ExtraCallbacks, a1, a2, a3, a4, a5, a6);
}
uint32_t EFIAPI Slot19RunList(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6) {
  // This list holds PlainCallback entries, not CoreHostCallback ones, so it needs a runner of its
  // own.
  return RunSlot19List(Slot19ExtraCallbacks, a1, a2, a3, a4, a5, a6);
}

}  // namespace

// Called with 1, 2, 3, 4, 5, 6, it hands the list 1, 2, 0, 0, 0, 0. The unnamed parameters keep
// the signature in line with the other runners.
uint32_t RunSlot13List(const CoreHostCallback *list, uint32_t a1, uint32_t a2, uint32_t, uint32_t, uint32_t, uint32_t) {
  RunCoreHostCallbacks(list, a1, a2, 0, 0, 0, 0);
  return 0;
}
// The 0 returned is fixed: nothing the callbacks do changes the slot's result.
uint32_t RunSixArgumentList(const CoreHostCallback *list, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                            uint32_t a5, uint32_t a6) {
  RunCoreHostCallbacks(list, a1, a2, a3, a4, a5, a6);
  return 0;
}
// The last three arguments are dropped rather than zeroed, since RunPlainCallbacks takes only
// three.
uint32_t RunSlot19List(const PlainCallback *list, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t, uint32_t, uint32_t) {
  RunPlainCallbacks(list, a1, a2, a3);
  return 0;
}

// An entry's position alone decides which slot it fills; the numbers at the right are not checked
// by the compiler. Adding or removing a line in the middle would shift each later hook into a
// wrong slot, so replace entries in place.
const MemoryInitHooks MemoryInitHooksPpi = {
    MEMORY_INIT_HOOKS_REVISION,
    {
        PlatformInitHook,      // 0
        FlashProtectHook,      // 1
        ReturnZero,            // 2
        ReturnNotHandled,      // 3
        TpmSaveStateHook,      // 4
        DoNothing,             // 5
        ReturnTrue,            // 6
        ReturnNotHandled,      // 7
        DoNothing,             // 8
        ReturnNotHandled,      // 9
        ReturnZero,            // 10
        DoNothing,             // 11
        DoNothing,             // 12
        Slot13RunList,         // 13
        ReturnNotHandled,      // 14
        ReturnNotHandled,      // 15: reset override, consulted before every reset
        ShowByteHook,          // 16
        Slot17RunList,         // 17
        Slot18RunList,         // 18
        Slot19RunList,         // 19
        ReportFatalStatus,     // 20
        ReturnNotHandled,      // 21
        ReturnNotHandled,      // 22
        ReturnNotHandled,      // 23
        ReturnZero,            // 24
        DoNothing,             // 25
        BoardConfigHook,       // 26
        ReturnNotHandled,      // 27
        FatalMemoryErrorHook,  // 28
    },
};

// The terminate flag marks this single descriptor as the end of the list that InstallPpi walks;
// without it the walk would run on into whatever follows. The PEI foundation keeps pointers to
// installed descriptors, so this one and the table need static storage. The const_cast only
// satisfies the descriptor's non-const pointer field: the table is a const object and must not be
// written through it.
const EFI_PEI_PPI_DESCRIPTOR MemoryInitHooksDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    &MEMORY_INIT_HOOKS_PPI_GUID,
    const_cast<MemoryInitHooks *>(&MemoryInitHooksPpi),
};
