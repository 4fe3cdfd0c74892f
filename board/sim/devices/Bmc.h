// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board's baseboard management controller as the host sees it: the KCS system
// interface at 0xCA2/0xCA3 with the BMC side of its transfer state machine (IPMI
// 2.0, section 9.15), and the System Event Log behind it. The SEL is the BMC's
// non-volatile store: it survives every reset of the host.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Machine.h"

namespace sim {

// The KCS system interface as IPMI 2.0 (section 9) defines the BMC's side of it:
// ports, status bits, states and control codes.
namespace KcsBmcRegs {
inline constexpr uint16_t DATA_PORT = 0xCA2;
inline constexpr uint16_t COMMAND_PORT = 0xCA3;
inline constexpr uint8_t STATUS_OBF = 1u << 0;
inline constexpr uint8_t STATUS_IBF = 1u << 1;
inline constexpr uint8_t STATUS_CD = 1u << 3;
inline constexpr uint8_t STATUS_STATE_SHIFT = 6;
inline constexpr uint8_t STATE_IDLE = 0;
inline constexpr uint8_t STATE_READ = 1;
inline constexpr uint8_t STATE_WRITE = 2;
inline constexpr uint8_t STATE_ERROR = 3;
inline constexpr uint8_t CONTROL_GET_STATUS_ABORT = 0x60;
inline constexpr uint8_t CONTROL_WRITE_START = 0x61;
inline constexpr uint8_t CONTROL_WRITE_END = 0x62;
inline constexpr uint8_t CONTROL_READ = 0x68;
}  // namespace KcsBmcRegs

}  // namespace sim

namespace sim {

struct BmcFaults {
  // No BMC fitted (or not powered): nothing answers at 0xCA2/0xCA3.
  bool absent = false;
  // The BMC never takes a byte: IBF stays set after the first write.
  bool neverIdle = false;
  // Every Add SEL Entry is answered with this completion code and, for an error
  // code, stores nothing (0, success, stores the record as usual).
  std::optional<uint8_t> selCompletionCode;
};

struct SelRecord {
  std::array<uint8_t, 16> bytes;  // as stored: record ID and timestamp filled in
  uint64_t storedAtNs;            // host virtual time
};

class Bmc : public PortDevice {
 public:
  static constexpr uint16_t DATA_PORT = 0xCA2;
  static constexpr uint16_t COMMAND_PORT = 0xCA3;
  // SEL timestamps count seconds from this value at virtual time 0, as the BMC's own
  // clock would read at power-on of the host.
  static constexpr uint32_t CLOCK_AT_POWER_ON = 0x676A3C00;  // 2024-12-24 00:00 UTC
  // The BMC's clock runs on standby power while the host restarts, which the board's
  // virtual clock (this firmware's boots only) does not count: from a warm reset to
  // memory initialisation again (reset, microcode, SEC and PEI up to the core) and
  // from a power cycle (the BMC powers the host down and up, the same again).
  // Estimates for a two-socket server board.
  static constexpr uint64_t WARM_RESTART_NS = 3'000'000'000ull;
  static constexpr uint64_t POWER_CYCLE_NS = 8'000'000'000ull;

  explicit Bmc(Machine &machine);
  ~Bmc() override;
  Bmc(const Bmc &) = delete;
  Bmc &operator=(const Bmc &) = delete;

  // ---- bus face ---------------------------------------------------------------
  uint32_t PortRead(uint16_t port, unsigned width) override;
  void PortWrite(uint16_t port, unsigned width, uint32_t value) override;
  uint64_t SteadyUntilNs(uint16_t port, unsigned width) override;

  // ---- backdoor ---------------------------------------------------------------
  const std::vector<SelRecord> &StoredSelRecords() const { return sel_; }
  // Requests the BMC received, each as NetFn/LUN, command and data bytes.
  const std::vector<std::vector<uint8_t>> &Requests() const { return requests_; }
  uint8_t Status() const;
  BmcFaults &faults() {
    machine_.ForgetSteadyRead();
    return faults_;
  }

  // A host reset drops the KCS transfer in progress; the SEL stays, and the BMC's
  // clock counts the host's restart.
  void Reset(BootEnd kind);
  // The BMC's clock: seconds as the SEL stamps them.
  uint32_t ClockSeconds() const;

 private:
  void TakeCommand(uint8_t code);
  void TakeData(uint8_t byte);
  // Answers `request` into `response`.
  void Execute(const std::vector<uint8_t> &request, std::vector<uint8_t> &response);
  void Output(uint8_t byte);

  Machine &machine_;
  uint64_t hostRestartsNs_ = 0;  // the host's restarts so far, on the BMC's clock
  uint8_t state_ = 0;            // KcsBmcRegs::STATE_*
  bool ibf_ = false, obf_ = false, lastWasCommand_ = false, lastByteNext_ = false;
  uint8_t output_ = 0;
  std::vector<uint8_t> message_;
  std::vector<uint8_t> response_;
  size_t responseAt_ = 0;
  std::vector<SelRecord> sel_;
  std::vector<std::vector<uint8_t>> requests_;
  uint16_t nextRecordId_ = 1;
  BmcFaults faults_;
};

}  // namespace sim
