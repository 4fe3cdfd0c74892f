// SPDX-License-Identifier: BSD-2-Clause-Patent
// A boot's virtual time line as a picture: boardsim hands the boot's timeline to a
// small matplotlib script (tools/boardsim/timeline-png), which draws it.
#pragma once

#include <string>

#include "BootReport.h"

namespace boardsim {

// Writes `boot`'s time line as a PNG at `path`. False, with `error` saying why,
// when the picture could not be made (no Python with matplotlib, a path that
// cannot be written).
bool WriteTimelinePng(const std::string &path, const sim::Scenario &scenario, const BootReport &boot,
                      std::string &error);

}  // namespace boardsim
