// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "BootReport.h"
#include "memcore/CoreRecordLayout.h"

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
#include "memcore/MemoryTraining.h"
#include "pei/BoardPcdDatabase.h"

namespace boardsim {
namespace {

// Gathers what one simulated boot left behind into a BootReport and renders that as text or JSON.
// RunScenarioReports and RunReportedBoot pass a callback to sim::RunScenario, and the callback
// calls CollectBootReport while it holds references to the firmware session and the board. The
// Collect functions copy firmware memory, logs and device state into the report, so the rendering
// functions work from the report alone. ParseSections fills the SectionSet that chooses the
// optional parts of the text, while the JSON form takes no such choice.
std::string GuidText(const EFI_GUID &g) {
  char text[GUID_STRING_LENGTH + 1];
  FormatGuid(g, text);
  return text;
}

// The digit count is a minimum width, not a limit: 0x50 gives 0x00000050, and a value that needs
// more than eight digits is printed whole.
std::string Hex(uint64_t v, int digits = 8) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%0*llx", digits, static_cast<unsigned long long>(v));
  return buf;
}

// What the firmware left behind, read after the hooks ran.
void CollectState(sim::FirmwareSession &firmware, BootReport &report) {
  for (const EFI_GUID *g : firmware.InstalledPpiGuids()) {
    report.ppis.push_back(GuidText(*g));
    // An unknown GUID still adds an empty name, because ppis and ppiNames are parallel lists that
    // TextReport reads with one index.
    const char *name = KnownGuidName(g);
    report.ppiNames.push_back(name ? name : "");
  }
  // Without a registry HOB the length, address and slots keep the values they had in the fresh
  // report.
  if (EFI_HOB_GUID_TYPE *hob = firmware.FindHob(POINTER_REGISTRY_HOB_GUID)) {
    report.registryHobLength = hob->Header.HobLength;
    report.registryAddress = Arch::PointerToAddress(GuidHobData(hob));
    const auto *block = static_cast<const RegistryBlock *>(GuidHobData(hob));
    // A zero slot stays an empty optional, which TextReport leaves out and JsonReport writes as
    // null. A filled slot is stored as its low 32 bits.
    for (uint32_t i = 0; i < REGISTRY_SLOT_COUNT; ++i)
      if (block->Slot[i] != 0) report.registrySlots[i] = static_cast<uint32_t>(block->Slot[i]);
  }
  for (const auto &cpu : firmware.board().machine().Processors())
    report.mm7.push_back({cpu.index, cpu.socket, cpu.mm7});
  report.boardConfig = CollectBoardConfig(firmware);
}

void CollectHardware(sim::Board &board, BootReport &report) {
  report.screen = board.vga().Screen();
  // The cells are stored row by row, although Cell takes the column first: row 2, column 5 lands
  // at 2 * 80 + 5 = 165.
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
  // The loop is bounded by the buffer as well as by the returned count, so a count larger than the
  // log cannot lead to a read past the end of calls.
  for (uint32_t i = 0; i < made && i < memcore::HOOK_CALL_LOG_ENTRIES; ++i) {
    const auto &c = calls[i];
    // A result counts only if the hook came back and its catalog entry says it yields one. The
    // range check has to stand before HookSlot, since the slot number comes from the log and is
    // used there as an index. In the other cases the result is an empty optional, which the
    // reports show as no value or null.
    const bool value = c.Returned != 0 && c.Slot < MEMORY_INIT_HOOK_COUNT && HookSlot(c.Slot).hasResult;
    report.hooks.push_back(
        {c.Slot, c.A1, c.A2, value ? std::optional<uint32_t>(c.Result) : std::nullopt, c.Returned != 0});
  }
}

void CollectChannels(BootReport &report) {
  memcore::CoreRecords records{};
  // If the core's records cannot be located, both channel arrays stay as the fresh report had
  // them, and the rest of the report is still collected.
  if (EFI_ERROR(memcore::MemCoreLocateRecords(&records))) return;
  const uint16_t trained = memcore::MemCoreTrainedChannels(records);
  // One index covers both sockets, eight channels each: i = 9 reads the enable byte of socket 1,
  // channel 1, and bit 9 of the trained map.
  for (uint32_t i = 0; i < 16; ++i) {
    report.channelsEnabled[i] = ReadField8(records.CoreHost, core_records::CoreHost::ChannelEnabled(i / 8, i % 8)) != 0;
    report.channelsTrained[i] = (trained >> i & 1u) != 0;
  }
}

void CollectStatusCodes(const pei::PeiCoreInstance &pei, BootReport &report) {
  // The count is checked against the array's capacity too, so a count that ran past
  // MAX_STATUS_CODES reads no entry beyond the array. The PCD loop below is bounded in the same
  // way.
  for (uint32_t i = 0; i < pei.StatusCodeCount && i < pei::MAX_STATUS_CODES; ++i) {
    const auto &r = pei.StatusCodes[i];
    report.statusCodes.push_back(
        {r.Type, r.Value, r.Instance, r.HasCallerId ? std::optional<EFI_GUID>(r.CallerId) : std::nullopt});
  }
  for (uint32_t i = 0; i < pei.PcdSetCount && i < pei::MAX_PCD_SETS; ++i) {
    const auto &r = pei.PcdSets[i];
    report.pcdsSet.push_back(
        {r.HasTokenSpace ? std::optional<EFI_GUID>(r.TokenSpace) : std::nullopt, r.Token, r.Size, r.Value, r.Status});
  }
  report.resetSystemCalls = pei.ResetCount;
  report.lastResetType = pei.LastResetType;
}

// Times from the boot's start; a span the boot ended inside ends with the boot.
void CollectTimeline(sim::FirmwareSession &firmware, const sim::BootOutcome &outcome, BootReport &report) {
  const auto since = [&](uint64_t ns) {
    // Clamping comes before the subtraction because the times are unsigned, and a time before the
    // start would wrap to a huge number. With a boot from 100 to 500, a time of 620 becomes 400
    // and a time of 40 becomes 0.
    const uint64_t clamped = ns < outcome.startNs ? outcome.startNs : ns > outcome.endNs ? outcome.endNs : ns;
    return clamped - outcome.startNs;
  };
  for (const auto &span : firmware.codeSpans()) {
    // The entry point has no slot number, so its marker value becomes an empty optional.
    // TimelineJson relies on this to pick the name without looking the marker up in the hook
    // catalog.
    report.timeline.code.push_back(
        {span.slot == sim::CodeSpan::ENTRY_POINT ? std::nullopt : std::optional<uint32_t>(span.slot),
         since(span.startNs), since(span.endNs), span.depth, span.returned});
  }
  for (const auto &wait : firmware.board().machine().WaitSpans())
    report.timeline.waits.push_back({wait.device, since(wait.startNs), since(wait.endNs)});
}

// A SEL record as an operator's tool would decode it.
std::string DecodeSel(const std::array<uint8_t, 16> &r) {
  char text[160];
  // The record number is stored low byte first: bytes 0x34, 0x12 give 0x1234, printed as 4660.
  const unsigned id = r[0] | r[1] << 8;
  if (r[10] == 0x0C) {
    const uint8_t location = r[15];
    // The high four bits hold the position and bit 3 adds 16 to it, while the low three bits hold
    // the DIMM. Location 0x90 is position 9, DIMM 0, printed as socket 1 channel J DIMM 0.
    // Location 0x2A has bit 3 set, so it is position 18, DIMM 2, printed as socket 2 channel S
    // DIMM 2. Letters run on across sockets and do not start again at A.
    const unsigned position = (location & 0x08) ? 16 + (location >> 4) : location >> 4;
    const unsigned dimm = location & 0x7;
    char where[48];
    // The value 7 stands for the channel as a whole, so no DIMM number is printed: 0x97 reads as
    // socket 1 channel J.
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
  // The marker decides whether the other record bytes mean anything, so it is tested before they
  // are decoded.
  if (cmos[CmosIndex::ERROR_RECORD_MARKER] != ERROR_RECORD_MARKER_VALID)
    return "no memory error records (0x50 is not 0xEC)";
  std::string text = "records valid; recorded:";
  bool any = false;
  for (uint8_t socket = 0; socket < MEMORY_SOCKETS; ++socket) {
    for (uint8_t channel = 0; channel < MEMORY_CHANNELS_PER_SOCKET; ++channel) {
      // Each channel's field is a pair of flags in a CMOS byte: 1 names DIMM 0, 2 names DIMM 1,
      // and 3, both together, is reported as the channel. Zero means nothing was recorded and adds
      // no text.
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
  // The map is kept in two CMOS bytes. A high byte of 0x02 and a low byte of 0x01 print as 0x0201.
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
  // The dashes fill up whatever the title leaves, so the top edge is as wide as the rest, 82
  // characters. For a title of 10 characters that is 4 + 10 + 1 + 66 + 1. The title must not
  // exceed 76 characters, or the unsigned subtraction would wrap.
  out << "+-- " << title << " " << std::string(80 - 4 - title.size(), '-') << "+\n";
  for (const auto &line : lines)
    out << "|" << line << std::string(line.size() < 80 ? 80 - line.size() : 0, ' ') << "|\n";
  out << "+" << std::string(80, '-') << "+\n";
}

// The CMOS bytes this board's firmware keeps records and settings in.
constexpr uint8_t CMOS_SHOWN[] = {0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x76, 0x77, 0x78, 0x7D};

}  // namespace

// Two lowercase digits per byte without separators, so 0x0A, 0xFF gives 0aff. A count of zero
// returns an empty string without touching the pointer.
std::string HexBytes(const uint8_t *bytes, size_t count) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(b, sizeof b, "%02x", bytes[i]);
    s += b;
  }
  return s;
}

BootReport CollectBootReport(uint32_t number, sim::FirmwareSession &firmware, sim::Board &board,
                             const sim::BootOutcome &outcome) {
  BootReport report;
  report.number = number;
  report.outcome = outcome;
  report.entryStatus = firmware.moduleEntryStatus();
  // The session's HOB list, core records and logs are read only if the firmware started. Otherwise
  // those parts of the report stay at their defaults, while the hardware below is read in either
  // case.
  if (firmware.started()) {
    CollectState(firmware, report);
    CollectCoreHookCalls(report);
    CollectChannels(report);
    CollectStatusCodes(firmware.pei(), report);
    CollectTimeline(firmware, outcome, report);
  }
  CollectHardware(board, report);
  // The device's name for the wait rows: the ME's PCI function.
  for (const auto &wait : report.timeline.waits) {
    // This depends on CollectTimeline having filled the waits, whose times are already relative to
    // the boot's start. The first ME wait sets firstNs and each one moves lastNs to its own end,
    // so the two enclose the whole polling period.
    if (wait.device != "ME") continue;
    if (report.me.polls++ == 0) report.me.firstNs = wait.startNs;
    report.me.lastNs = wait.endNs;
  }
  report.me.readyAtEnd = board.me().Ready();
  // This has to follow CollectHardware, which assigns the whole tpm section and would wipe the
  // driver's status.
  if (const auto status = firmware.tpmDriverStatus()) report.tpm.driverEntry = EfiStatusText(*status);
  // The BMC keeps its records across resets, so the storage time picks out those of this boot.
  // Without the test, the second boot of a cycle would list the first boot's errors again.
  for (const auto &record : board.bmc().StoredSelRecords())
    if (record.storedAtNs >= outcome.startNs) report.sel.push_back(record.bytes);
  report.flashProtect = CollectFlashProtect(firmware, board);
  report.figures = CollectFigures(firmware, outcome);
  return report;
}

// Wraps a single setup in a one-boot scenario and runs it on the caller's board, which keeps its
// state from earlier boots. The scenario's own count is ignored in favour of the number passed in,
// so a caller that starts boots one at a time can number them in sequence.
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

std::vector<BootReport> RunScenarioReports(const sim::Scenario &scenario, std::string *refusal) {
  sim::Board board(scenario.board);
  std::vector<BootReport> reports;
  // Only a caller that passes a refusal string is stopped by a swtpm error, and it then gets the
  // message with an empty list. With a null pointer the scenario runs regardless. The string is
  // not written when there is no error, so it should be empty beforehand if the caller tests it.
  if (refusal != nullptr && !board.tpm().swtpmError().empty()) {
    *refusal = "tpm.backend: swtpm: " + board.tpm().swtpmError();
    return reports;
  }
  sim::RunScenario(
      scenario, board,
      [&](uint32_t number, sim::FirmwareSession &firmware, sim::Board &b, const sim::BootOutcome &outcome) {
        reports.push_back(CollectBootReport(number, firmware, b, outcome));
      });
  return reports;
}

// This table supplies the names that ParseSections accepts and the list in its error message. The
// array is sized by Section::Count, so a new section needs a row here as well: a missing one would
// still compile and leave a value-initialized entry that the loops walk over.
const std::array<SectionInfo, static_cast<size_t>(Section::Count)> &Sections() {
  static const std::array<SectionInfo, static_cast<size_t>(Section::Count)> sections = {{
      {Section::Hooks, "hooks", "every hook call of the memory-init core: arguments and result"},
      {Section::Screens, "screens", "the whole VGA screen and serial terminal, 80 x 25 each, and the UART's settings"},
      {Section::Ppis, "ppis", "the PPIs installed, in order"},
      {Section::Registry, "registry", "the pointer registry HOB and its slots, MM7 of every processor"},
      {Section::StatusCodes, "status-codes", "the status codes reported, with their caller GUIDs"},
      {Section::Sel, "sel", "the SEL records the BMC stored, as bytes"},
      {Section::Cmos, "cmos", "the CMOS bytes the board's firmware keeps records and settings in"},
      {Section::Msrs, "msrs", "flash protection: its MSRs per socket and its HOBs"},
      {Section::BoardConfig, "board-config", "the board configuration HOB (slot 26)"},
      {Section::Tpm, "tpm", "the TPM and the commands it received"},
      {Section::Figures, "figures", "what the module took from the foundation, and the waits per device class"},
      {Section::Devices, "devices", "port, MMIO, MSR and PCI accesses and waiting per device"},
  }};
  return sections;
}

std::string ParseSections(const std::string &list, SectionSet &sections) {
  size_t at = 0;
  // The comparison includes the end of the list so that an empty last word is seen and refused:
  // for "hooks," the second round starts at 6, the length of the text, and finds an empty word. An
  // empty list is refused for the same reason.
  while (at <= list.size()) {
    const size_t comma = list.find(',', at);
    const std::string word = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    bool known = false;
    if (word == "all") {
      sections.fill(true);
      known = true;
    }
    for (const auto &info : Sections()) {
      if (word == info.name) {
        sections[static_cast<size_t>(info.section)] = true;
        known = true;
      }
    }
    // Sections named before the unknown word have already been switched on, so the set should not
    // be used once a message comes back.
    if (!known) {
      std::string names;
      for (const auto &info : Sections()) names += std::string(names.empty() ? "" : ", ") + info.name;
      return "\"" + word + "\" is not a section; the sections: " + names + ", all";
    }
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return {};
}

namespace {

bool Shown(const SectionSet &sections, Section section) { return sections[static_cast<size_t>(section)]; }

// Only trailing spaces go, so leading ones keep the text in its column. A line of nothing but
// spaces becomes empty, which is how ScreenRows recognizes a blank row.
std::string Trimmed(const std::string &line) {
  const size_t end = line.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

// The rows that hold text, by their row number as the firmware addresses them
// (0 at the top); both screens side by side when they differ anywhere.
void ScreenRows(std::ostringstream &out, const BootReport &boot) {
  std::vector<unsigned> rows;
  bool differ = false;
  size_t vgaWidth = 0;
  for (unsigned row = 0; row < 25; ++row) {
    const std::string vga = Trimmed(boot.screen[row]);
    const std::string serial = Trimmed(boot.serialScreen[row]);
    if (vga != serial) differ = true;
    if (vga.empty() && serial.empty()) continue;
    rows.push_back(row);
    // The widest VGA line sets the width of the left column when both screens are printed side by
    // side.
    vgaWidth = std::max(vgaWidth, vga.size());
  }
  if (rows.empty()) {
    out << "Screen: nothing on the VGA screen or the serial terminal\n";
    return;
  }
  if (!differ) {
    out << "Screen, rows with text (the VGA screen and the serial terminal show the same):\n";
    for (unsigned row : rows) {
      char number[8];
      std::snprintf(number, sizeof number, "  %2u |", row);
      out << number << Trimmed(boot.screen[row]) << "\n";
    }
    return;
  }
  out << "Screen, rows with text (the VGA screen and the serial terminal differ):\n";
  // The heading itself is 10 characters wide, so the left column is never narrower than that. With
  // a widest line of 24, 14 spaces follow the heading.
  out << "     |" << std::string("VGA screen").append(vgaWidth > 10 ? vgaWidth - 10 : 0, ' ') << " | serial terminal\n";
  for (unsigned row : rows) {
    char number[8];
    std::snprintf(number, sizeof number, "  %2u |", row);
    const std::string vga = Trimmed(boot.screen[row]);
    // The subtraction cannot wrap, because vgaWidth is the maximum over these same trimmed lines.
    out << number << vga << std::string(std::max<size_t>(vgaWidth, 10) - vga.size(), ' ') << " |"
        << Trimmed(boot.serialScreen[row]) << "\n";
  }
}

// The PCDs this board's firmware sets, by name.
const char *PcdName(const PcdSet &pcd) {
  // The same token number can exist in several token spaces, so a name is given only when the
  // space fits too. Here that means a PCD set without any token space.
  if (!pcd.tokenSpace && pcd.token == board_pcd::BAD_DIMM_LOCAL_TOKEN) return "bad DIMMs";
  if (pcd.tokenSpace && GuidEqual(*pcd.tokenSpace, board_pcd::CPU_TOKEN_SPACE) &&
      pcd.token == board_pcd::CMOS_BACKED_SETTING)
    return "CMOS-backed setting";
  return nullptr;
}

std::string PcdText(const PcdSet &pcd) {
  char text[96];
  // TRUE or FALSE is used only for a one-byte PCD that has both a token space and a known name.
  // Any other is printed in hex, since its size alone does not show that it is a flag.
  if (pcd.size == 1 && pcd.tokenSpace && PcdName(pcd) != nullptr) {
    std::snprintf(text, sizeof text, "PCD 0x%X = %s", pcd.token, pcd.value != 0 ? "TRUE" : "FALSE");
  } else {
    std::snprintf(text, sizeof text, "PCD 0x%X = 0x%llX", pcd.token, static_cast<unsigned long long>(pcd.value));
  }
  std::string out = text;
  const char *name = PcdName(pcd);
  if (name != nullptr) out += std::string(" (") + name + ")";
  // The GUID is added only for PCDs without a name, where it is the one thing that tells equal
  // token numbers apart.
  if (pcd.tokenSpace && name == nullptr) out += " in " + GuidText(*pcd.tokenSpace);
  if (pcd.status != EFI_SUCCESS) {
    const char *status = EfiStatusName(pcd.status);
    out += std::string(", refused: ") + (status ? status : Hex(pcd.status));
  }
  return out;
}

std::string ChannelLetters(const std::array<bool, 16> &channels) {
  std::string text;
  for (uint32_t i = 0; i < 16; ++i) {
    if (i % 8 == 0) text += i == 0 ? "socket 0 " : ", socket 1 ";
    text += channels[i] ? static_cast<char>('A' + i) : '-';
  }
  return text;
}

void ChannelsText(std::ostringstream &out, const BootReport &boot) {
  out << "Memory channels enabled: " << ChannelLetters(boot.channelsEnabled) << "\n";
  out << "Memory channels trained: " << ChannelLetters(boot.channelsTrained);
  for (uint32_t i = 0; i < 16; ++i) {
    // Only the lowest channel that is enabled but not trained is named, and the search ends there.
    // A disabled channel is passed over, as it was not expected to train.
    if (boot.channelsEnabled[i] && !boot.channelsTrained[i]) {
      out << "; training stopped at channel " << static_cast<char>('A' + i) << " of socket " << i / 8;
      break;
    }
  }
  out << "\n";
}

std::string HookCallsLine(const BootReport &boot) {
  std::string text;
  for (const auto &h : boot.hooks) {
    text += text.empty() ? "" : " ";
    text += std::to_string(h.slot);
    // A hook that never came back is marked in the list, for example "3 7 (did not return)", so a
    // reset or hang inside it can be seen from the summary line.
    if (!h.returned) text += " (did not return)";
  }
  return text.empty() ? "none" : text;
}

std::string ResetText(const BootReport &boot) {
  const sim::BootEnd end = boot.outcome.end;
  std::string text;
  if (end == sim::BootEnd::ColdReset || end == sim::BootEnd::WarmReset) {
    text = end == sim::BootEnd::ColdReset ? "cold" : "warm";
    if (!boot.outcome.detail.empty()) text += " (" + boot.outcome.detail + ")";
    // The request through ResetSystem2 is mentioned only if the boot's record counts such a call.
    // A reset that came about in another way is described by its kind and detail alone.
    if (boot.resetSystemCalls != 0)
      text += ", asked for through ResetSystem2 (type " + std::to_string(boot.lastResetType) + ")";
    text += end == sim::BootEnd::WarmReset ? "; the board keeps CMOS, the BMC's SEL, the DIMMs and the MSR locks"
                                           : "; the board keeps CMOS, the BMC's SEL and the DIMMs";
    return text;
  }
  if (end == sim::BootEnd::None) return "none: the boot ran to its end";
  return std::string("none: the boot ended in a ") + sim::BootEndName(end);
}

nlohmann::json TimelineJson(const BootReport &boot) {
  nlohmann::json code = nlohmann::json::array();
  for (const auto &c : boot.timeline.code) {
    code.push_back({{"slot", c.slot ? nlohmann::json(*c.slot) : nlohmann::json(nullptr)},
                    {"name", c.slot ? HookSlot(*c.slot).name : "MemHooksEntryPoint"},
                    {"start_ns", c.startNs},
                    {"end_ns", c.endNs},
                    {"depth", c.depth},
                    {"returned", c.returned}});
  }
  nlohmann::json waits = nlohmann::json::array();
  for (const auto &w : boot.timeline.waits)
    waits.push_back({{"device", w.device}, {"start_ns", w.startNs}, {"end_ns", w.endNs}});
  return {{"boot_ns", boot.outcome.endNs - boot.outcome.startNs},
          {"end", sim::BootEndName(boot.outcome.end)},
          {"code", code},
          {"waits", waits}};
}

}  // namespace

std::string MeWaitText(const BootReport &boot) {
  // An empty string means there is nothing to report, and callers test NeverReady first before
  // they build a sentence around the text. The times are in nanoseconds, so dividing by 1e6 gives
  // milliseconds.
  if (!boot.me.NeverReady()) return {};
  char text[96];
  std::snprintf(text, sizeof text, "never got ready: polled %u times over %.3f ms", boot.me.polls,
                static_cast<double>(boot.me.lastNs - boot.me.firstNs) / 1e6);
  return text;
}

std::string TextReport(const BootReport &boot, const SectionSet &sections) {
  std::ostringstream out;
  const double ms = static_cast<double>(boot.outcome.endNs - boot.outcome.startNs) / 1e6;
  out << "=== Boot " << boot.number << ": " << sim::BootEndName(boot.outcome.end);
  if (!boot.outcome.detail.empty()) out << " (" << boot.outcome.detail << ")";
  char timing[64];
  std::snprintf(timing, sizeof timing, ", %.3f ms of board time", ms);
  out << timing << " ===\n";
  const char *status = EfiStatusName(boot.entryStatus);
  // A status without a known name is shown as its number in hex, so an unexpected code is not
  // lost.
  out << "Module entry returned " << (status ? status : Hex(boot.entryStatus))
      << "; hook slots the core called: " << HookCallsLine(boot) << "\n";
  if (boot.me.NeverReady()) out << "ME: " << MeWaitText(boot) << ", and the boot went on without it\n";

  ScreenRows(out, boot);
  out << "SEL records stored (" << boot.sel.size() << ")" << (boot.sel.empty() ? "" : ":") << "\n";
  for (const auto &r : boot.sel) out << "  " << DecodeSel(r) << "\n";
  out << "CMOS memory error records: " << DecodeCmosRecords(boot.cmos) << "\n";
  out << "PCDs set: ";
  if (boot.pcdsSet.empty()) out << "none";
  for (size_t i = 0; i < boot.pcdsSet.size(); ++i) out << (i ? "; " : "") << PcdText(boot.pcdsSet[i]);
  out << "\n";
  ChannelsText(out, boot);
  // The count is a hint at the optional section, and is left out when that section is printed
  // anyway, with its own count.
  if (!boot.statusCodes.empty() && !Shown(sections, Section::StatusCodes))
    out << "Status codes reported: " << boot.statusCodes.size() << " (--show status-codes)\n";
  out << "Reset: " << ResetText(boot) << "\n";

  if (Shown(sections, Section::Hooks)) {
    out << "\nHook slots the memory-init core called:\n";
    for (const auto &h : boot.hooks) {
      char line[160];
      // The alternate form adds 0x to every value except zero, so arguments 0x10 and 0 appear as
      // (0x10, 0).
      std::snprintf(line, sizeof line, "  %2u  %-26s (%#x, %#x)", h.slot, HookSlot(h.slot).name, h.a1, h.a2);
      out << line << "  -> "
          << (!h.returned ? std::string("did not return")
              : h.result  ? ResultText(*h.result)
                          : std::string("no value"))
          << "\n";
    }
  }
  if (Shown(sections, Section::StatusCodes)) {
    out << "\nStatus codes reported (" << boot.statusCodes.size() << "):\n";
    for (const auto &c : boot.statusCodes) {
      char line[128];
      std::snprintf(line, sizeof line, "  type 0x%08x value 0x%08x instance %u", c.type, c.value, c.instance);
      out << line << (c.callerId ? "  caller " + GuidText(*c.callerId) : std::string()) << "\n";
    }
  }
  if (Shown(sections, Section::Sel)) {
    out << "\nBMC SEL records stored during this boot (" << boot.sel.size() << "):\n";
    for (const auto &r : boot.sel) out << "  " << HexBytes(r.data(), r.size()) << "  " << DecodeSel(r) << "\n";
  }
  if (Shown(sections, Section::Screens)) {
    out << "\n";
    Boxed(out, "VGA screen", boot.screen);
    Boxed(out, "serial terminal", boot.serialScreen);
    char uart[128];
    // The rate is 115200 divided by the divisor, so a divisor of 12 shows 9600 baud. A divisor of
    // 0, as when it was never programmed, shows 0 and avoids a division by zero.
    std::snprintf(uart, sizeof uart, "UART: divisor %u (%u baud), line control 0x%02x, FIFOs %s; %zu bytes sent\n",
                  boot.uartDivisor, boot.uartDivisor ? 115200u / boot.uartDivisor : 0u, boot.uartLineControl,
                  boot.uartFifoEnabled ? "on" : "off", boot.serialBytes.size());
    out << uart;
  }
  if (Shown(sections, Section::Cmos)) {
    out << "\nCMOS:";
    for (uint8_t index : CMOS_SHOWN) {
      char b[16];
      std::snprintf(b, sizeof b, " %02x=%02x", index, boot.cmos[index]);
      out << b;
    }
    out << "\n";
  }
  if (Shown(sections, Section::Ppis)) {
    out << "\nPPIs installed (" << boot.ppis.size() << "):\n";
    for (size_t i = 0; i < boot.ppis.size(); ++i) out << "  " << boot.ppis[i] << "  " << boot.ppiNames[i] << "\n";
  }
  if (Shown(sections, Section::Registry)) {
    out << "\nPointer registry: HOB of " << boot.registryHobLength << " bytes, block at " << Hex(boot.registryAddress)
        << "\n";
    for (uint32_t i = 0; i < boot.registrySlots.size(); ++i) {
      if (!boot.registrySlots[i]) continue;
      const char *name = KnownGuidName(&REGISTRY_SLOT_GUIDS[i]);
      out << "  slot " << (i < 10 ? " " : "") << i << "  " << Hex(*boot.registrySlots[i]) << "  " << (name ? name : "")
          << "\n";
    }
    out << "\nMM7 per processor:\n";
    for (const auto &p : boot.mm7)
      out << "  cpu " << p.index << " (socket " << p.socket << ")  " << Hex(p.mm7, 16) << "\n";
  }
  if (Shown(sections, Section::BoardConfig)) BoardConfigText(out, boot.boardConfig);
  if (Shown(sections, Section::Msrs)) out << boot.flashProtect.text;
  if (Shown(sections, Section::Figures)) FiguresText(out, boot.figures);
  if (Shown(sections, Section::Devices)) DevicesText(out, boot.figures);
  if (Shown(sections, Section::Tpm)) out << TpmSectionText(boot.tpm);
  return out.str();
}

// Contains every part regardless of the sections chosen for the text. Missing values are written
// as null, not dropped, so a consumer finds the same keys for each boot.
nlohmann::json JsonReport(const BootReport &boot) {
  nlohmann::json j;
  j["boot"] = boot.number;
  j["end"] = sim::BootEndName(boot.outcome.end);
  j["end_detail"] = boot.outcome.detail;
  j["duration_ns"] = boot.outcome.endNs - boot.outcome.startNs;
  j["me_wait"] = {{"polls", boot.me.polls},
                  {"first_ns", boot.me.firstNs},
                  {"last_ns", boot.me.lastNs},
                  {"ready_at_end", boot.me.readyAtEnd},
                  {"never_ready", boot.me.NeverReady()}};
  j["entry_status"] = boot.entryStatus;
  j["ppis"] = boot.ppis;
  nlohmann::json slots = nlohmann::json::array();
  // Empty slots become null and keep their place, so an element's position in the array is its
  // slot number.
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
  j["channels_enabled"] = boot.channelsEnabled;
  j["channels_trained"] = boot.channelsTrained;
  nlohmann::json pcds = nlohmann::json::array();
  for (const auto &p : boot.pcdsSet) {
    const char *name = PcdName(p);
    const char *status = EfiStatusName(p.status);
    pcds.push_back({{"token", p.token},
                    {"token_space", p.tokenSpace ? nlohmann::json(GuidText(*p.tokenSpace)) : nlohmann::json(nullptr)},
                    {"size", p.size},
                    {"value", p.value},
                    {"name", name ? nlohmann::json(name) : nlohmann::json(nullptr)},
                    {"status", status ? std::string(status) : Hex(p.status)}});
  }
  j["pcds_set"] = pcds;
  j["timeline"] = TimelineJson(boot);
  nlohmann::json sel = nlohmann::json::array();
  for (const auto &r : boot.sel) sel.push_back({{"hex", HexBytes(r.data(), r.size())}, {"decoded", DecodeSel(r)}});
  j["sel"] = sel;
  j["reset"] = boot.outcome.end == sim::BootEnd::ColdReset || boot.outcome.end == sim::BootEnd::WarmReset
                   ? nlohmann::json(sim::BootEndName(boot.outcome.end))
                   : nlohmann::json(nullptr);
  // The flash protection keys are merged into the top level of the object. On a name clash update
  // replaces what is already there, so these keys must differ from the ones set above.
  j.update(boot.flashProtect.json);
  j["figures"] = FiguresJson(boot.figures);
  j["tpm"] = TpmSectionJson(boot.tpm);
  return j;
}

// Puts one summary line per boot in front of the full reports, so the course of a scenario with
// several resets can be read at once. The section choice affects only the full reports.
std::string ScenarioText(const sim::Scenario &scenario, const std::vector<BootReport> &boots,
                         const SectionSet &sections) {
  std::ostringstream out;
  out << "Scenario " << scenario.name;
  if (!scenario.description.empty()) out << ": " << scenario.description;
  out << "\n";
  for (const auto &boot : boots) {
    const double ms = static_cast<double>(boot.outcome.endNs - boot.outcome.startNs) / 1e6;
    char line[64];
    std::snprintf(line, sizeof line, "  boot %u: %-11s %9.3f ms", boot.number, sim::BootEndName(boot.outcome.end), ms);
    out << line << (boot.sel.empty() ? "" : ", " + std::to_string(boot.sel.size()) + " SEL record(s)")
        << (boot.me.NeverReady() ? ", the ME " + MeWaitText(boot) : "") << "\n";
  }
  for (const auto &boot : boots) out << "\n" << TextReport(boot, sections);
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
