#include "faultsweep/FaultSweep.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <map>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include "Arch.h"
#include "MemoryInitHooks.h"
#include "PointerRegistry.h"
#include "boardsim/HookCatalog.h"
#include "memcore/BootFlow.h"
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
  std::array<uint8_t, 7> cmosRecords{};
  uint32_t sel = 0;
  uint32_t statusCodes = 0;
  std::string screen;  // the screen's non-empty lines, joined
  std::array<uint32_t, SERVICE_COUNT> calls{};
  std::vector<EFI_GUID> located;
  std::vector<std::string> broken;
  std::vector<std::string> notes;  // degraded but sound: shown in the outcome
  uint64_t ns = 0;
};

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
// not happen (the reset port always resets this board). Which one halted is told
// by the hook that was running.
std::string ClassifyEnd(const sim::BootOutcome &outcome, const std::vector<memcore::HookCallRecord> &calls,
                        bool memoryInstalled) {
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
    case sim::BootEnd::DeadLoop:
      if (!inSlot && last == HookSlot::FatalMemoryError) return "halt by the memory-init core after slot 28";
      if (inSlot && last == HookSlot::FatalMemoryError) return "UNCLASSIFIED halt in the fatal error handler";
      return std::string("halt by the registry check") + (inSlot ? " in slot " + std::to_string(last) : "");
    default:
      return std::string("UNCLASSIFIED ") + sim::BootEndName(outcome.end);
  }
}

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
// board fails (a failure with no DIMM given names the whole channel) and the high
// byte of the out-of-service map is zero.
void CheckCmos(const sim::Scenario &scenario, const std::array<uint8_t, 128> &cmos, std::vector<std::string> &broken) {
  if (cmos[CmosIndex::ERROR_RECORD_MARKER] != ERROR_RECORD_MARKER_VALID) return;
  std::array<uint8_t, 4> allowed{};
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
  if (cmos[CmosIndex::DISABLED_CHANNEL_MAP_HIGH] != 0)
    broken.push_back("CMOS 0x56 is " + Hex(cmos[CmosIndex::DISABLED_CHANNEL_MAP_HIGH]) + ", not 0");
}

BootFacts Observe(const sim::Scenario &scenario, sim::FirmwareSession &firmware, sim::Board &board,
                  const sim::BootOutcome &outcome) {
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
  f.end = ClassifyEnd(outcome, calls, pei.MemoryInstalled);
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
  for (const std::string &line : board.vga().Screen()) {
    const auto lastChar = line.find_last_not_of(' ');
    if (lastChar == std::string::npos) continue;
    f.screen += (f.screen.empty() ? "" : " / ") + line.substr(line.find_first_not_of(' '), std::string::npos);
  }
  while (!f.screen.empty() && f.screen.back() == ' ') f.screen.pop_back();

  CheckHobList(pei, f.broken);
  CheckUnownedMemory(pei, f.broken);
  CheckMm7(firmware, outcome, f.broken, f.notes);
  CheckCmos(scenario, cmos, f.broken);
  for (const std::string &v : board.machine().Violations()) f.broken.push_back("machine: " + v);
  return f;
}

// A run's boots, each observed, under a bound that a looping boot cannot pass.
std::vector<BootFacts> Run(const sim::Scenario &scenario, uint64_t accessBound, uint64_t timeBoundNs) {
  sim::Board board(scenario.board);
  board.machine().SetWatchdog(accessBound, timeBoundNs == 0 ? 0 : board.machine().clock().NowNs() + timeBoundNs);
  std::vector<BootFacts> facts;
  sim::RunScenario(scenario, board,
                   [&](uint32_t, sim::FirmwareSession &firmware, sim::Board &b, const sim::BootOutcome &outcome) {
                     facts.push_back(Observe(scenario, firmware, b, outcome));
                   });
  return facts;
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

struct Plan {
  uint32_t boot;
  std::string fault;
  sim::Scenario scenario;
};

}  // namespace

