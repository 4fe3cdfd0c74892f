#include "BootReport.h"

#include <cstdio>
#include <sstream>

#include "Arch.h"
#include "HookCatalog.h"
#include "MemoryInitHooks.h"
#include "PointerRegistry.h"
#include "CoreHost.h"
#include "FieldAccess.h"
#include "memcore/BootFlow.h"
#include "memerror/CmosRecords.h"
#include "memerror/LocationText.h"
#include "memcore/MemoryInitCore.h"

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
  report.boardConfig = CollectBoardConfig(firmware);
}

void CollectHardware(sim::Board &board, BootReport &report) {
  report.screen = board.vga().Screen();
  for (unsigned row = 0; row < 25; ++row)
    for (unsigned column = 0; column < 80; ++column) report.vgaCells[row * 80 + column] = board.vga().Cell(column, row);
  report.serialScreen = board.SerialScreen();
  report.serialBytes = board.uart().SentBytes();
  report.uartDivisor = board.uart().Divisor();
  report.uartLineControl = board.uart().Lcr();
  report.uartFifoEnabled = board.uart().FifoEnabled();
  report.cmos = board.rtc().Bytes();
  report.tpm = CollectTpmSection(board);
}

void CollectCoreHookCalls(BootReport &report) {
  memcore::HookCallRecord calls[memcore::HOOK_CALL_LOG_ENTRIES];
  const uint32_t made = memcore::MemCoreHookCalls(calls, memcore::HOOK_CALL_LOG_ENTRIES);
  for (uint32_t i = 0; i < made && i < memcore::HOOK_CALL_LOG_ENTRIES; ++i) {
    const auto &c = calls[i];
    const bool value = c.Returned != 0 && c.Slot < MEMORY_INIT_HOOK_COUNT && HookSlot(c.Slot).hasResult;
    report.hooks.push_back(
        {c.Slot, c.A1, c.A2, value ? std::optional<uint32_t>(c.Result) : std::nullopt, c.Returned != 0});
  }
}

void CollectChannels(BootReport &report) {
  memcore::CoreRecords records{};
  if (EFI_ERROR(memcore::MemCoreLocateRecords(&records))) return;
  for (uint32_t i = 0; i < 16; ++i)
    report.channelsTrained[i] = ReadField8(records.CoreHost, CoreHostChannelEnabledOffset(i / 8, i % 8)) != 0;
}

void CollectStatusCodes(const pei::PeiCoreInstance &pei, BootReport &report) {
  for (uint32_t i = 0; i < pei.StatusCodeCount && i < pei::MAX_STATUS_CODES; ++i) {
    const auto &r = pei.StatusCodes[i];
    report.statusCodes.push_back(
        {r.Type, r.Value, r.Instance, r.HasCallerId ? std::optional<EFI_GUID>(r.CallerId) : std::nullopt});
  }
}

// A SEL record as an operator's tool would decode it.
std::string DecodeSel(const std::array<uint8_t, 16> &r) {
  char text[160];
  const unsigned id = r[0] | r[1] << 8;
  if (r[10] == 0x0C) {
    const uint8_t location = r[15];
    const unsigned position = (location & 0x08) ? 16 + (location >> 4) : location >> 4;
    const unsigned dimm = location & 0x7;
    char where[48];
    if (dimm == 7) {
      std::snprintf(where, sizeof where, "socket %u channel %c", position / 8, 'A' + position);
    } else {
      std::snprintf(where, sizeof where, "socket %u channel %c DIMM %u", position / 8, 'A' + position, dimm);
    }
    std::snprintf(text, sizeof text, "record %u: memory, %s error%s at %s", id,
                  (r[13] & 0x0F) == 0 ? "correctable" : "uncorrectable", r[14] == 0xCC ? " (training)" : "", where);
  } else if (r[10] == 0x0E) {
    std::snprintf(text, sizeof text, "record %u: POST memory resize: channels taken out of service", id);
  } else {
    std::snprintf(text, sizeof text, "record %u: sensor type 0x%02x", id, r[10]);
  }
  return text;
}

// The CMOS error records in words.
std::string DecodeCmosRecords(const std::array<uint8_t, 128> &cmos) {
  if (cmos[CmosIndex::ERROR_RECORD_MARKER] != ERROR_RECORD_MARKER_VALID)
    return "no memory error records (0x50 is not 0xEC)";
  std::string text = "records valid; recorded:";
  bool any = false;
  for (uint8_t socket = 0; socket < MEMORY_SOCKETS; ++socket) {
    for (uint8_t channel = 0; channel < MEMORY_CHANNELS_PER_SOCKET; ++channel) {
      const unsigned field = BadDimmBitsField(cmos[BadDimmBitsIndex(socket, channel)], channel);
      if (field == 0) continue;
      char entry[32];
      std::snprintf(entry, sizeof entry, " P%u_Ch%c(%s)", socket, ChannelLetter(socket, channel),
                    field == 3   ? "channel"
                    : field == 1 ? "DIMM 0"
                                 : "DIMM 1");
      text += entry;
      any = true;
    }
  }
  if (!any) text += " nothing";
  char map[64];
  std::snprintf(map, sizeof map, "; out of service at the last failure: 0x%04x",
                cmos[CmosIndex::DISABLED_CHANNEL_MAP_HIGH] << 8 | cmos[CmosIndex::DISABLED_CHANNEL_MAP_LOW]);
  return text + map;
}

