// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory-init core's part in the board's recovery story, for a PEI core that has
// no memory-init core of its own (OVMF): the probe asks for it through QEMU's
// firmware configuration device.
#pragma once

#include "probe/ProbeLog.h"

// The file QEMU's command line gives (-fw_cfg name=...,string=dimm-failure) when the
// run is the recovery story rather than the probe's own checks.
inline constexpr char PROBE_STORY_FW_CFG_FILE[] = "opt/memhooks/probe-story";

// Whether the run asks for the story.
bool RecoveryStoryWanted();

// One boot of the story, played as the core plays it on the board. The board's
// DIMMs are the default board's, every slot filled, with socket 0 channel F DIMM 1
// failing training (major 0x0A): the core's records are already published (the
// probe's checks ran MemCoreEntryPoint). The IPMI transport is installed for the
// BMC on the KCS interface; slots 0, 4, 26 and 16 are called in the core's order
// (slot 1, flash protection, needs MSRs this processor lacks); the channels
// MemorySettings leaves enabled are trained. A failing DIMM gets its warning-log
// entry and slots 20 and 28: the module records it and resets the machine, and
// this never returns. A boot without the failure reports, on the debug console,
// the channels, PCD 0x6F, CMOS and the SEL as the BMC holds it.
void RunRecoveryStoryBoot(ProbeLog &log);