ScenarioSweep SweepScenario(const sim::Scenario &scenario, const SweepOptions &options) {
  const auto started = std::chrono::steady_clock::now();
  ScenarioSweep sweep;
  sweep.scenario = scenario.name;
  const std::vector<BootFacts> clean = Run(scenario, 0, 0);
  // Bounds: far above what any documented end needs, far below a hang. Ten times
  // the clean run's virtual time plus ten seconds per boot (the longest time-outs
  // are two seconds), and fifty million accesses.
  const uint64_t accessBound = 50'000'000;
  uint64_t cleanNs = 0;
  for (const BootFacts &f : clean) cleanNs += f.ns;
  const uint64_t timeBound = cleanNs * 10 + 10'000'000'000ull * scenario.boots.size();

  std::vector<std::string> summary;
  for (uint32_t b = 0; b < clean.size(); ++b) {
    std::vector<std::string> counts;
    for (uint32_t s = 0; s < SERVICE_COUNT; ++s)
      if (clean[b].calls[s] != 0)
        counts.push_back(std::string(pei::ServiceName(static_cast<Service>(s))) + " " +
                         std::to_string(clean[b].calls[s]));
    summary.push_back("boot " + std::to_string(b + 1) + ": " + clean[b].end + "; calls: " + Join(counts) +
                      "; PPIs located: " + std::to_string(clean[b].located.size()));
    for (const auto &x : clean[b].broken) sweep.cleanBroken.push_back("boot " + std::to_string(b + 1) + ": " + x);
  }
  sweep.cleanSummary = Join(summary, "\n");

  // Calls of one (boot, service, once or onward) are sampled down to at most
  // `perService`: the first, the last, and an even spread between, so that the set
  // is the same on every run. Absent PPIs are always all run.
  auto sampled = [&](uint32_t k, uint32_t n) {
    const uint32_t g = options.perService;
    if (g == 0 || n <= g) return true;
    if (g == 1) return k == 1;
    for (uint32_t i = 0; i < g; ++i)
      if (k == 1 + static_cast<uint32_t>((static_cast<uint64_t>(i) * (n - 1) + (g - 1) / 2) / (g - 1))) return true;
    return false;
  };
  std::vector<Plan> plans;
  for (uint32_t b = 0; b < clean.size() && b < scenario.boots.size(); ++b) {
    for (uint32_t s = 0; s < SERVICE_COUNT; ++s) {
      const auto service = static_cast<Service>(s);
      const uint32_t n = clean[b].calls[s];
      for (uint32_t k = 1; k <= n; ++k) {
        for (const bool onward : {false, true}) {
          if (onward && !IsAllocation(service)) continue;
          ++sweep.cellsPossible;
          if (!sampled(k, n)) continue;
          Plan p{b + 1, std::string(pei::ServiceName(service)) + " #" + std::to_string(k) + (onward ? " on" : ""),
                 scenario};
          p.scenario.boots[b].faults.push_back({service, k - 1, onward ? 0u : 1u, FailureStatus(service)});
          plans.push_back(std::move(p));
        }
      }
    }
    for (const EFI_GUID &g : clean[b].located) {
      ++sweep.cellsPossible;
      Plan p{b + 1, "absent " + GuidName(g), scenario};
      p.scenario.boots[b].absentPpis.push_back(g);
      plans.push_back(std::move(p));
    }
  }
  if (plans.size() < sweep.cellsPossible)
    sweep.sampling = "at most " + std::to_string(options.perService) +
                     " calls of each service in each boot: the first, the last and an even spread between";

  // Workers take every jobs-th cell; each writes its cells to a file of its own, read
  // back in order once all have ended.
  const uint32_t jobs = std::max<uint32_t>(1, std::min<uint32_t>(options.jobs, plans.size()));
  std::vector<Cell> cells(plans.size());
  auto runCell = [&](size_t i) {
    Plan &p = plans[i];
    alarm(options.hostSecondsPerCell);
    std::snprintf(options.currentCell, options.currentCellSize, "%s, boot %u, %s", scenario.name.c_str(), p.boot,
                  p.fault.c_str());
    const std::vector<BootFacts> run = Run(p.scenario, accessBound, timeBound);
    Cell &cell = cells[i];
    cell.boot = p.boot;
    cell.fault = p.fault;
    cell.outcome = Outcome(clean, run, p.boot);
    for (uint32_t b = 0; b < run.size(); ++b)
      for (const auto &x : run[b].broken) cell.broken.push_back("boot " + std::to_string(b + 1) + ": " + x);
  };
  if (jobs == 1) {
    for (size_t i = 0; i < plans.size(); ++i) runCell(i);
  } else {
    std::vector<std::FILE *> files;
    std::vector<pid_t> workers;
    for (uint32_t w = 0; w < jobs; ++w) {
      std::FILE *file = std::tmpfile();
      std::fflush(nullptr);
      const pid_t pid = fork();
      if (pid == 0) {
        for (size_t i = w; i < plans.size(); i += jobs) {
          runCell(i);
          std::string line = std::to_string(i) + "\t" + cells[i].outcome;
          for (const auto &x : cells[i].broken) line += "\t" + x;
          std::fprintf(file, "%s\n", line.c_str());
        }
        std::fflush(file);
        _exit(0);
      }
      files.push_back(file);
      workers.push_back(pid);
    }
    for (uint32_t w = 0; w < jobs; ++w) {
      int status = 0;
      waitpid(workers[w], &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        sweep.cleanBroken.push_back("worker " + std::to_string(w) + " did not finish (exit status " +
                                    std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
                                    "): a sanitizer report or a hang, see above");
      std::rewind(files[w]);
      char *buffer = nullptr;
      size_t room = 0;
      while (getline(&buffer, &room, files[w]) > 0) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        std::vector<std::string> fields;
        for (size_t at = 0;;) {
          const size_t tab = line.find('\t', at);
          fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
          if (tab == std::string::npos) break;
          at = tab + 1;
        }
        const size_t i = std::stoul(fields[0]);
        if (i >= plans.size() || fields.size() < 2) continue;
        cells[i].boot = plans[i].boot;
        cells[i].fault = plans[i].fault;
        cells[i].outcome = fields[1];
        cells[i].broken.assign(fields.begin() + 2, fields.end());
      }
      std::free(buffer);
      std::fclose(files[w]);
    }
  }
  alarm(0);
  sweep.cells = std::move(cells);
  sweep.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return sweep;
}

std::string MarkdownSection(const ScenarioSweep &sweep) {
  std::string out = "## " + sweep.scenario + "\n\nClean run:\n\n";
  for (const auto &line : std::vector<std::string>{sweep.cleanSummary}) out += "    " + line + "\n";
  size_t pos = 0;
  while ((pos = out.find('\n', pos + 1)) != std::string::npos && pos + 1 < out.size())
    if (out.compare(pos + 1, 4, "boot") == 0) out.insert(pos + 1, "    ");
  out += "\n" + std::to_string(sweep.cells.size()) + " cells";
  if (!sweep.sampling.empty()) out += " (sampled: " + sweep.sampling + ")";
  out += ".\n\n| boot | failing | outcome |\n|---|---|---|\n";
  for (const Cell &c : sweep.cells) {
    std::string outcome = c.outcome;
    for (size_t i = 0; (i = outcome.find('|', i)) != std::string::npos; i += 2) outcome.replace(i, 1, "\\|");
    out += "| " + std::to_string(c.boot) + " | " + c.fault + " | " + outcome +
           (c.broken.empty() ? "" : " **BROKEN: " + Join(c.broken, "; ") + "**") + " |\n";
  }
  return out + "\n";
}

}  // namespace faultsweep
