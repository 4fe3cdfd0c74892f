// SPDX-License-Identifier: BSD-2-Clause-Patent
// A `swtpm socket` process of one TPM family, started for one board and stopped with
// it by its process id: command and control ports on 127.0.0.1, the TPM's state in
// a folder of its own that goes with it, or in a folder given that stays.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "devices/TpmModel.h"

namespace sim {

class SwtpmProcess {
 public:
  // Starts swtpm (found on PATH) and waits until both ports accept. On a failure
  // port() is 0 and error() says what went wrong, with what swtpm printed when it
  // ended as it started. `stateDir` (created) keeps the TPM's state after the
  // process; empty: a temporary folder, removed with it.
  explicit SwtpmProcess(TpmFamily family, const std::string &stateDir = {});
  ~SwtpmProcess();
  SwtpmProcess(const SwtpmProcess &) = delete;
  SwtpmProcess &operator=(const SwtpmProcess &) = delete;

  uint16_t port() const { return port_; }
  const std::string &error() const { return error_; }

  // The swtpm program on PATH, or empty.
  static std::string Binary();

 private:
  pid_t pid_ = 0;
  uint16_t port_ = 0;
  std::string stateDir_;
  bool keepState_ = false;
  std::string error_;
};

}  // namespace sim
