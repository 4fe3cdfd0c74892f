// SPDX-License-Identifier: BSD-2-Clause-Patent
// A real TPM behind the simulated TPM interface: a `swtpm socket` process on the
// loopback interface, whose command port takes the TPM's command bytes and answers
// with its response bytes, and whose control port (one above) carries _TPM_Init.
#pragma once

#include <cstdint>
#include <vector>

#include "devices/TpmModel.h"

namespace sim {

class SwtpmLink : public TpmEngine {
 public:
  // Connects to 127.0.0.1:commandPort and powers the TPM up (_TPM_Init). A TPM that
  // cannot be reached answers nothing: every response is empty.
  explicit SwtpmLink(uint16_t commandPort);
  ~SwtpmLink() override;
  SwtpmLink(const SwtpmLink &) = delete;
  SwtpmLink &operator=(const SwtpmLink &) = delete;

  void Init() override;
  std::vector<uint8_t> Execute(const std::vector<uint8_t> &command) override;

  bool connected() const { return fd_ >= 0; }
  // Result of the last control command (0: TPM_SUCCESS), or -1 when it got no answer.
  int64_t lastControlResult() const { return lastControlResult_; }

 private:
  uint16_t port_;
  int fd_ = -1;
  int64_t lastControlResult_ = -1;
};

}  // namespace sim
