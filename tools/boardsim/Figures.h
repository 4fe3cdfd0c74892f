// SPDX-License-Identifier: BSD-2-Clause-Patent
// boardsim's figures of one boot: what the module took from the foundation (pool,
// pages, HOBs: cache-as-RAM before memory), how often the firmware touched each
// device, and how long it waited on the UART, CMOS, ME and TPM, beside the boot time.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scenario/BootRunner.h"

namespace boardsim {

struct WaitFigure {
  const char *label;  // "uart", "cmos", "me", "tpm"
  uint64_t ns;
};

struct BootFigures {
  uint64_t bootNs = 0;
  sim::FoundationUse entry;                      // the module's entry point
  std::map<uint32_t, sim::FoundationUse> hooks;  // slots that took anything
  sim::FoundationUse total;
  std::map<std::string, sim::DeviceFigures> devices;
  std::vector<WaitFigure> waits;  // in the order above; 0 for a device the board lacks
  uint64_t waitNs = 0;            // on every device
};

// Read at the end of a boot, before the board is reset.
BootFigures CollectFigures(sim::FirmwareSession &firmware, const sim::BootOutcome &outcome);

// What the module took and the waits per device class; the accesses per device.
void FiguresText(std::ostringstream &out, const BootFigures &figures);
void DevicesText(std::ostringstream &out, const BootFigures &figures);
// {"boot_ns", "module_took": {"pool_bytes", "page_bytes", "hob_bytes", "entry", "hooks"},
//  "devices": {name: {"port", "mmio", "msr", "pci", "wait_ns"}}, "wait_ns": {"uart", "cmos",
//  "me", "tpm", "all"}}
nlohmann::json FiguresJson(const BootFigures &figures);

}  // namespace boardsim
