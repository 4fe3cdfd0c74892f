// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "services/ExtraCallbacks.h"

#include "PointerRegistry.h"
#include "services/Registry.h"

// ---- extra-callback lists: empty on this board, run all the same ---------------
const CoreHostCallback Slot0ExtraCallbacks[] = {nullptr};
const CoreHostCallback Slot13ExtraCallbacks[] = {nullptr};
const CoreHostCallback Slot17ExtraCallbacks[] = {nullptr};
const CoreHostCallback Slot18ExtraCallbacks[] = {nullptr};
const PlainCallback Slot19ExtraCallbacks[] = {nullptr};
const PlainCallback Slot20ExtraCallbacks[] = {nullptr};

void RunCoreHostCallbacks(const CoreHostCallback *list, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                          uint32_t a6) {
  for (uint32_t i = 0; i < EXTRA_CALLBACK_LIST_MAX && list[i] != nullptr; ++i) {
    // A callback may replace CoreHost; the next one must see the new record.
    list[i](RegistryReadSlot(RegistrySlot::CoreHost), a1, a2, a3, a4, a5, a6);
  }
}

void RunPlainCallbacks(const PlainCallback *list, uint32_t a1, uint32_t a2, uint32_t a3) {
  for (uint32_t i = 0; i < EXTRA_CALLBACK_LIST_MAX && list[i] != nullptr; ++i) list[i](a1, a2, a3);
}
