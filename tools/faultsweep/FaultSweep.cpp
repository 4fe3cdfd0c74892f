// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "faultsweep/FaultSweep.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include "Arch.h"
#include "MemoryInitHooks.h"
#include "CoreHost.h"
#include "FlashProtectGuids.h"
#include "Ipmi.h"
#include "PointerRegistry.h"
#include "TpmInterfaces.h"
#include "boardsim/HookCatalog.h"
#include "memcore/BootFlow.h"
#include "memcore/MemoryInitCore.h"
#include "memerror/CmosRecords.h"
#include "services/CmosMap.h"

namespace faultsweep {
namespace {

using pei::Service;

constexpr uint32_t SERVICE_COUNT = static_cast<uint32_t>(Service::Count);

// What a foundation answers when it cannot do a call.
EFI_STATUS FailureStatus(Service s) {
  switch (s) {
    case Service::AllocatePool:
    case Service::AllocatePages:
    case Service::CreateHob:
      return EFI_OUT_OF_RESOURCES;
    case Service::LocatePpi:
    case Service::GetVariable:
      return EFI_NOT_FOUND;
    default:
      return EFI_DEVICE_ERROR;
  }
}

bool IsAllocation(Service s) {
  return s == Service::AllocatePool || s == Service::AllocatePages || s == Service::CreateHob;
}

std::string Hex(uint64_t v, int digits = 2) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%0*llx", digits, static_cast<unsigned long long>(v));
  return buf;
}

std::string GuidName(const EFI_GUID &g) {
  if (const char *name = boardsim::KnownGuidName(&g)) return name;
  char text[GUID_STRING_LENGTH + 1];
  FormatGuid(g, text);
  return text;
}

std::string StatusName(EFI_STATUS s) {
  if (const char *name = EfiStatusName(s)) return name;
  return Hex(s, 8);
}

// A hook's result in words that do not depend on where the host put the board's
// memory: small values as they are, addresses as "an address".
std::string ResultText(uint32_t v) {
  if (v == 0) return "0";
  if (v < 0x10000) return Hex(v, 1);
  if (const char *name = EfiStatusName(v); name != nullptr && (v & 0x80000000u) != 0) return name;
  return "an address";
}

std::string Join(const std::vector<std::string> &parts, const char *sep = ", ") {
  std::string out;
  for (const auto &p : parts) out += (out.empty() ? "" : sep) + p;
  return out;
}

// What one boot left, in the terms the table compares.
struct BootFacts {
  std::string end;                 // the documented end, or "UNCLASSIFIED ..."
  std::string endDetail;           // the machine's words
  std::string entryStatus;         // the module entry point's status
  std::vector<std::string> hooks;  // "slot N -> R" / "slot N (did not return)"
  std::vector<std::string> ppis;   // installed, by name
  bool registry = false;
  std::array<uint8_t, 7> cmosRecords{};  // 0x50..0x56 as the boot left them
  std::array<uint8_t, 7> cmosAtStart{};  // and as it found them
  uint32_t sel = 0;
  uint32_t statusCodes = 0;
  std::string tpm;                      // the TPM commands of the boot and their answers
  std::map<uint32_t, uint64_t> slotNs;  // virtual time spent in each hook slot that returned
  std::string screen;                   // the screen's non-empty lines, joined
  std::array<uint32_t, SERVICE_COUNT> calls{};
  std::vector<EFI_GUID> located;
  std::vector<std::string> broken;
  std::vector<std::string> notes;  // degraded but sound: shown in the outcome
  uint64_t ns = 0;
  // What the promises below are judged on (CheckPromises), not shown in the tables.
  bool flashDecision = false;        // slot 1 read MSR 0x110: it reached its decision
  bool flashWanted = false;          // the boot's OrvexSetup byte 0x107 and veto PCD 0x203 bit 0
  std::vector<uint64_t> flashLocks;  // MSR 0x110 of every processor as the boot left it
  std::string flashDigestOrder;      // empty, or what was wrong with the digest's order
  bool resetPending = false;         // PlatformHost's ResetRequest at the boot's end
  EFI_BOOT_MODE bootMode = BOOT_WITH_FULL_CONFIGURATION;
  bool slot4Returned = false;
  bool tpmReady = false;              // the TPM driver's ready PPI installed
  uint32_t tpmStateSaves = 0;         // TPM_SaveState and TPM2_Shutdown(STATE) of the boot
  bool ipmiTransport = false;         // the IPMI transport PPI installed
  uint16_t channelsEnabled = 0;       // the core's channel state at the boot's end, bit socket * 8 + channel
  std::vector<uint8_t> slot28Majors;  // the major code of each call of slot 28, in order
  // Calls of slot 28 that returned without their checkpoint write (CheckPromises
  // judges them: without the registry the handler has no port to trust).
  std::vector<std::string> checkpointsMissing;
};

// Interface values the promises are judged on, stated here from the hardware's and
// the other modules' definitions.
constexpr uint32_t MSR_CONTROL = 0x110, MSR_DIGEST_FIRST = 0x111, MSR_DIGEST_LAST = 0x114;
constexpr uint64_t CONTROL_LOCK = 1u << 0, CONTROL_ENABLE = 1u << 1;
constexpr uint32_t ORVEX_PROTECT_BYTE = 0x107;          // OrvexSetup: protection wanted when nonzero
constexpr uint32_t VETO_PCD_TOKEN = 0x203;              // bit 0 clear vetoes protection
constexpr uint32_t PLATFORM_HOST_RESET_REQUEST = 0x0C;  // u8, nonzero: a reset is pending
constexpr uint32_t TPM_ORD_SAVE_STATE = 0x98, TPM2_CC_SHUTDOWN = 0x145;
constexpr uint16_t TPM_SU_CLEAR = 0x0000, TPM_SU_STATE = 0x0001;
// The recovery reset's order: the PM1 status register (power-button override
// cleared), the reset-prepare bit of the PWRM register, the POST code, the reset.
constexpr uint32_t PM1_STATUS_PORT = 0x500, PM1_PWRBTNOR = 0x0800;
constexpr uint32_t PWRM_RESET_PREPARE = 0xFE001020, PWRM_RESET_PREPARE_BIT = 1u << 14;
constexpr uint32_t POST_CODE_PORT = 0x80, POST_CODE_RECOVERY = 0xEC, RESET_CONTROL_PORT = 0xCF9;
// CMOS the module writes: the error records, and bits 5:4 of the setting it mirrors
// from setup; below 0x0E the RTC's own clock and status registers.
constexpr uint32_t CMOS_RTC_REGISTERS_END = 0x0E, CMOS_RECORDS_FIRST = 0x50, CMOS_RECORDS_LAST = 0x56;
constexpr uint32_t CMOS_MIRRORED_SETTING = 0x7D, CMOS_MIRRORED_SETTING_BITS = 0x30;

// A trace's calls of slot 28: where each started and, for one that returned, ended.
struct Span {
  size_t from, to;
};

// What the boot's trace must show of slot 28 and of the board's CMOS, whatever the
// fault: each call of slot 28 that returned wrote its major code to the core's
// checkpoint port; a recovery reset came after the PM1 status write, the
// reset-prepare bit and POST code 0xEC, in that order; and CMOS outside the bytes
// the module owns is as the boot found it.
void CheckTraceOfBoot(const BootFacts &f, const std::vector<sim::Access> &trace, const std::vector<Span> &slot28,
                      const std::array<uint8_t, 128> &cmosBefore, const std::array<uint8_t, 128> &cmosAfter,
                      std::vector<std::string> &broken, std::vector<std::string> &checkpointsMissing) {
  for (size_t k = 0; k < slot28.size() && k < f.slot28Majors.size(); ++k) {
    if (slot28[k].to == SIZE_MAX) continue;
    bool written = false;
    for (size_t t = slot28[k].from; t < slot28[k].to && !written; ++t)
      written = trace[t].kind == sim::AccessKind::PortWrite && trace[t].address == memcore::CORE_CHECKPOINT_PORT &&
                trace[t].value == f.slot28Majors[k];
    if (!written)
      checkpointsMissing.push_back("slot 28 returned without writing its major code " + Hex(f.slot28Majors[k]) +
                                   " to the checkpoint port");
  }
  if (f.end == "warm reset by the fatal error handler" && !slot28.empty()) {
    const struct {
      sim::AccessKind kind;
      uint32_t address;
      uint32_t mask, value;
      const char *what;
    } steps[] = {{sim::AccessKind::PortWrite, PM1_STATUS_PORT, 0xFFFF, PM1_PWRBTNOR, "PM1 status 0x0800"},
                 {sim::AccessKind::MmioWrite, PWRM_RESET_PREPARE, PWRM_RESET_PREPARE_BIT, PWRM_RESET_PREPARE_BIT,
                  "reset-prepare bit 14 of 0xFE001020"},
                 {sim::AccessKind::PortWrite, POST_CODE_PORT, 0xFF, POST_CODE_RECOVERY, "POST code 0xEC"},
                 {sim::AccessKind::PortWrite, RESET_CONTROL_PORT, 0, 0, "the reset"}};
    size_t t = slot28.back().from;
    for (const auto &step : steps) {
      while (t < trace.size() && !(trace[t].kind == step.kind && trace[t].address == step.address &&
                                   (trace[t].value & step.mask) == step.value))
        ++t;
      if (t == trace.size()) {
        broken.push_back(std::string("recovery reset without ") + step.what + " in order before it");
        break;
      }
      ++t;
    }
  }
  for (uint32_t i = CMOS_RTC_REGISTERS_END; i < 128; ++i) {
    if (i >= CMOS_RECORDS_FIRST && i <= CMOS_RECORDS_LAST) continue;
    const uint8_t changed = static_cast<uint8_t>(cmosBefore[i] ^ cmosAfter[i]);
    if ((i == CMOS_MIRRORED_SETTING ? changed & ~CMOS_MIRRORED_SETTING_BITS : changed) != 0)
      broken.push_back("CMOS " + Hex(i) + " changed from " + Hex(cmosBefore[i]) + " to " + Hex(cmosAfter[i]) +
                       ", a byte the module does not own");
  }
}

// Protection wanted as this boot's setup has it: OrvexSetup byte 0x107 nonzero and
// bit 0 of the veto PCD set (a PCD the board does not hold reads 0).
bool FlashWanted(const sim::FirmwareSetup &setup) {
  bool protect = false;
  for (const auto &v : setup.variables)
    if (v.name == ORVEX_SETUP_NAME && v.data.size() > ORVEX_PROTECT_BYTE) protect = v.data[ORVEX_PROTECT_BYTE] != 0;
  uint32_t pcd = 0;
  for (const auto &e : setup.pcds)
    if (e.Token == VETO_PCD_TOKEN && e.TokenSpace != nullptr) pcd = static_cast<uint32_t>(e.Value);
  return protect && (pcd & 1) != 0;
}

// The TPM state saves among the firmware's commands of the boot (those before
// `until` are; the operating system's follow): TPM_SaveState (1.2) and
// TPM2_Shutdown (2.0) of the type the boot needs, TPM_SU_STATE on a resume from S3
// or S4 and TPM_SU_CLEAR for a reset; a shutdown of the other type counts as a
// wrong command (~0u).
uint32_t TpmStateSaves(const sim::TpmTis &tpm, size_t until, bool resume) {
  uint32_t n = 0;
  const auto &commands = tpm.Commands();
  for (size_t i = tpm.FirstCommandThisBoot(); i < std::min(until, commands.size()); ++i) {
    const auto &c = commands[i];
    if (c.size() < 10) continue;
    const uint32_t code = uint32_t{c[6]} << 24 | c[7] << 16 | c[8] << 8 | c[9];
    if (code == TPM_ORD_SAVE_STATE) ++n;
    if (code != TPM2_CC_SHUTDOWN) continue;
    const int type = c.size() >= 12 ? c[10] << 8 | c[11] : -1;
    if (type != (resume ? TPM_SU_STATE : TPM_SU_CLEAR)) return ~0u;
    ++n;
  }
  return n;
}

// On the boot processor, the digest MSRs go before the write that locks MSR 0x110
// with protection on, all four of them.
std::string DigestOrder(const std::vector<sim::Access> &trace, size_t from) {
  std::set<uint32_t> digest;
  for (size_t t = from; t < trace.size(); ++t) {
    const sim::Access &a = trace[t];
    if (a.kind != sim::AccessKind::MsrWrite || a.cpu != 0) continue;
    if (a.address >= MSR_DIGEST_FIRST && a.address <= MSR_DIGEST_LAST) digest.insert(a.address);
    if (a.address == MSR_CONTROL && (a.value & CONTROL_LOCK) != 0 && (a.value & CONTROL_ENABLE) != 0)
      return digest.size() == 4 ? "" : "MSR 0x110 locked with protection on before the digest was written";
  }
  return "";
}

uint32_t LastHookSlot(const std::vector<memcore::HookCallRecord> &calls, bool *returned) {
  if (calls.empty()) {
    *returned = false;
    return ~0u;
  }
  *returned = calls.back().Returned != 0;
  return calls.back().Slot;
}

// The ends the module and the firmware around it document. Dead loops: the
// firmware has exactly these callers of the dead loop: the registry's check of its
// block, the fatal memory error handler after a reset that came back, the
// memory-init core after slot 28 returned, and ResetSystem2 after a reset that did
// not happen. Which one halted is told by the hook that was running; a halt after a
// reset is documented only when the reset register was asked for a reset that the
// board did not make (its reset line held off).
std::string ClassifyEnd(const sim::BootOutcome &outcome, const std::vector<memcore::HookCallRecord> &calls,
                        bool memoryInstalled, bool resetIgnored) {
  bool returned = false;
  const uint32_t last = LastHookSlot(calls, &returned);
  const bool inSlot = !returned && last != ~0u;
  switch (outcome.end) {
    case sim::BootEnd::None:
      // The core returns from its boot when it cannot run it (its records, the hook
      // table): the boot goes no further than without this module's hooks.
      return memoryInstalled ? "completes" : "completes without permanent memory (the memory-init core stopped)";
    case sim::BootEnd::ColdReset:
    case sim::BootEnd::WarmReset: {
      const std::string kind = outcome.end == sim::BootEnd::ColdReset ? "cold reset" : "warm reset";
      if (inSlot && last == HookSlot::FatalMemoryError) return kind + " by the fatal error handler";
      if (inSlot && last == HookSlot::FlashProtect) return kind + " by flash protection";
      return "UNCLASSIFIED " + kind + (inSlot ? " in slot " + std::to_string(last) : "");
    }
    case sim::BootEnd::PowerLoss:
      return "power lost";
    case sim::BootEnd::DeadLoop:
      if (!inSlot && last == HookSlot::FatalMemoryError) return "halt by the memory-init core after slot 28";
      if (inSlot && resetIgnored && last == HookSlot::FatalMemoryError)
        return "halt by the fatal error handler after a reset that did not happen";
      if (inSlot && resetIgnored && last == HookSlot::FlashProtect)
        return "halt by flash protection after a reset that did not happen";
      if (inSlot && last == HookSlot::FatalMemoryError) return "UNCLASSIFIED halt in the fatal error handler";
      return std::string("halt by the registry check") + (inSlot ? " in slot " + std::to_string(last) : "");
    default:
      return std::string("UNCLASSIFIED ") + sim::BootEndName(outcome.end);
  }
}

// Ends after which the board has settled: it runs. A halt is where the firmware
// documents that a reset cannot help this boot; the board has not recovered.
bool Settled(const std::string &end) { return end.rfind("completes", 0) == 0; }

// The HOB list from the PHIT to the end-of-list HOB: every HOB whole and 8-byte
// sized, and the list ending where the foundation says it ends.
void CheckHobList(const pei::PeiCoreInstance &pei, std::vector<std::string> &broken) {
  const uint8_t *base = pei.RegionBase;
  uint32_t at = 0;
  for (uint32_t n = 0; n < 4096; ++n) {
    if (at + 8 > pei.RegionSize) {
      broken.push_back("HOB list runs past its region");
      return;
    }
    const auto *h = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(base + at);
    if (h->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      if (at != pei.HobEnd) broken.push_back("end-of-list HOB at " + Hex(at, 1) + ", not at " + Hex(pei.HobEnd, 1));
      return;
    }
    if (h->HobLength < 8 || h->HobLength % 8 != 0) {
      broken.push_back("HOB at offset " + Hex(at, 1) + " has length " + Hex(h->HobLength, 1));
      return;
    }
    at += h->HobLength;
  }
  broken.push_back("HOB list has no end");
}

// The first byte of [from, to) that is not `fill`, or `to`. By whole blocks through
// memcmp: a byte loop over megabytes under the sanitizers costs more than the boot.
uint32_t FirstOtherThan(const uint8_t *base, uint32_t from, uint32_t to, uint8_t fill) {
  static std::array<uint8_t, 4096> zeros{}, stale = [] {
    std::array<uint8_t, 4096> a{};
    a.fill(pei::STALE_FILL);
    return a;
  }();
  const uint8_t *pattern = fill == 0 ? zeros.data() : fill == pei::STALE_FILL ? stale.data() : nullptr;
  for (uint32_t at = from; at < to;) {
    const uint32_t n = std::min<uint32_t>(to - at, 4096);
    if (pattern == nullptr || std::memcmp(base + at, pattern, n) != 0) {
      for (uint32_t i = at; i < at + n; ++i)
        if (base[i] != fill) return i;
    }
    at += n;
  }
  return to;
}

// Memory no one was given: the free gap between the HOB list and pool still reads as
// it started (zero), and after migration the temporary region still reads the fill
// the foundation left there (a write to it is a write to memory that is gone).
void CheckUnownedMemory(const pei::PeiCoreInstance &pei, std::vector<std::string> &broken) {
  const uint32_t bottom = pei.HobEnd + 8;
  const uint32_t written = FirstOtherThan(pei.RegionBase, bottom, pei.FreeTop, 0);
  if (written != pei.FreeTop) broken.push_back("free foundation memory written at offset " + Hex(written, 1));
  if (pei.Migrated) {
    // What was handed out is stale fill; what never was still reads zero.
    struct Range {
      uint32_t from, to;
      uint8_t fill;
    };
    const Range ranges[] = {{0, pei.StaleBottom, pei::STALE_FILL},
                            {pei.StaleBottom, pei.StaleTop, 0},
                            {pei.StaleTop, pei.StaleSize, pei::STALE_FILL}};
    uint32_t stale = pei.StaleSize;
    for (const Range &r : ranges) {
      const uint32_t at = FirstOtherThan(pei.StaleBase, r.from, r.to, r.fill);
      if (at != r.to) {
        stale = at;
        break;
      }
    }
    if (stale != pei.StaleSize) broken.push_back("temporary memory written after migration at offset " + Hex(stale, 1));
  }
}

// MM7 holds the registry block's address on every processor that has been given it.
// It may be zero (not given yet: an application processor when MP services could
// not run the loader, which the outcome shows) but never any address other than the
// live block's, and after migration the boot processor must hold the moved block.
// A boot that ends in a halt is left out: the processor stops where it is, and no
// code reads MM7 again.
void CheckMm7(sim::FirmwareSession &firmware, const sim::BootOutcome &outcome, std::vector<std::string> &broken,
              std::vector<std::string> &notes) {
  if (outcome.end == sim::BootEnd::DeadLoop) return;
  const pei::PeiCoreInstance &pei = firmware.pei();
  EFI_HOB_GUID_TYPE *hob = firmware.FindHob(POINTER_REGISTRY_HOB_GUID);
  const uint32_t block = hob ? Arch::PointerToAddress(GuidHobData(hob)) : 0;
  std::vector<std::string> unloaded;
  for (const auto &cpu : firmware.board().machine().Processors()) {
    const auto mm7 = static_cast<uint32_t>(cpu.mm7);
    if (hob != nullptr && mm7 == block && (cpu.mm7 >> 32) == 0) continue;
    if (mm7 == 0 && cpu.index != 0) {
      if (pei.Migrated && hob != nullptr) unloaded.push_back(std::to_string(cpu.index));
      continue;
    }
    if (mm7 == 0 && !(pei.Migrated && hob != nullptr)) continue;
    broken.push_back("MM7 of processor " + std::to_string(cpu.index) + " names " +
                     (mm7 == 0 ? std::string("nothing")
                      : hob    ? "a block other than the live registry"
                               : "a block with no registry HOB") +
                     (pei.Migrated ? " after migration" : ""));
  }
  if (!unloaded.empty()) notes.push_back("MM7 not loaded on processors " + Join(unloaded));
}

// The CMOS error records: a valid marker means the bad-DIMM bits name only DIMMs this
// board fails (a failure with no DIMM given names the whole channel), and the
// out-of-service map 0x55/0x56 names only channels that were out of service when the
// handler took it: channels without a DIMM, and channels of failing DIMMs (taken out
// by the report of their record).
void CheckCmos(const sim::Scenario &scenario, const std::array<uint8_t, 128> &cmos, std::vector<std::string> &broken) {
  if (cmos[CmosIndex::ERROR_RECORD_MARKER] != ERROR_RECORD_MARKER_VALID) return;
  std::array<uint8_t, 4> allowed{};
  uint32_t outOfService = 0;
  for (uint32_t c = 0; c < sim::DimmSlots::SOCKETS * sim::DimmSlots::CHANNELS; ++c) {
    bool present = false, failing = false;
    for (uint32_t slot = 0; slot < sim::DimmSlots::SLOTS; ++slot) {
      const sim::Dimm &d = scenario.board.dimms[c * sim::DimmSlots::SLOTS + slot];
      present = present || d.present;
      failing = failing || (d.present && d.failing);
    }
    if (!present || failing) outOfService |= 1u << c;
  }
  for (uint32_t i = 0; i < scenario.board.dimms.size(); ++i) {
    const sim::Dimm &d = scenario.board.dimms[i];
    if (!d.failing) continue;
    const auto slot = static_cast<uint8_t>(i % sim::DimmSlots::SLOTS);
    const auto channel = static_cast<uint8_t>(i / sim::DimmSlots::SLOTS % sim::DimmSlots::CHANNELS);
    const auto socket = static_cast<uint8_t>(i / (sim::DimmSlots::SLOTS * sim::DimmSlots::CHANNELS));
    allowed[BadDimmBitsIndex(socket, channel) - CmosIndex::BAD_DIMM_BITS_FIRST] |=
        BadDimmBitsMask(channel, d.dimmGiven ? slot : 0xFF);
  }
  for (uint8_t i = 0; i < 4; ++i) {
    const uint8_t stray = static_cast<uint8_t>(cmos[CmosIndex::BAD_DIMM_BITS_FIRST + i] & ~allowed[i]);
    if (stray != 0)
      broken.push_back("CMOS " + Hex(CmosIndex::BAD_DIMM_BITS_FIRST + i) + " has stray bits " + Hex(stray));
  }
  const uint32_t map = cmos[CmosIndex::DISABLED_CHANNEL_MAP_HIGH] << 8 | cmos[CmosIndex::DISABLED_CHANNEL_MAP_LOW];
  if ((map & ~outOfService) != 0)
    broken.push_back("CMOS 0x55/0x56 name channels that were in service: " + Hex(map & ~outOfService, 4));
}

BootFacts Observe(const sim::Scenario &scenario, const sim::FirmwareSetup &setup, sim::FirmwareSession &firmware,
                  sim::Board &board, const sim::BootOutcome &outcome, size_t traceStart, size_t osCommandsFrom) {
  BootFacts f;
  pei::PeiCoreInstance &pei = firmware.pei();
  // The boot is over: what follows is the sweep reading the firmware's records, and
  // neither its calls nor the fault plan belong to the boot.
  for (uint32_t s = 0; s < SERVICE_COUNT; ++s) f.calls[s] = pei.ServiceCalls[s];
  for (uint32_t i = 0; i < std::min(pei.LocatedPpiCount, pei::MAX_LOCATED_PPIS); ++i)
    f.located.push_back(pei.LocatedPpis[i]);
  for (auto &fault : pei.Faults) fault.armed = false;
  pei.AbsentPpiCount = 0;
  std::vector<memcore::HookCallRecord> calls(memcore::HOOK_CALL_LOG_ENTRIES);
  const uint32_t made =
      firmware.started() ? memcore::MemCoreHookCalls(calls.data(), memcore::HOOK_CALL_LOG_ENTRIES) : 0;
  calls.resize(std::min(made, memcore::HOOK_CALL_LOG_ENTRIES));
  f.end = ClassifyEnd(outcome, calls, pei.MemoryInstalled,
                      (board.resetControl().Value() & sim::ResetControl::RST_CPU) != 0);
  f.endDetail = outcome.detail;
  f.ns = outcome.endNs - outcome.startNs;
  if (f.end.rfind("UNCLASSIFIED", 0) == 0)
    f.broken.push_back("boot ends unclassified: " + f.end + " (" + outcome.detail + ")");
  f.entryStatus = StatusName(firmware.moduleEntryStatus());
  for (const auto &c : calls)
    f.hooks.push_back("slot " + std::to_string(c.Slot) + (c.Returned ? " -> " + ResultText(c.Result) : " (no return)"));
  for (uint32_t i = 0; i < pei.PpiCount; ++i) f.ppis.push_back(GuidName(*pei.Ppis[i].Descriptor->Guid));
  f.registry = firmware.FindHob(POINTER_REGISTRY_HOB_GUID) != nullptr;
  const auto cmos = board.rtc().Bytes();
  for (uint32_t i = 0; i < 7; ++i) f.cmosRecords[i] = cmos[CmosIndex::ERROR_RECORD_MARKER + i];
  for (const auto &r : board.bmc().StoredSelRecords())
    if (r.storedAtNs >= outcome.startNs) ++f.sel;
  f.statusCodes = pei.StatusCodeCount;
  {
    // Command code and response code, bytes 6..9 of each.
    auto code = [](const std::vector<uint8_t> &m) {
      return m.size() < 10 ? std::string("short") : Hex(uint32_t{m[6]} << 24 | m[7] << 16 | m[8] << 8 | m[9], 1);
    };
    const auto &commands = board.tpm().Commands();
    const auto &responses = board.tpm().Responses();
    std::vector<std::string> exchanges;
    for (size_t i = board.tpm().FirstCommandThisBoot(); i < commands.size(); ++i)
      exchanges.push_back(code(commands[i]) + " -> " + (i < responses.size() ? code(responses[i]) : "no answer"));
    f.tpm = Join(exchanges);
  }
  for (const std::string &line : board.vga().Screen()) {
    const auto lastChar = line.find_last_not_of(' ');
    if (lastChar == std::string::npos) continue;
    f.screen += (f.screen.empty() ? "" : " / ") + line.substr(line.find_first_not_of(' '), std::string::npos);
  }
  while (!f.screen.empty() && f.screen.back() == ' ') f.screen.pop_back();

  {
    const auto &trace = board.machine().Trace();
    for (size_t t = traceStart; t < trace.size() && !f.flashDecision; ++t)
      f.flashDecision = trace[t].kind == sim::AccessKind::MsrRead && trace[t].address == MSR_CONTROL;
    f.flashDigestOrder = DigestOrder(trace, traceStart);
    for (const auto &cpu : board.machine().Processors()) {
      const auto it = cpu.msrs.find(MSR_CONTROL);
      f.flashLocks.push_back(it == cpu.msrs.end() ? 0 : it->second);
    }
    f.flashWanted = FlashWanted(setup);
    f.bootMode = setup.bootMode;
    memcore::CoreRecords records{};
    if (firmware.started() && !EFI_ERROR(memcore::MemCoreLocateRecords(&records))) {
      if (records.PlatformHost != nullptr) f.resetPending = records.PlatformHost[PLATFORM_HOST_RESET_REQUEST] != 0;
      for (uint32_t c = 0; c < 16 && records.CoreHost != nullptr; ++c)
        if (records.CoreHost[CoreHostChannelEnabledOffset(c / 8, c % 8)] != 0)
          f.channelsEnabled = static_cast<uint16_t>(f.channelsEnabled | 1u << c);
    }
    for (const auto &c : calls) {
      f.slot4Returned = f.slot4Returned || (c.Slot == HookSlot::TpmSaveState && c.Returned);
      if (c.Slot == HookSlot::FatalMemoryError) f.slot28Majors.push_back(static_cast<uint8_t>(c.A1));
    }
    for (uint32_t i = 0; i < pei.PpiCount; ++i) {
      f.tpmReady = f.tpmReady || GuidEqual(*pei.Ppis[i].Descriptor->Guid, TPM_READY_PPI_GUID);
      f.ipmiTransport = f.ipmiTransport || GuidEqual(*pei.Ppis[i].Descriptor->Guid, IPMI_TRANSPORT_PPI_GUID);
    }
    f.tpmStateSaves = TpmStateSaves(board.tpm(), osCommandsFrom,
                                    setup.bootMode == BOOT_ON_S3_RESUME || setup.bootMode == BOOT_ON_S4_RESUME);
  }
  CheckHobList(pei, f.broken);
  CheckUnownedMemory(pei, f.broken);
  CheckMm7(firmware, outcome, f.broken, f.notes);
  CheckCmos(scenario, cmos, f.broken);
  for (const std::string &v : board.machine().Violations()) f.broken.push_back("machine: " + v);
  return f;
}

template <typename T>
std::vector<T> Missing(const std::vector<T> &from, const std::vector<T> &in) {
  std::multiset<T> have(in.begin(), in.end());
  std::vector<T> out;
  for (const T &x : from) {
    auto it = have.find(x);
    if (it == have.end()) {
      out.push_back(x);
    } else {
      have.erase(it);
    }
  }
  return out;
}

std::string CmosText(const std::array<uint8_t, 7> &r) {
  std::string out;
  for (uint8_t b : r) out += (out.empty() ? "" : " ") + Hex(b).substr(2);
  return out;
}

// What a boot did that its clean run did not, in a board engineer's words.
std::string Difference(const BootFacts &clean, const BootFacts &run) {
  std::vector<std::string> parts;
  if (run.entryStatus != clean.entryStatus) parts.push_back("entry returns " + run.entryStatus);
  if (run.registry != clean.registry) parts.push_back(run.registry ? "registry HOB built" : "no registry HOB");
  const auto lost = Missing(clean.ppis, run.ppis);
  const auto gained = Missing(run.ppis, clean.ppis);
  if (!lost.empty()) parts.push_back("PPIs not installed: " + Join(lost));
  if (!gained.empty()) parts.push_back("PPIs installed besides: " + Join(gained));
  if (run.hooks != clean.hooks) {
    std::vector<std::string> diff;
    const size_t n = std::max(run.hooks.size(), clean.hooks.size());
    for (size_t i = 0; i < n; ++i) {
      const std::string a = i < clean.hooks.size() ? clean.hooks[i] : "";
      const std::string b = i < run.hooks.size() ? run.hooks[i] : "";
      if (a == b) continue;
      diff.push_back(b.empty() ? "no call " + std::to_string(i + 1) + " (" + a + ")"
                               : "call " + std::to_string(i + 1) + " " + b);
    }
    parts.push_back("hooks: " + Join(diff, "; "));
  }
  if (run.cmosRecords != clean.cmosRecords) parts.push_back("CMOS 0x50-0x56 " + CmosText(run.cmosRecords));
  if (run.sel != clean.sel)
    parts.push_back(std::to_string(run.sel) + " SEL records (clean " + std::to_string(clean.sel) + ")");
  if (run.statusCodes != clean.statusCodes)
    parts.push_back(std::to_string(run.statusCodes) + " status codes (clean " + std::to_string(clean.statusCodes) +
                    ")");
  // A hook that waited much longer or shorter than in the clean run: a time-out,
  // or a wait it skipped.
  std::set<uint32_t> slots;
  for (const auto &[slot, ns] : clean.slotNs) slots.insert(slot);
  for (const auto &[slot, ns] : run.slotNs) slots.insert(slot);
  for (const uint32_t slot : slots) {
    const auto a = clean.slotNs.find(slot);
    const auto b = run.slotNs.find(slot);
    if (a == clean.slotNs.end() || b == run.slotNs.end()) continue;
    const uint64_t d = a->second > b->second ? a->second - b->second : b->second - a->second;
    if (d < 1'000'000) continue;
    char text[96];
    std::snprintf(text, sizeof text, "slot %u took %.1f ms (clean %.1f ms)", slot, b->second / 1e6, a->second / 1e6);
    parts.push_back(text);
  }
  if (run.tpm != clean.tpm) parts.push_back("TPM commands: " + (run.tpm.empty() ? "none" : run.tpm));
  if (run.notes != clean.notes) parts.push_back(run.notes.empty() ? "no notes" : Join(run.notes, "; "));
  if (run.screen != clean.screen) parts.push_back("screen: \"" + run.screen.substr(0, 120) + "\"");
  return parts.empty() ? "as the clean boot" : Join(parts, "; ");
}

std::string Outcome(const std::vector<BootFacts> &clean, const std::vector<BootFacts> &run, uint32_t faultBoot) {
  std::vector<std::string> parts;
  for (uint32_t b = 0; b < run.size(); ++b) {
    if (b + 1 < faultBoot) continue;
    const BootFacts *c = b < clean.size() ? &clean[b] : nullptr;
    if (b + 1 > faultBoot && c && run[b].end == c->end && Difference(*c, run[b]) == "as the clean boot") continue;
    std::string text = (run.size() > 1 ? "boot " + std::to_string(b + 1) + " " : "") + run[b].end;
    if (c) text += "; " + Difference(*c, run[b]);
    parts.push_back(text);
  }
  if (run.size() != clean.size()) parts.push_back(std::to_string(run.size()) + " boots");
  return Join(parts, " | ");
}

// ---- runs -----------------------------------------------------------------------

// What one run does to the board beside its scenario: a fault set before one boot
// starts, or right after one of that boot's writes, and how many boots may follow
// the scenario's own while the last has not settled.
struct RunPlan {
  uint32_t boot = 0;  // 1-based; 0: no fault (the clean run)
  std::function<void(sim::Board &)> atStart;
  uint64_t afterWrite = 0;  // with atWrite: the boot's write (1-based) after which it runs
  std::function<void(sim::Board &)> atWrite;
  bool deviceFaultsForOneBoot = false;  // the board's fault plans come back after that boot
  uint32_t extraBoots = 0;
  // The firmware of the boots beyond the scenario's: its last boot without the
  // cell's foundation fault, which was the faulty boot's alone.
  const sim::FirmwareSetup *laterSetup = nullptr;
};

// One write the board saw, for naming the cells.
struct WriteSeen {
  sim::AccessKind kind;
  uint32_t address;
  uint64_t value;
  uint8_t cmosIndex;  // for the CMOS data port: the index selected
  uint32_t slot;      // the hook slot running, or ~0u outside the hooks
};

std::string WriteName(const WriteSeen &w) {
  const std::string where = w.slot == ~0u ? "" : " in slot " + std::to_string(w.slot);
  switch (w.kind) {
    case sim::AccessKind::PortWrite:
      if (w.address == sim::RtcCmos::DATA_PORT) return "CMOS " + Hex(w.cmosIndex) + " = " + Hex(w.value) + where;
      if (w.address == sim::RtcCmos::INDEX_PORT) return "CMOS index " + Hex(w.value & 0x7F) + where;
      return "port " + Hex(w.address, 1) + " = " + Hex(w.value, 1) + where;
    case sim::AccessKind::MmioWrite:
      return "MMIO " + Hex(w.address, 8) + " = " + Hex(w.value, 1) + where;
    default:
      return "MSR " + Hex(w.address, 1) + " = " + Hex(w.value, 1) + where;
  }
}

bool IsRecordWrite(const WriteSeen &w) {
  return w.kind == sim::AccessKind::PortWrite && w.address == sim::RtcCmos::DATA_PORT &&
         w.cmosIndex >= CmosIndex::ERROR_RECORD_MARKER && w.cmosIndex <= CmosIndex::DISABLED_CHANNEL_MAP_HIGH;
}

void RestoreDeviceFaults(sim::Board &board) {
  const sim::BoardConfig &c = board.config();
  board.rtc().faults() = c.rtcFaults;
  board.lpc().faults() = c.lpcFaults;
  board.superIo().faults() = c.superIoFaults;
  board.uart().faults() = c.uartFaults;
  board.resetControl().faults() = c.resetFaults;
  board.tpm().faults() = c.tpmFaults;
  board.acpiPm().faults() = c.acpiPmFaults;
  board.bmc().faults() = c.bmcFaults;
  board.me().behaviour() = c.me;
  board.pmc().SetMeDisabled(c.meDisabled);
  board.spiFlash().faults() = c.spiFaults;
}

// A run's boots, each observed, under a bound that a looping boot cannot pass. With
// `writes`, the writes of each boot are kept too.
std::vector<BootFacts> Run(const sim::Scenario &scenario, const RunPlan &plan, uint64_t accessBound,
                           uint64_t timeBoundNs, std::vector<std::vector<WriteSeen>> *writes = nullptr) {
  sim::Board board(scenario.board);
  board.machine().SetWatchdog(accessBound, timeBoundNs == 0 ? 0 : board.machine().clock().NowNs() + timeBoundNs);
  std::vector<BootFacts> facts;
  const auto total = static_cast<uint32_t>(scenario.boots.size());
  for (uint32_t i = 0; i < total + plan.extraBoots; ++i) {
    if (i >= total && !facts.empty() && Settled(facts.back().end)) break;
    sim::FirmwareSetup setup =
        i >= total && plan.laterSetup != nullptr ? *plan.laterSetup : scenario.boots[std::min(i, total - 1)];
    // A boot beyond the scenario's is the board starting again after what went
    // before it: a normal boot with the last boot's firmware.
    if (i >= total) setup.bootMode = BOOT_WITH_FULL_CONFIGURATION;
    board.uart().ClearSentBytes();
    const std::array<uint8_t, 128> cmosBefore = board.rtc().Bytes();
    std::vector<Span> slot28;
    std::array<uint8_t, 7> start{};
    for (uint32_t k = 0; k < 7; ++k) start[k] = board.rtc().Bytes()[CmosIndex::ERROR_RECORD_MARKER + k];
    sim::FirmwareSession firmware(board, setup);
    // Where each write falls: the hook slot open when it was made.
    struct SlotMark {
      uint64_t writes;
      uint32_t slot;
    };
    std::vector<SlotMark> marks;
    std::vector<std::pair<uint32_t, uint64_t>> open;  // slot, virtual time it was called at
    std::map<uint32_t, uint64_t> slotNs;
    firmware.WatchHookCalls([&](uint32_t slot, bool after) {
      const uint64_t now = board.machine().clock().NowNs();
      if (slot == HookSlot::FatalMemoryError) {
        if (!after) slot28.push_back({board.machine().Trace().size(), SIZE_MAX});
        if (after && !slot28.empty()) slot28.back().to = board.machine().Trace().size();
      }
      if (!after) {
        open.emplace_back(slot, now);
      } else if (!open.empty()) {
        slotNs[open.back().first] += now - open.back().second;
        open.pop_back();
      }
      if (writes != nullptr) marks.push_back({board.machine().WritesSeen(), open.empty() ? ~0u : open.back().first});
    });
    const bool faulty = i + 1 == plan.boot;
    if (faulty && plan.atStart) plan.atStart(board);
    const size_t traceStart = board.machine().Trace().size();
    size_t osCommandsFrom = SIZE_MAX;  // the TPM commands from here on are the operating system's
    if (faulty && plan.atWrite) {
      board.machine().AfterWrite(plan.afterWrite, [&] { plan.atWrite(board); });
    } else {
      board.machine().AfterWrite(0, {});
    }
    sim::RunBoot(
        board,
        [&] {
          // The boot as the scenario runs it: the slots the core calls after its
          // boot flow, and the operating system's TPM state save before a suspend
          // to RAM that the next boot resumes from.
          firmware.StartFirmware();
          firmware.RunMemoryInit();
          firmware.RunSlotsAfterBoot();
          if (i + 1 < total && sim::SuspendsToRamAfter(scenario, i)) {
            osCommandsFrom = board.tpm().Commands().size();
            firmware.RunOsSuspendToRam();
          }
          // A cut after the boot's last write comes as the boot ends.
          board.machine().RunAfterWrite();
          board.machine().EndIfPoweredOff();
        },
        [&](const sim::BootOutcome &outcome) {
          const uint64_t seen = board.machine().WritesSeen();
          // The sweep reads the firmware's records as the boot processor would, also
          // after a boot that ended while an application processor ran.
          board.machine().SetCurrent(0);
          board.machine().AfterWrite(0, {});
          if (writes != nullptr) {
            std::vector<WriteSeen> list;
            uint8_t index = 0;
            const auto &trace = board.machine().Trace();
            for (size_t t = traceStart; t < trace.size() && list.size() < seen; ++t) {
              const sim::Access &a = trace[t];
              if (a.kind != sim::AccessKind::PortWrite && a.kind != sim::AccessKind::MmioWrite &&
                  a.kind != sim::AccessKind::MsrWrite)
                continue;
              uint32_t slot = ~0u;
              for (const SlotMark &m : marks)
                if (m.writes <= list.size()) slot = m.slot;
              list.push_back({a.kind, a.address, a.value, index, slot});
              if (a.kind == sim::AccessKind::PortWrite && a.address == sim::RtcCmos::INDEX_PORT)
                index = static_cast<uint8_t>(a.value & 0x7F);
            }
            writes->push_back(std::move(list));
          }
          facts.push_back(Observe(scenario, setup, firmware, board, outcome, traceStart, osCommandsFrom));
          facts.back().cmosAtStart = start;
          CheckTraceOfBoot(facts.back(), board.machine().Trace(), slot28, cmosBefore, board.rtc().Bytes(),
                           facts.back().broken, facts.back().checkpointsMissing);
          facts.back().slotNs = slotNs;
        },
        scenario.afterCompletedBoot);
    if (faulty && plan.deviceFaultsForOneBoot) RestoreDeviceFaults(board);
  }
  return facts;
}

uint32_t FailingChannels(const sim::Scenario &scenario) {
  uint32_t n = 0;
  for (uint32_t c = 0; c < sim::DimmSlots::SOCKETS * sim::DimmSlots::CHANNELS; ++c) {
    bool failing = false;
    for (uint32_t slot = 0; slot < sim::DimmSlots::SLOTS; ++slot) {
      const sim::Dimm &d = scenario.board.dimms[c * sim::DimmSlots::SLOTS + slot];
      failing = failing || (d.present && d.failing);
    }
    n += failing ? 1 : 0;
  }
  return n;
}

bool IsRecoveryReset(const std::string &end) {
  return end.find("reset by the fatal error handler") != std::string::npos;
}

// What recovery must keep over a run's boots: the records in CMOS are never lost (a
// DIMM recorded stays recorded), a recovery reset always follows a record that
// changed CMOS (else the next boot finds the same record and resets again: a boot
// loop), flash protection's lock settles within one cold reset, and after the
// faulty boot the board settles within one recovery reset per failing channel.
void CheckRecovery(const std::vector<BootFacts> &run, uint32_t faultBoot, uint32_t failingChannels, bool settles,
                   std::vector<std::string> &broken, std::vector<std::string> &loops) {
  auto recorded = [](const std::array<uint8_t, 7> &r, uint32_t i) {
    return r[0] == ERROR_RECORD_MARKER_VALID ? r[1 + i] : 0;
  };
  for (uint32_t b = 0; b < run.size(); ++b) {
    const std::string boot = "boot " + std::to_string(b + 1) + ": ";
    for (uint32_t i = 0; i < 4; ++i) {
      const uint8_t lost = recorded(run[b].cmosAtStart, i) & ~recorded(run[b].cmosRecords, i);
      if (lost != 0)
        broken.push_back(boot + "the record of DIMM bits " + Hex(lost) + " in CMOS " +
                         Hex(CmosIndex::BAD_DIMM_BITS_FIRST + i) + " was lost");
    }
    bool same = true;
    for (uint32_t i = 0; i < 5; ++i) same = same && run[b].cmosAtStart[i] == run[b].cmosRecords[i];
    if (IsRecoveryReset(run[b].end) && same) {
      loops.push_back("boot " + std::to_string(b + 1));
      broken.push_back(boot + "recovery reset with the CMOS record unchanged (a boot loop)");
    }
    if (b > 0 && run[b].end == "cold reset by flash protection" && run[b - 1].end == run[b].end)
      broken.push_back(boot + "flash protection's lock did not settle within one cold reset");
  }
  // Recovery recovers: the boot after a recovery reset completes with the channels
  // recorded before it out of service, or resets for a failure of a channel not
  // recorded yet; unless it is the boot the cell's own fault is in.
  for (uint32_t b = 0; b + 1 < run.size(); ++b) {
    if (!IsRecoveryReset(run[b].end) || b + 2 == faultBoot) continue;
    const BootFacts &next = run[b + 1];
    const std::string boot = "boot " + std::to_string(b + 2) + ": ";
    uint16_t recordedChannels = 0;
    for (uint8_t c = 0; c < 16; ++c) {
      const auto socket = static_cast<uint8_t>(c / 8), channel = static_cast<uint8_t>(c % 8);
      if (recorded(next.cmosAtStart, BadDimmBitsIndex(socket, channel) - CmosIndex::BAD_DIMM_BITS_FIRST) &
          BadDimmBitsMask(channel, 0xFF))
        recordedChannels = static_cast<uint16_t>(recordedChannels | 1u << c);
    }
    if (next.end != "completes" && !IsRecoveryReset(next.end))
      broken.push_back(boot + "after the recovery reset the boot ends in " + next.end + ", not completing");
    if ((next.channelsEnabled & recordedChannels) != 0)
      broken.push_back(boot + "after the recovery reset recorded channels are still in service: " +
                       Hex(next.channelsEnabled & recordedChannels, 4));
  }
  // Each recovery reset is for a failure not recorded before: no more of them in a
  // run than the board has failing channels.
  uint32_t recoveryResets = 0;
  for (const BootFacts &f : run) recoveryResets += IsRecoveryReset(f.end) ? 1 : 0;
  if (recoveryResets > failingChannels)
    broken.push_back(std::to_string(recoveryResets) + " recovery resets in the run for " +
                     std::to_string(failingChannels) + " failing channels (a boot loop)");
  // A loop is its own finding; that such a board does not settle follows from it.
  if (!settles || !loops.empty()) return;
  uint32_t resets = 0;
  for (uint32_t b = faultBoot - 1; b < run.size(); ++b) {
    if (Settled(run[b].end)) {
      if (resets > failingChannels)
        broken.push_back(std::to_string(resets) + " recovery resets before the board settled, for " +
                         std::to_string(failingChannels) + " failing channels");
      return;
    }
    // The faulty boot's own reset is the fault's: what counts is what the board
    // needs afterwards.
    if (IsRecoveryReset(run[b].end) && b + 1 > faultBoot) ++resets;
  }
  broken.push_back("the board did not settle (no boot completes) within " + std::to_string(run.size()) + " boots");
}

// What the cell's own fault may excuse in its faulty boot: a look-up that failed
// (the firmware then does without the PPI, as it documents), a device that does
// not answer.
struct Excuses {
  uint32_t boot = 0;      // 1-based; 0: the clean run, nothing excused
  bool lookup = false;    // a LocatePpi failing or a PPI absent: the veto PCD, TPM, IPMI look-ups may fail
  bool bootMode = false;  // GetBootMode failing: the normal boot mode stands in
  bool hob = false;       // GetHobList failing: the TPM's device-interface HOB and the registry may not be found
  bool tpm = false;       // a TPM fault plan
  bool bmc = false;       // a BMC fault plan
};

// The promises the firmware makes whatever the fault, checked on every boot of a
// run; no table can bless a boot that breaks one.
void CheckPromises(const std::vector<BootFacts> &run, const Excuses &excuses, std::vector<std::string> &broken) {
  for (uint32_t b = 0; b < run.size(); ++b) {
    const BootFacts &f = run[b];
    const std::string boot = "boot " + std::to_string(b + 1) + ": ";
    const bool faulty = b + 1 == excuses.boot;
    const bool powerLost = f.end == "power lost";

    // The flash lock at the end of PEI: once slot 1 has decided, and unless it asked
    // for the cold reset a wrong lock needs, every processor holds MSR 0x110 locked
    // with protection on exactly when it is wanted, the digest loaded first.
    if (f.flashDecision && !powerLost && f.end.find("by flash protection") == std::string::npos) {
      const bool wantedKnown = !(faulty && excuses.lookup);
      for (uint32_t cpu = 0; cpu < f.flashLocks.size(); ++cpu) {
        const uint64_t v = f.flashLocks[cpu];
        const bool on = (v & CONTROL_ENABLE) != 0;
        if ((v & CONTROL_LOCK) == 0 || (wantedKnown && on != f.flashWanted) ||
            ((v & CONTROL_ENABLE) != (f.flashLocks[0] & CONTROL_ENABLE))) {
          broken.push_back(boot + "flash lock: processor " + std::to_string(cpu) + " ends PEI with MSR 0x110 " +
                           Hex(v, 1) + ", protection " + (f.flashWanted ? "wanted" : "not wanted"));
          break;
        }
      }
      if (!f.flashDigestOrder.empty()) broken.push_back(boot + "flash lock: " + f.flashDigestOrder);
    }

    // The checkpoint write on every return of slot 28; a registry that a failing
    // GetHobList hid leaves the handler without MemorySettings' port, and after a
    // power cut the board takes no writes.
    if (!(faulty && excuses.hob) && !powerLost)
      for (const auto &x : f.checkpointsMissing) broken.push_back(boot + x);

    // The TPM's state saved before the reset that needs it: with a reset pending or
    // on S3/S4 resume and the TPM reachable, slot 4 sends exactly one state save.
    const bool resume = f.bootMode == BOOT_ON_S3_RESUME || f.bootMode == BOOT_ON_S4_RESUME;
    if (f.slot4Returned && (f.resetPending || resume) && f.tpmReady &&
        !(faulty && (excuses.lookup || excuses.hob || excuses.tpm || excuses.bootMode)) && f.tpmStateSaves != 1)
      broken.push_back(boot + "TPM state save: " +
                       (f.tpmStateSaves == ~0u ? std::string("a TPM2_Shutdown of the wrong type")
                                               : std::to_string(f.tpmStateSaves)) +
                       " sent for the " + (resume ? "resume" : "pending reset") + ", not one");

    // Reported before the reset: a recovery reset follows the failure's SEL entry
    // when there is an IPMI transport to send it.
    const bool recoveryReset = f.end.find("by the fatal error handler") != std::string::npos &&
                               f.end.find("halt by the fatal error handler") == std::string::npos;
    if (recoveryReset && f.ipmiTransport && !(faulty && (excuses.lookup || excuses.bmc)) && f.sel == 0)
      broken.push_back(boot + "recovery reset with no SEL entry stored for the failure");
  }
}

// ---- device fault plans -------------------------------------------------------------

// One fault plan of a device model. `midBoot`: the fault can set in during a boot
// (a part that stops answering, a bit that sticks), so it is also swept from each of
// the device's writes in the clean boot on.
struct DevicePlan {
  const char *name;
  bool midBoot;
  bool (*deviceWrite)(const WriteSeen &);
  void (*apply)(sim::Board &);
};

bool RtcWrite(const WriteSeen &w) {
  return w.kind == sim::AccessKind::PortWrite &&
         (w.address == sim::RtcCmos::INDEX_PORT || w.address == sim::RtcCmos::DATA_PORT);
}
bool UartWrite(const WriteSeen &w) {
  return w.kind == sim::AccessKind::PortWrite && w.address >= sim::Uart16550::BASE &&
         w.address < sim::Uart16550::BASE + 8u;
}
bool TpmWrite(const WriteSeen &w) {
  return w.kind == sim::AccessKind::MmioWrite && w.address - sim::TpmTis::BASE < sim::TpmTis::SIZE;
}
bool BmcWrite(const WriteSeen &w) {
  return w.kind == sim::AccessKind::PortWrite &&
         (w.address == sim::Bmc::DATA_PORT || w.address == sim::Bmc::COMMAND_PORT);
}
bool NoWrite(const WriteSeen &) { return false; }

const DevicePlan DEVICE_PLANS[] = {
    {"RTC update stuck", true, RtcWrite, [](sim::Board &b) { b.rtc().faults().updateInProgressStuck = true; }},
    {"CMOS reads all ones", true, RtcWrite, [](sim::Board &b) { b.rtc().faults().readsAllOnes = true; }},
    {"LPC decode vetoed", false, NoWrite, [](sim::Board &b) { b.lpc().faults().decodeVeto = true; }},
    {"LPC decode mirrors locked", false, NoWrite, [](sim::Board &b) { b.lpc().faults().mirrorsLocked = true; }},
    {"super I/O absent", false, NoWrite, [](sim::Board &b) { b.superIo().faults().absent = true; }},
    {"UART absent", true, UartWrite, [](sim::Board &b) { b.uart().faults().absent = true; }},
    {"UART transmitter stuck", true, UartWrite,
     [](sim::Board &b) {
       b.uart().faults().transmitterStuckAfter = static_cast<uint32_t>(b.uart().SentBytes().size());
     }},
    {"UART FIFOs unusable", false, NoWrite, [](sim::Board &b) { b.uart().faults().fifoUnusable = true; }},
    {"reset line ignored", false, NoWrite, [](sim::Board &b) { b.resetControl().faults().ignoreResets = true; }},
    {"TPM absent", true, TpmWrite, [](sim::Board &b) { b.tpm().faults().absent = true; }},
    {"TPM never ready", true, TpmWrite, [](sim::Board &b) { b.tpm().faults().neverReady = true; }},
    {"TPM burst count stuck at 0", true, TpmWrite, [](sim::Board &b) { b.tpm().faults().burstCountStuckZero = true; }},
    {"TPM expect stuck", true, TpmWrite, [](sim::Board &b) { b.tpm().faults().expectStuck = true; }},
    {"TPM never completes", true, TpmWrite, [](sim::Board &b) { b.tpm().faults().neverCompletes = true; }},
    {"TPM response tag 0x00c4", false, NoWrite, [](sim::Board &b) { b.tpm().faults().responseTag = 0x00C4; }},
    {"TPM response 16 bytes too long", false, NoWrite, [](sim::Board &b) { b.tpm().faults().extraResponseBytes = 16; }},
    {"PM1 power-button status stuck", false, NoWrite,
     [](sim::Board &b) { b.acpiPm().faults().pm1StatusStuck = sim::AcpiPmIo::PM1_STS_PWRBTN; }},
    {"BMC absent", true, BmcWrite, [](sim::Board &b) { b.bmc().faults().absent = true; }},
    {"BMC never idle", true, BmcWrite, [](sim::Board &b) { b.bmc().faults().neverIdle = true; }},
    {"BMC refuses SEL entries (0xc0)", false, NoWrite,
     [](sim::Board &b) { b.bmc().faults().selCompletionCode = 0xC0; }},
    {"ME absent", false, NoWrite, [](sim::Board &b) { b.me().behaviour().present = false; }},
    {"ME never ready", false, NoWrite, [](sim::Board &b) { b.me().behaviour().readyAfterMs = -1; }},
    {"ME error field 1", false, NoWrite, [](sim::Board &b) { b.me().behaviour().errorField = 1; }},
    {"ME mode field 3", false, NoWrite, [](sim::Board &b) { b.me().behaviour().modeField = 3; }},
    {"ME ready in state 2", false, NoWrite, [](sim::Board &b) { b.me().behaviour().stateWhenReady = 2; }},
    {"ME kind answer none", false, NoWrite,
     [](sim::Board &b) { b.me().behaviour().answer = sim::MeBehaviour::Answer::None; }},
    {"ME kind answer of the wrong length", false, NoWrite,
     [](sim::Board &b) { b.me().behaviour().answer = sim::MeBehaviour::Answer::WrongLength; }},
    {"ME kind answer without its response flag", false, NoWrite,
     [](sim::Board &b) { b.me().behaviour().answer = sim::MeBehaviour::Answer::ResponseFlagClear; }},
    {"ME disabled in the PCH", false, NoWrite, [](sim::Board &b) { b.pmc().SetMeDisabled(true); }},
    {"SPI BAR unprogrammed", false, NoWrite, [](sim::Board &b) { b.spiFlash().faults().barUnprogrammed = true; }},
    {"SPI flash without descriptor", false, NoWrite, [](sim::Board &b) { b.spiFlash().faults().noDescriptor = true; }},
};
constexpr uint32_t DEVICE_PLAN_COUNT = sizeof DEVICE_PLANS / sizeof DEVICE_PLANS[0];

// ---- cells ----------------------------------------------------------------------------

// A cell as the sweep lists it before it runs: small, so that a sweep of tens of
// thousands of cells holds no copy of the scenario per cell; the run's scenario and
// plan are made when the cell runs.
struct CellSpec {
  uint32_t boot;
  std::string fault;
  uint32_t what;   // foundation: the service, or ~0u for an absent PPI; device faults: the plan
  uint32_t which;  // foundation: the call (0-based) or the located PPI; unused otherwise
  bool onward;     // foundation: that call and every later one
  uint64_t write;  // power loss: the write after which the power goes; device faults: the onset (0: power-on)
  bool sampled;
};

// The first, the last and an even spread between: `g` of the numbers 1..n, the same
// on every run.
bool Spread(uint32_t k, uint32_t n, uint32_t g) {
  if (g == 0 || n <= g) return true;
  if (g == 1) return k == 1;
  for (uint32_t i = 0; i < g; ++i)
    if (k == 1 + static_cast<uint32_t>((static_cast<uint64_t>(i) * (n - 1) + (g - 1) / 2) / (g - 1))) return true;
  return false;
}

std::vector<CellSpec> Cells(SweepKind kind, const std::vector<BootFacts> &clean,
                            const std::vector<std::vector<WriteSeen>> &writes, uint32_t boots,
                            const SweepOptions &options) {
  std::vector<CellSpec> cells;
  for (uint32_t b = 0; b < clean.size() && b < boots; ++b) {
    switch (kind) {
      case SweepKind::Foundation:
        for (uint32_t s = 0; s < SERVICE_COUNT; ++s) {
          const auto service = static_cast<Service>(s);
          const uint32_t n = clean[b].calls[s];
          for (uint32_t k = 1; k <= n; ++k)
            for (const bool onward : {false, true}) {
              if (onward && !IsAllocation(service)) continue;
              cells.push_back(
                  {b + 1, std::string(pei::ServiceName(service)) + " #" + std::to_string(k) + (onward ? " on" : ""), s,
                   k - 1, onward, 0, Spread(k, n, options.perService)});
            }
        }
        for (uint32_t i = 0; i < clean[b].located.size(); ++i)
          cells.push_back({b + 1, "absent " + GuidName(clean[b].located[i]), ~0u, i, false, 0, true});
        break;
      case SweepKind::PowerLoss: {
        const auto &w = writes[b];
        const auto n = static_cast<uint32_t>(w.size());
        for (uint32_t k = 1; k <= n; ++k)
          cells.push_back({b + 1, "write " + std::to_string(k) + ": " + WriteName(w[k - 1]), 0, 0, false, k,
                           IsRecordWrite(w[k - 1]) || Spread(k, n, options.perBoot)});
        break;
      }
      case SweepKind::DeviceFaults:
        for (uint32_t p = 0; p < DEVICE_PLAN_COUNT; ++p) {
          const DevicePlan &plan = DEVICE_PLANS[p];
          cells.push_back({b + 1, plan.name, p, 0, false, 0, true});
          if (!plan.midBoot) continue;
          std::vector<uint32_t> onsets;
          for (uint32_t k = 1; k <= writes[b].size(); ++k)
            if (plan.deviceWrite(writes[b][k - 1])) onsets.push_back(k);
          for (uint32_t j = 0; j < onsets.size(); ++j)
            cells.push_back({b + 1,
                             std::string(plan.name) + " from write " + std::to_string(onsets[j]) + " (" +
                                 WriteName(writes[b][onsets[j] - 1]) + ")",
                             p, 0, false, onsets[j],
                             Spread(j + 1, static_cast<uint32_t>(onsets.size()), options.perPlan)});
        }
        break;
    }
  }
  return cells;
}

std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> fields;
  for (size_t at = 0;;) {
    const size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  return fields;
}

std::string OneLine(std::string text) {
  for (char &c : text)
    if (c == '\t' || c == '\n') c = ' ';
  return text;
}

// The first lines of what a worker that died wrote to its standard error: the
// sanitizer's report (or the hang message) from its first line on.
std::string ReportHead(std::FILE *file) {
  std::rewind(file);
  std::vector<std::string> lines, first;
  char *buffer = nullptr;
  size_t room = 0;
  bool started = false;
  while (getline(&buffer, &room, file) > 0 && lines.size() < 6) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.empty()) continue;
    if (first.size() < 6) first.push_back(line);
    if (!started && (line.find("ERROR:") != std::string::npos || line.find("runtime error") != std::string::npos ||
                     line.find("faultsweep:") != std::string::npos || line.find("terminate") != std::string::npos))
      started = true;
    if (started) lines.push_back(line);
  }
  std::free(buffer);
  if (lines.empty()) lines = first;
  return lines.empty() ? "nothing on standard error" : Join(lines, " / ");
}

}  // namespace

