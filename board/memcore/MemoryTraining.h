// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the memory-init core does with the board's DIMMs: decide which channels take
// part, train them, and on a DIMM that fails, report it to the board and stop.
#pragma once

#include "memcore/MemoryInitCore.h"

namespace memcore {

// Where the core learns of a DIMM slot: its register as DimmSlotRegs lays it out.
// On the board, the DIMM slot block (ReadDimmSlotRegister); a machine without that
// block (a virtual machine's firmware that plays this core) names its own.
using DimmSlotReader = uint32_t (*)(uint32_t socket, uint32_t channel, uint32_t slot);
uint32_t ReadDimmSlotRegister(uint32_t socket, uint32_t channel, uint32_t slot);

// A channel takes part when MemorySettings leaves it enabled (nonzero) and a DIMM
// sits in one of its slots; CoreHost's channel-enabled byte says so (1) or not (0).
void MemCoreDeriveChannelState(const CoreRecords &records, DimmSlotReader slots = ReadDimmSlotRegister);

// Derives the channel state, then trains every channel that takes part, socket by
// socket and channel by channel, slot by slot. The first DIMM that fails gets a
// warning-log entry with its location, then slot 20 and slot 28 are called with its
// (major, minor) code. Should slot 28 return, memory cannot be brought up and the
// core halts in a dead loop. Returns EFI_SUCCESS when every DIMM trained.
EFI_STATUS MemCoreTrainMemory(const CoreRecords &records, DimmSlotReader slots = ReadDimmSlotRegister);

// The channels whose DIMMs all trained in this boot, bit socket * 8 + channel: a
// boot that stops at a failing DIMM holds those trained before it.
uint16_t MemCoreTrainedChannels(const CoreRecords &records);

}  // namespace memcore
