// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Figures.h"

#include <cstdio>

namespace boardsim {
namespace {

// The waits a board team budgets, by the names the device models claim their
// registers under (Machine::ClaimPorts/ClaimMmio, PciConfigHost::Attach; the class
// name when a model gives none). A model joins a row by claiming under one of its
// names: the ME's and the TPM's models claim theirs as "ME" and "TPM".
struct WaitRow {
  // CollectFigures hands this pointer on to WaitFigure without copying the text, so it must stay a
  // string literal. It is also the row's key in the JSON waits, where "all" is already taken by
  // the sum.
  const char *label;
  // Unused places hold nullptr and are skipped; a row's figure is the sum over its names.
  const char *devices[3];
};
constexpr WaitRow WAIT_ROWS[] = {
    {"uart", {"Uart16550", nullptr, nullptr}},
    {"cmos", {"RtcCmos", nullptr, nullptr}},
    {"me", {"ME", nullptr, nullptr}},
    {"tpm", {"TPM", nullptr, nullptr}},
};

bool Took(const sim::FoundationUse &u) { return u.poolBytes != 0 || u.pageBytes != 0 || u.hobBytes != 0; }

nlohmann::json UseJson(const sim::FoundationUse &u) {
  return {{"pool_bytes", u.poolBytes}, {"page_bytes", u.pageBytes}, {"hob_bytes", u.hobBytes}};
}

std::string UseText(const sim::FoundationUse &u) {
  // The fixed words take 26 characters and three 32-bit numbers at most 30, so the longest line
  // fits with room to spare.
  char line[96];
  std::snprintf(line, sizeof line, "pool %u, pages %u, HOBs %u bytes", u.poolBytes, u.pageBytes, u.hobBytes);
  return line;
}

std::string Microseconds(uint64_t ns) {
  // One decimal is kept, so 1250000 ns reads "1250.0 us" and a wait of 40 ns reads "0.0 us"; the
  // JSON keeps whole nanoseconds.
  char text[32];
  std::snprintf(text, sizeof text, "%.1f us", static_cast<double>(ns) / 1e3);
  return text;
}

}  // namespace

BootFigures CollectFigures(sim::FirmwareSession &firmware, const sim::BootOutcome &outcome) {
  BootFigures f;
  // Both times are unsigned, so the outcome must be of a boot that has ended.
  f.bootNs = outcome.endNs - outcome.startNs;
  f.entry = firmware.moduleEntryUse();
  f.total = f.entry;
  for (const auto &[slot, use] : firmware.hookUse()) {
    // A slot skipped here has zero in all three reported counts, so leaving it out does not change
    // the reported total.
    if (!Took(use)) continue;
    f.hooks[slot] = use;
    f.total.Add(use);
  }
  f.devices = firmware.board().machine().Figures();
  for (const auto &row : WAIT_ROWS) {
    uint64_t ns = 0;
    for (const char *name : row.devices) {
      if (name == nullptr) continue;
      // Looked up with find because operator[] would add an empty entry, and DevicesText would
      // then list a device the firmware never touched.
      auto it = f.devices.find(name);
      if (it != f.devices.end()) ns += it->second.waitNs;
    }
    f.waits.push_back({row.label, ns});
  }
  // Sums every device, including those outside WAIT_ROWS, so the rows may add up to less: 2 us on
  // the UART and 3 us on an unlisted device give 5 us here.
  for (const auto &[name, d] : f.devices) f.waitNs += d.waitNs;
  return f;
}

void FiguresText(std::ostringstream &out, const BootFigures &f) {
  out << "\nFigures of this boot (" << Microseconds(f.bootNs) << " of board time):\n";
  out << "  module took from the foundation: " << UseText(f.total) << "\n";
  out << "    entry point: " << UseText(f.entry) << "\n";
  for (const auto &[slot, use] : f.hooks) out << "    hook slot " << slot << ": " << UseText(use) << "\n";
  out << "  waiting:";
  for (const auto &w : f.waits) out << " " << w.label << " " << Microseconds(w.ns) << ",";
  out << " all devices " << Microseconds(f.waitNs) << "\n";
}

void DevicesText(std::ostringstream &out, const BootFigures &f) {
  out << "\nDevices the firmware touched in this boot:\n";
  char line[128];
  // The column widths must match those of the row format in the loop below, or the heading no
  // longer lines up.
  std::snprintf(line, sizeof line, "  %-20s %8s %8s %8s %8s %12s\n", "device", "port", "mmio", "msr", "pci", "waiting");
  out << line;
  for (const auto &[name, d] : f.devices) {
    std::snprintf(line, sizeof line, "  %-20s %8llu %8llu %8llu %8llu %12s\n", name.c_str(),
                  static_cast<unsigned long long>(d.portAccesses), static_cast<unsigned long long>(d.mmioAccesses),
                  static_cast<unsigned long long>(d.msrAccesses), static_cast<unsigned long long>(d.pciAccesses),
                  Microseconds(d.waitNs).c_str());
    out << line;
  }
}

nlohmann::json FiguresJson(const BootFigures &f) {
  nlohmann::json hooks = nlohmann::json::object();
  // JSON keys are strings, so slot 4 is found under "4". Starting from object() makes a boot
  // without such slots give {} instead of null.
  for (const auto &[slot, use] : f.hooks) hooks[std::to_string(slot)] = UseJson(use);
  nlohmann::json took = UseJson(f.total);
  // The totals stay at the top level of this object, with the entry point's share and the hooks'
  // shares nested beside them.
  took["entry"] = UseJson(f.entry);
  took["hooks"] = hooks;
  nlohmann::json devices = nlohmann::json::object();
  for (const auto &[name, d] : f.devices) {
    devices[name] = {{"port", d.portAccesses},
                     {"mmio", d.mmioAccesses},
                     {"msr", d.msrAccesses},
                     {"pci", d.pciAccesses},
                     {"wait_ns", d.waitNs}};
  }
  nlohmann::json waits = nlohmann::json::object();
  for (const auto &w : f.waits) waits[w.label] = w.ns;
  waits["all"] = f.waitNs;
  return {{"boot_ns", f.bootNs}, {"module_took", took}, {"devices", devices}, {"wait_ns", waits}};
}

}  // namespace boardsim