const char *SweepKindName(SweepKind kind) {
  switch (kind) {
    case SweepKind::Foundation:
      return "foundation";
    case SweepKind::PowerLoss:
      return "power-loss";
    case SweepKind::DeviceFaults:
      return "device-faults";
  }
  return "?";
}

std::optional<SweepKind> SweepKindByName(const std::string &name) {
  for (SweepKind k : ALL_SWEEPS)
    if (name == SweepKindName(k)) return k;
  return std::nullopt;
}

std::string DocFileName(SweepKind kind) {
  return kind == SweepKind::Foundation ? "fault-sweep.md" : std::string(SweepKindName(kind)) + ".md";
}

ScenarioSweep SweepScenario(SweepKind kind, const sim::Scenario &scenario, const SweepOptions &options) {
  const auto started = std::chrono::steady_clock::now();
  ScenarioSweep sweep;
  sweep.kind = kind;
  sweep.scenario = scenario.name;
  sweep.shard = options.shard;
  sweep.shards = options.shards;
  std::vector<std::vector<WriteSeen>> writes;
  const std::vector<BootFacts> clean = Run(scenario, RunPlan{}, 0, 0, &writes);
  // Bounds: far above what any documented end needs, far below a hang. Ten times
  // the clean run's virtual time plus ten seconds per boot (the longest time-outs
  // are two seconds), and fifty million accesses.
  const uint32_t failing = FailingChannels(scenario);
  const uint32_t extraBoots = failing + 2;
  const uint64_t accessBound = 50'000'000;
  uint64_t cleanNs = 0;
  for (const BootFacts &f : clean) cleanNs += f.ns;
  const uint64_t timeBound = cleanNs * 10 + 10'000'000'000ull * (scenario.boots.size() + extraBoots);

  std::vector<std::string> summary;
  for (uint32_t b = 0; b < clean.size(); ++b) {
    std::string line = "boot " + std::to_string(b + 1) + ": " + clean[b].end;
    if (kind == SweepKind::Foundation) {
      std::vector<std::string> counts;
      for (uint32_t s = 0; s < SERVICE_COUNT; ++s)
        if (clean[b].calls[s] != 0)
          counts.push_back(std::string(pei::ServiceName(static_cast<Service>(s))) + " " +
                           std::to_string(clean[b].calls[s]));
      line += "; calls: " + Join(counts) + "; PPIs located: " + std::to_string(clean[b].located.size());
    } else {
      std::map<std::string, uint32_t> byKind;
      for (const WriteSeen &w : writes[b]) {
        const std::string name = w.kind == sim::AccessKind::MsrWrite    ? "MSR"
                                 : w.kind == sim::AccessKind::MmioWrite ? (TpmWrite(w) ? "TPM" : "MMIO")
                                 : RtcWrite(w)                          ? "CMOS"
                                 : UartWrite(w)                         ? "UART"
                                 : BmcWrite(w)                          ? "BMC"
                                                                        : "other ports";
        ++byKind[name];
      }
      std::vector<std::string> counts;
      for (const auto &[name, n] : byKind) counts.push_back(name + " " + std::to_string(n));
      line += "; writes: " + std::to_string(writes[b].size()) + " (" + Join(counts) + ")";
    }
    summary.push_back(line);
    for (const auto &x : clean[b].broken) sweep.cleanBroken.push_back("boot " + std::to_string(b + 1) + ": " + x);
  }
  {
    std::vector<std::string> broken, loops;
    CheckRecovery(clean, 0, failing, false, broken, loops);
    CheckPromises(clean, Excuses{}, broken);
    sweep.cleanBroken.insert(sweep.cleanBroken.end(), broken.begin(), broken.end());
  }
  sweep.cleanSummary = Join(summary, "\n");

  const std::vector<CellSpec> specs = Cells(kind, clean, writes, static_cast<uint32_t>(scenario.boots.size()), options);
  sweep.cellsPossible = static_cast<uint32_t>(specs.size());
  std::vector<size_t> selected;
  bool sampledOut = false;
  for (size_t i = 0; i < specs.size(); ++i) {
    sampledOut = sampledOut || !specs[i].sampled;
    if (specs[i].sampled && i % options.shards == options.shard - 1) selected.push_back(i);
  }
  if (sampledOut) {
    switch (kind) {
      case SweepKind::Foundation:
        sweep.sampling = "at most " + std::to_string(options.perService) +
                         " calls of each service in each boot: the first, the last and an even spread between";
        break;
      case SweepKind::PowerLoss:
        sweep.sampling = "every write of the CMOS records and at most " + std::to_string(options.perBoot) +
                         " other writes of each boot: the first, the last and an even spread between";
        break;
      case SweepKind::DeviceFaults:
        sweep.sampling = "at most " + std::to_string(options.perPlan) +
                         " onsets of each plan in each boot: the first, the last and an even spread between";
        break;
    }
  }
  if (options.shards > 1) {
    sweep.sampling += std::string(sweep.sampling.empty() ? "" : "; ") + "shard " + std::to_string(options.shard) +
                      " of " + std::to_string(options.shards);
  }

  auto runCell = [&](size_t i, Cell &cell) {
    const CellSpec &spec = specs[i];
    alarm(options.hostSecondsPerCell);
    std::snprintf(options.currentCell, options.currentCellSize, "%s sweep, %s, boot %u, %s", SweepKindName(kind),
                  scenario.name.c_str(), spec.boot, spec.fault.c_str());
    sim::Scenario s = scenario;
    RunPlan plan;
    plan.boot = spec.boot;
    plan.extraBoots = extraBoots;
    plan.laterSetup = &scenario.boots.back();
    switch (kind) {
      case SweepKind::Foundation:
        if (spec.what == ~0u) {
          s.boots[spec.boot - 1].absentPpis.push_back(clean[spec.boot - 1].located[spec.which]);
        } else {
          const auto service = static_cast<Service>(spec.what);
          s.boots[spec.boot - 1].faults.push_back({service, spec.which, spec.onward ? 0u : 1u, FailureStatus(service)});
        }
        break;
      case SweepKind::PowerLoss:
        plan.afterWrite = spec.write;
        plan.atWrite = [n = spec.write](sim::Board &board) {
          board.machine().CutPower("power lost after write " + std::to_string(n));
        };
        break;
      case SweepKind::DeviceFaults:
        plan.deviceFaultsForOneBoot = true;
        if (spec.write == 0) {
          plan.atStart = DEVICE_PLANS[spec.what].apply;
        } else {
          plan.afterWrite = spec.write;
          plan.atWrite = DEVICE_PLANS[spec.what].apply;
        }
        break;
    }
    // The test of the sweep's own reporting names a cell that is to die the way a
    // sanitizer report ends a worker.
    if (const char *die = std::getenv("FAULTSWEEP_TEST_DIE_IN"); die != nullptr && spec.fault == die) {
      std::vector<char> bytes(4);
      const size_t past = bytes.size() + std::strlen(die) % 4;
      bytes.data()[past] = 1;  // a heap overflow, as the report's first line says
      std::abort();
    }
    const std::vector<BootFacts> run = Run(s, plan, accessBound, timeBound);
    cell.index = i;
    cell.boot = spec.boot;
    cell.fault = spec.fault;
    cell.outcome = Outcome(clean, run, spec.boot);
    for (uint32_t b = 0; b < run.size(); ++b)
      for (const auto &x : run[b].broken) cell.broken.push_back("boot " + std::to_string(b + 1) + ": " + x);
    std::vector<std::string> loops;
    CheckRecovery(run, spec.boot, failing, true, cell.broken, loops);
    Excuses excuses;
    excuses.boot = spec.boot;
    if (kind == SweepKind::Foundation) {
      excuses.lookup = spec.what == ~0u || static_cast<Service>(spec.what) == Service::LocatePpi;
      excuses.bootMode = spec.what != ~0u && static_cast<Service>(spec.what) == Service::GetBootMode;
      excuses.hob = spec.what != ~0u && static_cast<Service>(spec.what) == Service::GetHobList;
    } else if (kind == SweepKind::DeviceFaults) {
      const std::string plan = DEVICE_PLANS[spec.what].name;
      excuses.tpm = plan.rfind("TPM", 0) == 0;
      excuses.bmc = plan.rfind("BMC", 0) == 0;
    }
    CheckPromises(run, excuses, cell.broken);
    // A recovery reset for a record that did not change CMOS: the next boot finds
    // the same record and resets again. The fatal error handler is to reset only
    // for a record that changed CMOS; until it does, the table shows each such loop
    // in the outcome, where a new one changes a row.
    if (!loops.empty()) cell.outcome += "; BOOT LOOP: recovery reset with the CMOS record unchanged in " + Join(loops);
  };

  // Workers take every jobs-th selected cell and write each cell's result to a file
  // of their own as it ends. A worker that dies (a sanitizer report, a crash, the
  // host-time bound) leaves the cell it was running without a result: that cell is
  // named with the first lines of the report, and a new worker takes the rest.
  std::vector<Cell> cells(selected.size());
  std::vector<bool> done(selected.size(), false);
  const uint32_t jobs = std::max<uint32_t>(1, std::min<uint32_t>(options.jobs, selected.size()));
  struct Worker {
    pid_t pid;
    std::FILE *results;
    std::FILE *errors;
    size_t next;  // position in selected (stepping by jobs) it started from
  };
  std::map<pid_t, Worker> running;
  auto spawn = [&](size_t from) {
    Worker w{0, std::tmpfile(), std::tmpfile(), from};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fileno(w.errors), 2);
      for (size_t j = from; j < selected.size(); j += jobs) {
        Cell cell;
        runCell(selected[j], cell);
        std::string line = std::to_string(j) + "\t" + OneLine(cell.outcome);
        for (const auto &x : cell.broken) line += "\t" + OneLine(x);
        std::fprintf(w.results, "%s\n", line.c_str());
        std::fflush(w.results);
      }
      alarm(0);
      _exit(0);
    }
    w.pid = pid;
    running[pid] = w;
  };
  for (uint32_t w = 0; w < jobs; ++w) spawn(w);
  while (!running.empty()) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) break;
    auto it = running.find(pid);
    if (it == running.end()) continue;
    Worker w = it->second;
    running.erase(it);
    std::rewind(w.results);
    char *buffer = nullptr;
    size_t room = 0;
    while (getline(&buffer, &room, w.results) > 0) {
      std::string line(buffer);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      const std::vector<std::string> fields = Fields(line);
      const size_t j = std::stoul(fields[0]);
      if (j >= selected.size() || fields.size() < 2) continue;
      const CellSpec &spec = specs[selected[j]];
      cells[j] = Cell{selected[j], spec.boot, spec.fault, fields[1], {fields.begin() + 2, fields.end()}};
      done[j] = true;
    }
    std::free(buffer);
    const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ended) {
      size_t died = w.next;
      while (died < selected.size() && done[died]) died += jobs;
      const std::string report = ReportHead(w.errors);
      if (died < selected.size()) {
        const CellSpec &spec = specs[selected[died]];
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        cells[died] = Cell{selected[died],
                           spec.boot,
                           spec.fault,
                           "the run died (exit status " + std::to_string(code) + ")",
                           {"died: " + report}};
        done[died] = true;
        std::fprintf(stderr, "faultsweep: %s sweep, %s, boot %u, %s died: %s\n", SweepKindName(kind),
                     scenario.name.c_str(), spec.boot, spec.fault.c_str(), report.c_str());
        if (died + jobs < selected.size()) spawn(died + jobs);
      } else {
        sweep.cleanBroken.push_back("a worker died after its last cell: " + report);
      }
    }
    std::fclose(w.results);
    std::fclose(w.errors);
  }
  alarm(0);
  sweep.cells = std::move(cells);
  sweep.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return sweep;
}

