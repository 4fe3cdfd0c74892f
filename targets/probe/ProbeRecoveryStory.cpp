// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "probe/ProbeRecoveryStory.h"

#include "probe/ProbeServices.h"

#include "Arch.h"
#include "FieldAccess.h"
#include "MemoryInitHooks.h"
#include "PiPpis.h"
#include "memcore/BootFlow.h"
#include "memcore/CoreRecordLayout.h"
#include "memcore/DimmSlotRegs.h"
#include "memcore/MemoryInitCore.h"
#include "memcore/MemoryTraining.h"
#include "ppis/IpmiKcsTransport.h"
#include "ppis/SelReadBack.h"
#include "qemu/FwCfg.h"
#include "services/CmosAccess.h"

namespace {

// The story's failing DIMM: the default scenario's.
constexpr uint32_t FAILING_SOCKET = 0;
constexpr uint32_t FAILING_CHANNEL = 5;
constexpr uint32_t FAILING_SLOT = 1;
constexpr uint8_t FAILING_MAJOR = 0x0A;  // failed at memory training
constexpr uint8_t FAILING_MINOR = 0x00;
constexpr uint8_t FAILING_ENTRY_TYPE = 1;

// The CMOS bytes of the memory error record.
constexpr uint8_t CMOS_RECORD_FIRST = 0x50;
constexpr uint8_t CMOS_RECORD_LAST = 0x56;

// The bad-DIMM value's local token in the platform's PCD database.
constexpr uint32_t BAD_DIMM_LOCAL_TOKEN = 0x6F;

uint32_t StoryDimmSlots(uint32_t socket, uint32_t channel, uint32_t slot) {
  if (socket == FAILING_SOCKET && channel == FAILING_CHANNEL && slot == FAILING_SLOT)
    return DimmSlotRegs::Failing(FAILING_MAJOR, FAILING_MINOR, FAILING_ENTRY_TYPE);
  return DimmSlotRegs::PRESENT;
}

void LogCmos(ProbeLog &log, const char *label) {
  log.Text("story: ");
  log.Text(label);
  for (uint8_t i = CMOS_RECORD_FIRST; i <= CMOS_RECORD_LAST; ++i) log.Hex(" ", CmosRead(i));
  log.End();
}

// "story: channels LABEL" then sixteen bytes, socket 0 channel A first.
void LogChannels(ProbeLog &log, const char *label, const uint8_t *record, uint32_t (*offset)(uint32_t, uint32_t)) {
  log.Text("story: channels ");
  log.Text(label);
  for (uint32_t socket = 0; socket < core_records::CoreHost::SOCKETS; ++socket)
    for (uint32_t channel = 0; channel < core_records::CoreHost::CHANNELS_PER_SOCKET; ++channel)
      log.Hex(" ", ReadField8(record, offset(socket, channel)));
  log.End();
}

// The channels MemorySettings leaves enabled, as training will take them: logged
// when the core shows its training byte, the first slot 16 call of the boot.
struct TrainingWatch {
  ProbeLog *Log;
  bool Logged;
};

void LogSettingsBeforeTraining(void *context, uint32_t slot, bool after) {
  auto &watch = *static_cast<TrainingWatch *>(context);
  if (after || slot != HookSlot::ShowByte || watch.Logged) return;
  watch.Logged = true;
  memcore::CoreRecords records{};
  if (!EFI_ERROR(memcore::MemCoreLocateRecords(&records)))
    LogChannels(*watch.Log, "settings", records.MemorySettings, core_records::MemorySettings::ChannelEnable);
}

void EFIAPI LogSelRecord(void *context, const uint8_t (&record)[IPMI_SEL_RECORD_SIZE]) {
  auto &log = *static_cast<ProbeLog *>(context);
  log.Text("story: sel ");
  for (uint8_t byte : record) {
    const char hex[3] = {"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 0xF], '\0'};
    log.Text(hex);
  }
  log.End();
}

}  // namespace

bool RecoveryStoryWanted() {
  uint16_t select = 0;
  uint32_t size = 0;
  return FwCfgFindFile(PROBE_STORY_FW_CFG_FILE, &select, &size) == EFI_SUCCESS;
}

void RunRecoveryStoryBoot(ProbeLog &log) {
  LogCmos(log, "cmos-start");
  void *ipmi = nullptr;
  const EFI_PEI_SERVICES **ps = ProbeServices();
  if (EFI_ERROR((*ps)->LocatePpi(ps, &IPMI_TRANSPORT_PPI_GUID, 0, nullptr, &ipmi))) {
    log.Text("story: ipmi-transport");
    log.Status(" ", ppis::IpmiTransportEntryPoint(nullptr, ps));
    log.End();
  }
  TrainingWatch watch{&log, false};
  memcore::MemCoreObserveHookCalls(LogSettingsBeforeTraining, &watch);
  // The core's calls without slot 1: this processor has no flash protection MSRs. A
  // failing DIMM ends this boot in slot 28's reset.
  if (EFI_ERROR(memcore::MemCoreRunHooksAndTraining(StoryDimmSlots, false))) {
    log.Line("story: FAIL: the core's records are not published");
    return;
  }
  memcore::MemCoreObserveHookCalls(nullptr, nullptr);
  memcore::CoreRecords records{};
  (void)memcore::MemCoreLocateRecords(&records);

  LogChannels(log, "enabled", records.CoreHost, core_records::CoreHost::ChannelEnabled);
  log.Text("story: trained");
  log.Hex(" ", memcore::MemCoreTrainedChannels(records));
  log.End();
  void *pcd = nullptr;
  if (!EFI_ERROR((*ps)->LocatePpi(ps, &PCD_PPI_GUID, 0, nullptr, &pcd))) {
    log.Text("story: pcd 0x6f");
    log.Hex(" ", static_cast<const PCD_PPI *>(pcd)->Get32(BAD_DIMM_LOCAL_TOKEN));
    log.End();
  }
  LogCmos(log, "cmos-end");
  uint32_t count = 0;
  const EFI_STATUS status = ppis::ReadSelBack(LogSelRecord, &log, &count);
  log.Text("story: sel-end");
  log.Dec(" ", count);
  log.Status(" ", status);
  log.End();
  log.Line("story: done");
}
