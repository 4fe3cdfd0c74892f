// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Timeline.h"

#include <sys/wait.h>

#include <cstdio>

namespace boardsim {
namespace {

// For the shell that popen starts: the text in single quotes, a quote in it closed,
// escaped and reopened.
std::string ShellQuoted(const std::string &text) {
  std::string out = "'";
  // The text it's becomes 'it'\''s', which the shell reads back as one word.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

bool WriteTimelinePng(const std::string &path, const sim::Scenario &scenario, const BootReport &boot,
                      std::string &error) {
  const nlohmann::json input = {
      {"scenario", scenario.name}, {"boot", boot.number}, {"timeline", JsonReport(boot)["timeline"]}};
  const std::string command =
      ShellQuoted(MEMHOOKS_PLOT_PYTHON) + " " + ShellQuoted(MEMHOOKS_TIMELINE_SCRIPT) + " " + ShellQuoted(path);
  FILE *plot = popen(command.c_str(), "w");
  if (plot == nullptr) {
    error = "could not start " + std::string(MEMHOOKS_PLOT_PYTHON) + " to draw " + path;
    return false;
  }
  const std::string text = input.dump();
  const bool written = std::fwrite(text.data(), 1, text.size(), plot) == text.size();
  const int status = pclose(plot);
  if (!written || status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // The script says why on standard error; the install is to blame only when it
    // says matplotlib is missing (its status 3).
    const bool noMatplotlib = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 3;
    error = "could not draw the time line " + path + " (" + MEMHOOKS_TIMELINE_SCRIPT + " with " + MEMHOOKS_PLOT_PYTHON +
            (noMatplotlib ? " and matplotlib; scripts/setup installs python3-matplotlib)" : "; its message is above)");
    return false;
  }
  return true;
}

}  // namespace boardsim
