#include "BootReport.h"

#include <cstdio>
#include <sstream>

#include "Arch.h"
#include "HookCatalog.h"
#include "PointerRegistry.h"

namespace boardsim {
namespace {

std::string GuidText(const EFI_GUID &g) {
  char text[GUID_STRING_LENGTH + 1];
  FormatGuid(g, text);
  return text;
}

std::string Hex(uint64_t v, int digits = 8) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%0*llx", digits, static_cast<unsigned long long>(v));
  return buf;
}

// What the firmware left behind, read after the hooks ran.
void CollectState(sim::FirmwareSession &firmware, BootReport &report) {
  for (const EFI_GUID *g : firmware.InstalledPpiGuids()) {
    report.ppis.push_back(GuidText(*g));
    const char *name = KnownGuidName(g);
    report.ppiNames.push_back(name ? name : "");
  }
  if (EFI_HOB_GUID_TYPE *hob = firmware.FindHob(POINTER_REGISTRY_HOB_GUID)) {
    report.registryHobLength = hob->Header.HobLength;
    report.registryAddress = Arch::PointerToAddress(GuidHobData(hob));
    const auto *block = static_cast<const RegistryBlock *>(GuidHobData(hob));
    for (uint32_t i = 0; i < REGISTRY_SLOT_COUNT; ++i)
      if (block->Slot[i] != 0) report.registrySlots[i] = static_cast<uint32_t>(block->Slot[i]);
  }
  for (const auto &cpu : firmware.board().machine().Processors())
    report.mm7.push_back({cpu.index, cpu.socket, cpu.mm7});
}

}  // namespace

BootReport RunSampleBoot(sim::Board &board, const sim::FirmwareSetup &setup, uint32_t number) {
  BootReport report;
  report.number = number;
  sim::FirmwareSession firmware(board, setup);
  report.outcome = sim::RunBoot(board, [&] {
    report.entryStatus = firmware.StartFirmware();
    firmware.InstallPermanentMemory();
    for (uint32_t slot = 0; slot < MEMORY_INIT_HOOK_COUNT; ++slot) {
      const HookSlotInfo &info = HookSlot(slot);
      HookCall call{slot, info.sampleArgs, std::nullopt};
      report.hooks.push_back(call);
      const uint32_t result = firmware.CallHook(slot, info.sampleArgs);
      if (info.hasResult) report.hooks.back().result = result;
    }
    CollectState(firmware, report);
  });
  return report;
}

std::string TextReport(const BootReport &boot) {
  std::ostringstream out;
  const double ms = static_cast<double>(boot.outcome.endNs - boot.outcome.startNs) / 1e6;
  out << "=== Boot " << boot.number << ": " << sim::BootEndName(boot.outcome.end);
  if (!boot.outcome.detail.empty()) out << " (" << boot.outcome.detail << ")";
  char timing[64];
  std::snprintf(timing, sizeof timing, ", %.3f ms of board time", ms);
  out << timing << " ===\n";
  const char *status = EfiStatusName(boot.entryStatus);
  out << "Module entry returned " << (status ? status : Hex(boot.entryStatus)) << "\n\n";

  out << "PPIs installed (" << boot.ppis.size() << "):\n";
  for (size_t i = 0; i < boot.ppis.size(); ++i) out << "  " << boot.ppis[i] << "  " << boot.ppiNames[i] << "\n";

  out << "\nPointer registry: HOB of " << boot.registryHobLength << " bytes, block at " << Hex(boot.registryAddress)
      << "\n";
  for (uint32_t i = 0; i < boot.registrySlots.size(); ++i) {
    if (!boot.registrySlots[i]) continue;
    out << "  slot " << (i < 10 ? " " : "") << i << "  " << Hex(*boot.registrySlots[i]) << "\n";
  }

  out << "\nMM7 per processor:\n";
  for (const auto &p : boot.mm7)
    out << "  cpu " << p.index << " (socket " << p.socket << ")  " << Hex(p.mm7, 16) << "\n";

  out << "\nHook slots called:\n";
  for (const auto &h : boot.hooks) {
    const HookSlotInfo &info = HookSlot(h.slot);
    char line[160];
    std::snprintf(line, sizeof line, "  %2u  %-26s (%x, %x, %x, %x, %x, %x)", h.slot, info.name, h.args[0], h.args[1],
                  h.args[2], h.args[3], h.args[4], h.args[5]);
    out << line << "  -> " << (h.result ? std::to_string(*h.result) : std::string("no value"));
    if (!info.built) out << "  [not built yet]";
    out << "\n";
  }
  return out.str();
}

nlohmann::json JsonReport(const BootReport &boot) {
  nlohmann::json j;
  j["boot"] = boot.number;
  j["end"] = sim::BootEndName(boot.outcome.end);
  j["end_detail"] = boot.outcome.detail;
  j["duration_ns"] = boot.outcome.endNs - boot.outcome.startNs;
  j["entry_status"] = boot.entryStatus;
  j["ppis"] = boot.ppis;
  nlohmann::json slots = nlohmann::json::array();
  for (const auto &s : boot.registrySlots) slots.push_back(s ? nlohmann::json(*s) : nlohmann::json(nullptr));
  j["registry"] = {{"hob_length", boot.registryHobLength}, {"address", boot.registryAddress}, {"slots", slots}};
  nlohmann::json mm7 = nlohmann::json::array();
  for (const auto &p : boot.mm7) mm7.push_back(p.mm7);
  j["mm7"] = mm7;
  nlohmann::json hooks = nlohmann::json::array();
  for (const auto &h : boot.hooks) {
    hooks.push_back({{"slot", h.slot},
                     {"args", h.args},
                     {"result", h.result ? nlohmann::json(*h.result) : nlohmann::json(nullptr)},
                     {"built", HookSlot(h.slot).built}});
  }
  j["hooks"] = hooks;
  return j;
}

}  // namespace boardsim
