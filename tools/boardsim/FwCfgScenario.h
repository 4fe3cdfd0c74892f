// The scenario as the QEMU image reads it through fw_cfg (qemu/ScenarioFormat.h):
// boardsim writes it from the very scenario it boots, so the image on QEMU and the
// simulated board start from the same board.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/Board.h"
#include "board/BootRunner.h"

namespace boardsim {

// What a boot does once the firmware has started, as boardsim runs it.
enum class FwCfgBootFlow {
  // RunSampleBoot: permanent memory, then every hook slot once with its sample
  // arguments.
  SampleHooks,
  // FirmwareSession::RunMemoryInit: the memory-init core's own boot.
  MemoryInit,
};

// The blob for `board` as it stands before its first boot and `setup`: the CMOS
// bytes it arrives with, the registers of its devices that QEMU lacks (DIMM slots,
// power management), and the steps of boardsim's boot (the PEIMs dispatched,
// permanent memory, every hook slot once with its sample arguments).
std::vector<uint8_t> FwCfgScenarioBlob(sim::Board &board, const sim::FirmwareSetup &setup,
                                       FwCfgBootFlow flow = FwCfgBootFlow::SampleHooks);

// Writes the blob to `path`; false when the file cannot be written.
bool WriteFwCfgScenario(const std::string &path, sim::Board &board, const sim::FirmwareSetup &setup,
                        FwCfgBootFlow flow = FwCfgBootFlow::SampleHooks);

}  // namespace boardsim