std::string MarkdownSection(const ScenarioSweep &sweep) {
  std::string out = "## " + sweep.scenario + "\n\nClean run:\n\n";
  size_t from = 0;
  while (from <= sweep.cleanSummary.size()) {
    const size_t nl = sweep.cleanSummary.find('\n', from);
    out += "    " + sweep.cleanSummary.substr(from, nl == std::string::npos ? std::string::npos : nl - from) + "\n";
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  out += "\n" + std::to_string(sweep.cells.size()) + " cells";
  if (sweep.cells.size() != sweep.cellsPossible) out += " of " + std::to_string(sweep.cellsPossible);
  if (!sweep.sampling.empty()) out += " (sampled: " + sweep.sampling + ")";
  out += ".\n\n| boot | " +
         std::string(sweep.kind == SweepKind::Foundation  ? "failing"
                     : sweep.kind == SweepKind::PowerLoss ? "power lost after"
                                                          : "device fault") +
         " | outcome |\n|---|---|---|\n";
  for (const Cell &c : sweep.cells) {
    std::string outcome = c.outcome;
    for (size_t i = 0; (i = outcome.find('|', i)) != std::string::npos; i += 2) outcome.replace(i, 1, "\\|");
    out += "| " + std::to_string(c.boot) + " | " + c.fault + " | " + outcome +
           (c.broken.empty() ? "" : " **BROKEN: " + Join(c.broken, "; ") + "**") + " |\n";
  }
  return out + "\n";
}

// Part files: one section per scenario and sweep, tab-separated lines
//   S  sweep  scenario  cells possible  sampling  shard  shards
//   C  a line of the clean run's summary
//   B  an invariant the clean run broke
//   R  index  boot  fault  outcome  broken...
std::string PartText(const ScenarioSweep &sweep) {
  std::string out = "S\t" + std::string(SweepKindName(sweep.kind)) + "\t" + sweep.scenario + "\t" +
                    std::to_string(sweep.cellsPossible) + "\t" + OneLine(sweep.sampling) + "\t" +
                    std::to_string(sweep.shard) + "\t" + std::to_string(sweep.shards) + "\n";
  size_t from = 0;
  while (from <= sweep.cleanSummary.size()) {
    const size_t nl = sweep.cleanSummary.find('\n', from);
    out += "C\t" + sweep.cleanSummary.substr(from, nl == std::string::npos ? std::string::npos : nl - from) + "\n";
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  for (const auto &b : sweep.cleanBroken) out += "B\t" + OneLine(b) + "\n";
  for (const Cell &c : sweep.cells) {
    out += "R\t" + std::to_string(c.index) + "\t" + std::to_string(c.boot) + "\t" + OneLine(c.fault) + "\t" +
           OneLine(c.outcome);
    for (const auto &b : c.broken) out += "\t" + OneLine(b);
    out += "\n";
  }
  return out;
}

bool ReadParts(const std::string &text, std::vector<ScenarioSweep> &out, std::string &error) {
  size_t from = 0, lineNumber = 0;
  while (from < text.size()) {
    const size_t nl = text.find('\n', from);
    const std::string line = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    from = nl == std::string::npos ? text.size() : nl + 1;
    ++lineNumber;
    if (line.empty()) continue;
    const std::vector<std::string> f = Fields(line);
    const std::string where = "line " + std::to_string(lineNumber);
    try {
      if (f[0] == "S" && f.size() == 7) {
        const auto kind = SweepKindByName(f[1]);
        if (!kind) {
          error = where + ": no sweep \"" + f[1] + "\"";
          return false;
        }
        ScenarioSweep s;
        s.kind = *kind;
        s.scenario = f[2];
        s.cellsPossible = static_cast<uint32_t>(std::stoul(f[3]));
        s.sampling = f[4];
        s.shard = static_cast<uint32_t>(std::stoul(f[5]));
        s.shards = static_cast<uint32_t>(std::stoul(f[6]));
        out.push_back(std::move(s));
        continue;
      }
      if (out.empty()) {
        error = where + ": a line before the first section";
        return false;
      }
      ScenarioSweep &s = out.back();
      if (f[0] == "C" && f.size() == 2) {
        s.cleanSummary += (s.cleanSummary.empty() ? "" : "\n") + f[1];
      } else if (f[0] == "B" && f.size() == 2) {
        s.cleanBroken.push_back(f[1]);
      } else if (f[0] == "R" && f.size() >= 5) {
        s.cells.push_back(
            Cell{std::stoul(f[1]), static_cast<uint32_t>(std::stoul(f[2])), f[3], f[4], {f.begin() + 5, f.end()}});
      } else {
        error = where + ": not a line of a part file";
        return false;
      }
    } catch (const std::exception &) {
      error = where + ": a number that does not read";
      return false;
    }
  }
  return true;
}

bool MergeShards(std::vector<ScenarioSweep> shards, ScenarioSweep &merged, std::string &error) {
  if (shards.empty()) {
    error = "no shards";
    return false;
  }
  const uint32_t n = shards[0].shards;
  std::vector<bool> seen(n + 1, false);
  merged = shards[0];
  merged.cells.clear();
  merged.shard = 1;
  merged.shards = 1;
  for (const ScenarioSweep &s : shards) {
    if (s.shards != n || s.shard == 0 || s.shard > n || seen[s.shard]) {
      error = s.scenario + ": shard " + std::to_string(s.shard) + " of " + std::to_string(s.shards) +
              " does not fit the others (" + std::to_string(n) + " shards)";
      return false;
    }
    seen[s.shard] = true;
    merged.cells.insert(merged.cells.end(), s.cells.begin(), s.cells.end());
  }
  for (uint32_t k = 1; k <= n; ++k)
    if (!seen[k]) {
      error = merged.scenario + ": shard " + std::to_string(k) + " of " + std::to_string(n) + " is missing";
      return false;
    }
  std::sort(merged.cells.begin(), merged.cells.end(), [](const Cell &a, const Cell &b) { return a.index < b.index; });
  // What the shards said about sampling, less their own number.
  const size_t at = merged.sampling.find("shard ");
  if (at != std::string::npos) merged.sampling.erase(at >= 2 ? at - 2 : at);
  return true;
}

std::string DocHead(SweepKind kind) {
  const std::string generated =
      "Generated by `scripts/fault-sweep` (every cell of every built-in scenario; `--write-docs docs` "
      "writes the three tables). The `faults` test runs a deterministic sample of it again "
      "and fails on a broken invariant and on any row whose outcome differs from this table: "
      "a change of behaviour comes with the regenerated table.\n\n";
  const std::string invariants =
      "Every run is also checked for: a sanitizer report (the cell that died is named with the report's first "
      "lines), a hang (watchdog on accesses and virtual time, and a host alarm), writes to free foundation memory or "
      "to temporary memory after migration, a malformed HOB list, MM7 naming anything but the live registry block "
      "(after migration the boot processor must hold the moved block; an application processor that MP services "
      "could not reach keeps zero, which the outcome notes; a boot that halts is not checked, nothing reads MM7 "
      "after a halt), stray bits in the CMOS error records and an out-of-service map (0x55/0x56) naming a channel "
      "that was in service, a DIMM record lost from CMOS, flash protection resetting twice in a row, and machine "
      "violations (MM7 without EMMS, writes to a locked MSR 0x110 and to the digest MSRs 0x111..0x114 after it). "
      "And for the promises of the firmware, whatever the fault: no boot loop (a recovery reset whose record left "
      "CMOS unchanged, so that the next boot would find the same record and reset again, or more recovery resets "
      "in a run than the board has failing channels); recovery that recovers (the boot after a recovery reset "
      "completes, or resets for a channel not recorded yet, with the channels recorded before it out of service, "
      "unless it is the cell's faulty boot; a halt is not settling); the flash lock at the end of PEI (once slot 1 "
      "has read MSR 0x110 and not asked for a cold reset, every processor holds it locked with its enable bit "
      "equal to protection wanted by OrvexSetup byte 0x107 and PCD 0x203 bit 0, and the digest MSRs were written "
      "before the lock); the TPM's state saved before the reset that needs it (with a reset pending or on S3/S4 "
      "resume and the TPM driver's ready PPI installed, slot 4 sends exactly one TPM_SaveState or TPM2_Shutdown, "
      "of type STATE on a resume and CLEAR for a reset, before the operating system's own commands); a recovery "
      "reset only after the failure's SEL entry when the IPMI transport is installed, and only after the PM1 "
      "status write (0x0800 to port 0x500), bit 14 of 0xFE001020 and POST code 0xEC, in that order; every return "
      "of slot 28 after its major code went to the core's checkpoint port 0x84; and CMOS from 0x0E up as the boot "
      "found it but for the error records 0x50..0x56 and bits 5:4 of 0x7D. The cell's own fault excuses, in its "
      "faulty boot only, what it takes away: a failing LocatePpi or an absent PPI the veto PCD, TPM and IPMI "
      "look-ups; GetBootMode the resume; GetHobList the TPM's device-interface HOB and the registry (slot 28 then "
      "has no port to trust); a TPM or BMC fault plan that device. A row that broke one is marked **BROKEN**; no "
      "regenerated table makes it pass.\n\n";
  const std::string ends =
      "Documented ends: the boot completes (with permanent memory, or without it when the memory-init core could "
      "not start and returned); the fatal error handler's reset; the memory-init core's halt after slot 28 returns; "
      "the registry check's halt; flash protection's cold reset; the halt in ResetSystem2 when the board ignored "
      "the reset the fatal error handler or flash protection asked for.\n\n";
  switch (kind) {
    case SweepKind::Foundation:
      return "# Foundation fault sweep\n\n" + generated +
             "Each row is one run of the scenario in which one foundation call fails (`Service #k`: the k-th call of "
             "that boot, counted from the foundation's start, with EFI_OUT_OF_RESOURCES for AllocatePool, "
             "AllocatePages and CreateHob, EFI_NOT_FOUND for LocatePpi and GetVariable, EFI_DEVICE_ERROR otherwise; "
             "`#k on`: that call and every later one), or one PPI the firmware locates is absent. The fault is set in "
             "the boot named; the boots before and after it run as usual, then, while the last boot has not settled "
             "(completed), up to two more boots than the board has failing channels, as normal boots with the last "
             "boot's firmware and no fault. Beyond the invariants below, the board must settle within one recovery "
             "reset per failing channel. The outcome says how each boot from that one on ended and what differed "
             "from the clean run (boots after it that ended as in the clean run are left out; `N boots` at the end "
             "counts every boot the run made). The sample: of each service's calls in each boot the first, the middle "
             "and the last; every "
             "absent PPI.\n\n" +
             ends + invariants;
    case SweepKind::PowerLoss:
      return "# Power-loss sweep\n\n" + generated +
             "Each row is one run of the scenario in which the power goes right after one write the board sees in "
             "the boot named (`write k`: the k-th port, MMIO or MSR write of that boot; a write to the CMOS data "
             "port is named by the CMOS index it goes to). The board keeps what survives a power loss (CMOS, the "
             "BMC's SEL, the DIMMs; not RAM, MSRs or the UART's state) and powers on again: the scenario's later "
             "boots run as usual, then, while the last boot has not settled (completed; a halt is not), up "
             "to two more boots than the board has failing channels, as normal boots with the last boot's firmware. "
             "Beyond the invariants below, the board must settle within one recovery reset per failing channel. "
             "The outcome says how each boot from the cut on ended and what differed from the clean run; `N boots` "
             "at the end counts every boot the run made. The sample: every write of the CMOS error records "
             "(0x50..0x56) and eight other writes of each boot.\n\n" +
             ends + invariants;
    case SweepKind::DeviceFaults:
      return "# Device-fault sweep\n\n" + generated +
             "Each row is one run of the scenario with one fault plan of a device model in the boot named: from "
             "power-on, or (for the faults that can set in while the board runs: a part that stops answering, a bit "
             "that sticks) `from write k`, right after the k-th write of that boot, for every write of the clean "
             "boot to that device. The plan lasts for that boot; the board's own plans are back for the boots after "
             "it, which run as in the power-loss sweep (the scenario's later boots, then more while the last has "
             "not settled). Beyond the invariants below, the board must settle within one recovery reset per "
             "failing channel. The sample: every plan from power-on, and two onsets (the first and the last) of each "
             "mid-boot plan in each boot.\n\n" +
             ends + invariants;
  }
  return "";
}

}  // namespace faultsweep
