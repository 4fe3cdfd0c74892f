// SPDX-License-Identifier: BSD-2-Clause-Patent
// What boardsim shows of flash write protection after a boot: MSRs 0x110..0x114 and
// 0x11F per socket, the published record's digest, FlashProtectHob decoded, and
// every GUID HOB the boot left.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "scenario/BootRunner.h"

namespace boardsim {

struct FlashProtectSection {
  std::string text;
  // "msrs": one object per socket ({"socket", "processors", "uniform", and "0x110" ..
  // "0x11F" as hex strings, read on the socket's first processor}); "hobs": every
  // GUID HOB ({"guid", "length", "data" hex}); "flash_protect": the digest, the
  // 1e2acc41 HOB's region size and FlashProtectHob decoded (null when absent).
  nlohmann::json json;
};

// Reads the board and the firmware as the boot left them (before the board is
// reset). `firmware` may not have started; then only the MSRs are shown.
FlashProtectSection CollectFlashProtect(sim::FirmwareSession &firmware, sim::Board &board);

}  // namespace boardsim
