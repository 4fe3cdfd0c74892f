// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory-init core as the registry's creator: a module that creates the registry
// HOB must follow it to permanent memory, as every module of this boot convention does.
#pragma once

#include "PiPpis.h"

namespace memcore {

// For the registry HOB `hob` that the core just created: registers the move of the
// registry to permanent memory (MM7 of the boot processor and, once MP services run,
// of every application processor, to the moved block; the slots to the moved
// records). When the notification cannot be registered the HOB is retired (made an
// unused HOB, so that no module finds it) and NotifyPpi's error is returned: MM7 must
// not be loaded with a block that would be left behind.
EFI_STATUS CoreFollowRegistry(void *hob);

}  // namespace memcore