std::string ResultText(uint32_t result) {
  if (result == HOOK_NOT_HANDLED) return "11 (HOOK_NOT_HANDLED)";
  return std::to_string(result);
}

// An 80 x 25 screen in a frame, as a person would see it.
void Boxed(std::ostringstream &out, const std::string &title, const std::array<std::string, 25> &lines) {
  out << "+-- " << title << " " << std::string(80 - 4 - title.size(), '-') << "+\n";
  for (const auto &line : lines)
    out << "|" << line << std::string(line.size() < 80 ? 80 - line.size() : 0, ' ') << "|\n";
  out << "+" << std::string(80, '-') << "+\n";
}

std::string HexBytes(const uint8_t *bytes, size_t count) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(b, sizeof b, "%02x", bytes[i]);
    s += b;
  }
  return s;
}

// The CMOS bytes this board's firmware keeps records and settings in.
constexpr uint8_t CMOS_SHOWN[] = {0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x76, 0x77, 0x78, 0x7D};

}  // namespace

BootReport CollectBootReport(uint32_t number, sim::FirmwareSession &firmware, sim::Board &board,
                             const sim::BootOutcome &outcome) {
  BootReport report;
  report.number = number;
  report.outcome = outcome;
  report.entryStatus = firmware.moduleEntryStatus();
  if (firmware.started()) {
    CollectState(firmware, report);
    CollectCoreHookCalls(report);
    CollectChannels(report);
    CollectStatusCodes(firmware.pei(), report);
  }
  CollectHardware(board, report);
  if (const auto status = firmware.tpmDriverStatus()) report.tpm.driverEntry = EfiStatusText(*status);
  for (const auto &record : board.bmc().StoredSelRecords())
    if (record.storedAtNs >= outcome.startNs) report.sel.push_back(record.bytes);
  report.flashProtect = CollectFlashProtect(firmware, board);
  report.figures = CollectFigures(firmware, outcome);
  return report;
}

BootReport RunReportedBoot(sim::Board &board, const sim::FirmwareSetup &setup, uint32_t number) {
  sim::Scenario one;
  one.board = board.config();
  one.boots = {setup};
  BootReport report;
  sim::RunScenario(one, board,
                   [&](uint32_t, sim::FirmwareSession &firmware, sim::Board &b, const sim::BootOutcome &outcome) {
                     report = CollectBootReport(number, firmware, b, outcome);
                   });
  return report;
}

