// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "memcore/MemoryTraining.h"
#include "memcore/CoreRecordLayout.h"

#include "Arch.h"
#include "FieldAccess.h"
#include "MemoryInitHooks.h"
#include "MemoryLocation.h"
#include "memcore/CoreBookkeeping.h"
#include "memcore/CoreWarningLog.h"
#include "memcore/DimmSlotRegs.h"

namespace memcore {
namespace {

// Settles which channels take part by writing a flag per channel into CoreHost, then reads those
// flags back while walking the sockets, channels and slots for a present DIMM marked as failing.
// Slot registers come only through the reader passed in, so the same walk serves real hardware or
// another source. A failing DIMM ends the walk in ReportFatalDimm, which does not return, and the
// trained mask in CoreHost then still shows how far training got.
bool HoldsDimm(DimmSlotReader slots, uint32_t socket, uint32_t channel) {
  for (uint32_t slot = 0; slot < DimmSlotRegs::SLOTS_PER_CHANNEL; ++slot)
    if ((slots(socket, channel, slot) & DimmSlotRegs::PRESENT) != 0) return true;
  return false;
}

[[noreturn]] void ReportFatalDimm(const CoreRecords &r, uint32_t socket, uint32_t channel, uint32_t slot,
                                  uint32_t reg) {
  // The cast keeps the low 8 bits after the shift, so higher fields of the register drop out
  // without a mask.
  const auto major = static_cast<uint8_t>(reg >> DimmSlotRegs::MAJOR_SHIFT);
  const auto minor = static_cast<uint8_t>(reg >> DimmSlotRegs::MINOR_SHIFT);
  const auto type = static_cast<uint8_t>(reg >> DimmSlotRegs::ENTRY_TYPE_SHIFT);
  const uint8_t dimm =
      (reg & DimmSlotRegs::DIMM_NOT_GIVEN) != 0 ? MEMORY_LOCATION_NOT_GIVEN : static_cast<uint8_t>(slot);
  (void)WarningLogAppend(r.CoreHost, type, static_cast<uint8_t>(socket), static_cast<uint8_t>(channel), dimm);
  const uint32_t args[6] = {major, minor, 0, 0, 0, 0};
  // Both calls discard their status: a missing hook table must not keep this path from reaching
  // the halt.
  uint32_t result = 0;
  (void)MemCoreCallHook(HookSlot::ReportFatalStatus, args, &result);
  (void)MemCoreCallHook(HookSlot::FatalMemoryError, args, &result);
  // The board neither reset nor took the error over: there is no memory to boot with.
  Arch::CpuDeadLoop();
}

}  // namespace

uint32_t ReadDimmSlotRegister(uint32_t socket, uint32_t channel, uint32_t slot) {
  return Arch::MmioRead32(DimmSlotRegs::Address(socket, channel, slot));
}

void MemCoreDeriveChannelState(const CoreRecords &r, DimmSlotReader slots) {
  for (uint32_t socket = 0; socket < core_records::CoreHost::SOCKETS; ++socket) {
    for (uint32_t channel = 0; channel < core_records::CoreHost::CHANNELS_PER_SOCKET; ++channel) {
      // The setting is tested first, so the slots of a channel switched off there are not read.
      const bool enabled =
          ReadField8(r.MemorySettings, core_records::MemorySettings::ChannelEnable(socket, channel)) != 0 &&
          HoldsDimm(slots, socket, channel);
      WriteField8(r.CoreHost, core_records::CoreHost::ChannelEnabled(socket, channel), enabled ? 1 : 0);
    }
  }
}

EFI_STATUS MemCoreTrainMemory(const CoreRecords &r, DimmSlotReader slots) {
  MemCoreDeriveChannelState(r, slots);
  uint16_t trained = 0;
  // Cleared up front, so a failure in the first channel leaves 0 rather than an old mask.
  WriteField16(r.CoreHost, Bookkeeping::TRAINED_CHANNELS, trained);
  for (uint32_t socket = 0; socket < core_records::CoreHost::SOCKETS; ++socket) {
    for (uint32_t channel = 0; channel < core_records::CoreHost::CHANNELS_PER_SOCKET; ++channel) {
      if (ReadField8(r.CoreHost, core_records::CoreHost::ChannelEnabled(socket, channel)) == 0) continue;
      for (uint32_t slot = 0; slot < DimmSlotRegs::SLOTS_PER_CHANNEL; ++slot) {
        const uint32_t reg = slots(socket, channel, slot);
        if ((reg & DimmSlotRegs::PRESENT) != 0 && (reg & DimmSlotRegs::FAILS_TRAINING) != 0)
          ReportFatalDimm(r, socket, channel, slot, reg);
      }
      // With 8 channels per socket, socket 1 channel 2 sets bit 10, 0x0400.
      trained = static_cast<uint16_t>(trained | 1u << (socket * core_records::CoreHost::CHANNELS_PER_SOCKET + channel));
      // Stored after each channel, because a later failure never gets back here to store the mask.
      WriteField16(r.CoreHost, Bookkeeping::TRAINED_CHANNELS, trained);
    }
  }
  return EFI_SUCCESS;
}

uint16_t MemCoreTrainedChannels(const CoreRecords &r) {
  return r.CoreHost == nullptr ? 0 : ReadField16(r.CoreHost, Bookkeeping::TRAINED_CHANNELS);
}

}  // namespace memcore
