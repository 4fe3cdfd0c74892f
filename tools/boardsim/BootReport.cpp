#include "BootReport.h"

#include <cstdio>
#include <sstream>

#include "Arch.h"
#include "HookCatalog.h"
#include "MemoryInitHooks.h"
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

BootReport RunSampleBoot(sim::Board &board, const sim::FirmwareSetup &setup, uint32_t number) {
  BootReport report;
  report.number = number;
  sim::FirmwareSession firmware(board, setup);
  report.outcome = sim::RunBoot(
      board,
      [&] {
        report.entryStatus = firmware.StartFirmware();
        firmware.InstallPermanentMemory();
        for (uint32_t slot = 0; slot < MEMORY_INIT_HOOK_COUNT; ++slot) {
          const HookSlotInfo &info = HookSlot(slot);
          HookCall call{slot, info.sampleArgs, std::nullopt};
          report.hooks.push_back(call);
          const uint32_t result = firmware.CallHook(slot, info.sampleArgs);
          if (info.hasResult) report.hooks.back().result = result;
        }
      },
      [&](const sim::BootOutcome &outcome) {
        if (firmware.started()) CollectState(firmware, report);
        CollectHardware(board, report);
        report.flashProtect = CollectFlashProtect(firmware, board);
        report.figures = CollectFigures(firmware, outcome);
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
    const char *name = KnownGuidName(&REGISTRY_SLOT_GUIDS[i]);
    out << "  slot " << (i < 10 ? " " : "") << i << "  " << Hex(*boot.registrySlots[i]) << "  " << (name ? name : "")
        << "\n";
  }

  BoardConfigText(out, boot.boardConfig);

  out << "\nMM7 per processor:\n";
  for (const auto &p : boot.mm7)
    out << "  cpu " << p.index << " (socket " << p.socket << ")  " << Hex(p.mm7, 16) << "\n";

  out << "\nHook slots called:\n";
  for (const auto &h : boot.hooks) {
    const HookSlotInfo &info = HookSlot(h.slot);
    char line[160];
    std::snprintf(line, sizeof line, "  %2u  %-26s (%#x, %#x, %#x, %#x, %#x, %#x)", h.slot, info.name, h.args[0],
                  h.args[1], h.args[2], h.args[3], h.args[4], h.args[5]);
    out << line << "  -> " << (h.result ? ResultText(*h.result) : std::string("no value"));
    if (!info.built) out << "  [not built yet]";
    out << "\n";
  }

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
  out << "\n";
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
                     {"args", h.args},
                     {"result", h.result ? nlohmann::json(*h.result) : nlohmann::json(nullptr)},
                     {"built", HookSlot(h.slot).built}});
  }
  j["hooks"] = hooks;
  j["screen"] = boot.screen;
  j["serial_screen"] = boot.serialScreen;
  j["serial_bytes"] = HexBytes(boot.serialBytes.data(), boot.serialBytes.size());
  j["uart"] = {
      {"divisor", boot.uartDivisor}, {"line_control", boot.uartLineControl}, {"fifo_enabled", boot.uartFifoEnabled}};
  j["cmos"] = HexBytes(boot.cmos.data(), boot.cmos.size());
  j.update(boot.flashProtect.json);
  j["figures"] = FiguresJson(boot.figures);
  j["tpm"] = TpmSectionJson(boot.tpm);
  return j;
}

}  // namespace boardsim