std::vector<BootReport> RunScenarioReports(const sim::Scenario &scenario) {
  sim::Board board(scenario.board);
  std::vector<BootReport> reports;
  sim::RunScenario(
      scenario, board,
      [&](uint32_t number, sim::FirmwareSession &firmware, sim::Board &b, const sim::BootOutcome &outcome) {
        reports.push_back(CollectBootReport(number, firmware, b, outcome));
      });
  return reports;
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
    const char *name = KnownGuidName(&REGISTRY_SLOT_GUIDS[i]);
    out << "  slot " << (i < 10 ? " " : "") << i << "  " << Hex(*boot.registrySlots[i]) << "  " << (name ? name : "")
        << "\n";
  }

  BoardConfigText(out, boot.boardConfig);

  out << "\nMM7 per processor:\n";
  for (const auto &p : boot.mm7)
    out << "  cpu " << p.index << " (socket " << p.socket << ")  " << Hex(p.mm7, 16) << "\n";

  out << "\nHook slots the memory-init core called:\n";
  for (const auto &h : boot.hooks) {
    char line[160];
    std::snprintf(line, sizeof line, "  %2u  %-26s (%#x, %#x)", h.slot, HookSlot(h.slot).name, h.a1, h.a2);
    out << line << "  -> "
        << (!h.returned ? std::string("did not return")
            : h.result  ? ResultText(*h.result)
                        : std::string("no value"))
        << "\n";
  }

  out << "\nMemory channels the core trained:";
  for (uint32_t i = 0; i < 16; ++i) {
    if (i % 8 == 0) out << (i == 0 ? " socket 0 " : "; socket 1 ");
    out << (boot.channelsTrained[i] ? static_cast<char>('A' + i) : '-');
  }
  out << "\n";

  out << "\nStatus codes reported (" << boot.statusCodes.size() << "):\n";
  for (const auto &c : boot.statusCodes) {
    char line[128];
    std::snprintf(line, sizeof line, "  type 0x%08x value 0x%08x instance %u", c.type, c.value, c.instance);
    out << line << (c.callerId ? "  caller " + GuidText(*c.callerId) : std::string()) << "\n";
  }
  out << "\nBMC SEL records stored during this boot (" << boot.sel.size() << "):\n";
  for (const auto &r : boot.sel) out << "  " << HexBytes(r.data(), r.size()) << "  " << DecodeSel(r) << "\n";
  out << "\n";
  Boxed(out, "VGA screen", boot.screen);
  Boxed(out, "serial terminal", boot.serialScreen);
  char uart[128];
  std::snprintf(uart, sizeof uart, "UART: divisor %u (%u baud), line control 0x%02x, FIFOs %s; %zu bytes sent\n",
                boot.uartDivisor, boot.uartDivisor ? 115200u / boot.uartDivisor : 0u, boot.uartLineControl,
                boot.uartFifoEnabled ? "on" : "off", boot.serialBytes.size());
  out << uart;
  out << "CMOS:";
  for (uint8_t index : CMOS_SHOWN) {
    char b[16];
    std::snprintf(b, sizeof b, " %02x=%02x", index, boot.cmos[index]);
    out << b;
  }
  out << "\nCMOS memory error records: " << DecodeCmosRecords(boot.cmos) << "\n";
  out << boot.flashProtect.text;
  FiguresText(out, boot.figures);
  out << TpmSectionText(boot.tpm);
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
  j["board_config"] = BoardConfigJson(boot.boardConfig);
  nlohmann::json hooks = nlohmann::json::array();
  for (const auto &h : boot.hooks) {
    hooks.push_back({{"slot", h.slot},
                     {"name", HookSlot(h.slot).name},
                     {"args", {h.a1, h.a2}},
                     {"result", h.result ? nlohmann::json(*h.result) : nlohmann::json(nullptr)},
                     {"returned", h.returned}});
  }
  j["hooks"] = hooks;
  j["screen"] = boot.screen;
  j["serial_screen"] = boot.serialScreen;
  j["serial_bytes"] = HexBytes(boot.serialBytes.data(), boot.serialBytes.size());
  j["uart"] = {
      {"divisor", boot.uartDivisor}, {"line_control", boot.uartLineControl}, {"fifo_enabled", boot.uartFifoEnabled}};
  j["cmos"] = HexBytes(boot.cmos.data(), boot.cmos.size());
  j["cmos_records"] = DecodeCmosRecords(boot.cmos);
  nlohmann::json codes = nlohmann::json::array();
  for (const auto &c : boot.statusCodes)
    codes.push_back({{"type", c.type},
                     {"value", c.value},
                     {"instance", c.instance},
                     {"caller_id", c.callerId ? nlohmann::json(GuidText(*c.callerId)) : nlohmann::json(nullptr)}});
  j["status_codes"] = codes;
  j["channels_trained"] = boot.channelsTrained;
  nlohmann::json sel = nlohmann::json::array();
  for (const auto &r : boot.sel) sel.push_back({{"hex", HexBytes(r.data(), r.size())}, {"decoded", DecodeSel(r)}});
  j["sel"] = sel;
  j["reset"] = boot.outcome.end == sim::BootEnd::ColdReset || boot.outcome.end == sim::BootEnd::WarmReset
                   ? nlohmann::json(sim::BootEndName(boot.outcome.end))
                   : nlohmann::json(nullptr);
  j.update(boot.flashProtect.json);
  j["figures"] = FiguresJson(boot.figures);
  j["tpm"] = TpmSectionJson(boot.tpm);
  return j;
}

std::string ScenarioText(const sim::Scenario &scenario, const std::vector<BootReport> &boots) {
  std::ostringstream out;
  out << "Scenario " << scenario.name;
  if (!scenario.description.empty()) out << ": " << scenario.description;
  out << "\n";
  for (const auto &boot : boots) {
    const double ms = static_cast<double>(boot.outcome.endNs - boot.outcome.startNs) / 1e6;
    char line[64];
    std::snprintf(line, sizeof line, "  boot %u: %-11s %9.3f ms", boot.number, sim::BootEndName(boot.outcome.end), ms);
    out << line << (boot.sel.empty() ? "" : ", " + std::to_string(boot.sel.size()) + " SEL record(s)") << "\n";
  }
  for (const auto &boot : boots) out << "\n" << TextReport(boot);
  return out.str();
}

nlohmann::json ScenarioJson(const sim::Scenario &scenario, const std::vector<BootReport> &boots) {
  nlohmann::json out;
  out["scenario"] = {{"name", scenario.name}, {"description", scenario.description}};
  out["boots"] = nlohmann::json::array();
  for (const auto &boot : boots) out["boots"].push_back(JsonReport(boot));
  return out;
}

}  // namespace boardsim
