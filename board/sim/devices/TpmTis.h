// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board's TPM at 0xFED40000: the TCG PC Client register interface of locality 0
// (TIS 1.3, or the PTP FIFO or CRB interface of a TPM 2.0 part) in front of a TPM.
//
// The FIFO interface runs the TIS command state machine on the machine's virtual
// clock: Idle --commandReady--> Ready --FIFO write--> Reception (expect set until the
// command's paramSize is in) --tpmGo--> Execution (for executionNs) --> Completion
// (dataAvail while response bytes remain) --commandReady--> Ready. The burst count
// says how many bytes may go through the FIFO without wait states: burstSize while
// the TPM takes a command, what is left of the response (at most burstSize) while
// it gives one, 0 otherwise.
//
// Locality 0 is active from power-on, as the board's TPM driver leaves it: it
// requests the locality before it starts the TPM. Writing activeLocality to
// TPM_ACCESS_0 gives it up; while no locality is active, status and FIFO read all
// ones and writes are dropped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Machine.h"
#include "devices/TpmModel.h"

namespace sim {

class SwtpmProcess;

enum class TpmInterfaceKind : uint8_t {
  Tis,      // TIS 1.3 (TPM 1.2 parts): no TPM_INTERFACE_ID register, it reads all ones
  PtpFifo,  // PTP FIFO interface of a TPM 2.0 part
  Crb,      // PTP command response buffer interface: the FIFO registers are not there
};
const char *TpmInterfaceName(TpmInterfaceKind kind);

// Who sends the TPM its commands, as the board's firmware runs: a hook slot of this
// module (0 to 28), or one of these.
enum TpmSender : uint16_t {
  TPM_SENDER_FIRMWARE = 0xFFFF,  // none of those below, outside every hook call
  TPM_SENDER_DRIVER = 0x100,     // the TPM driver module's entry (start-up)
  TPM_SENDER_OS = 0x101,         // the operating system (its state save before a suspend)
};

struct TpmTisConfig {
  TpmFamily family = TpmFamily::Tpm20;
  TpmInterfaceKind interface = TpmInterfaceKind::PtpFifo;
  uint16_t burstSize = 32;
  uint64_t readyDelayNs = 50'000;    // Idle -> Ready after commandReady
  uint64_t executionNs = 2'000'000;  // tpmGo -> response available
  // TPM_INTERFACE_ID_0 and TPM_INTF_CAPABILITY_0 as the part reports them; empty:
  // the values of `interface`.
  std::optional<uint32_t> interfaceId;
  std::optional<uint32_t> intfCapability;
  // A TPM emulator listening on 127.0.0.1 (swtpm socket: command port, control port
  // one above it) takes the commands instead of the model. 0: the model.
  uint16_t swtpmPort = 0;
  // With no port given: a swtpm process of `family` that the TPM starts for itself
  // and stops when it goes (SwtpmProcess.h).
  bool startSwtpm = false;
  // The started swtpm's state folder, kept after the run for a person to open with
  // tpm2-tools; empty: a temporary folder that goes with the process.
  std::string swtpmStateDir;
};

// What a misbehaving TPM does. A new board starts with none of it.
struct TpmTisFaults {
  bool absent = false;                  // nothing decodes 0xFED40000: every read floats to all ones
  bool neverReady = false;              // commandReady never rises
  bool burstCountStuckZero = false;     // the burst count always reads 0
  bool expectStuck = false;             // expect stays set after the whole command is in
  bool neverCompletes = false;          // execution never ends: dataAvail never rises
  std::optional<uint16_t> responseTag;  // replaces the tag of every response
  uint32_t extraResponseBytes = 0;      // every response grows by this many 0 bytes, its size field too
  // Every response's size field says this, whatever follows: below the header's 10
  // bytes, or more than the FIFO then gives (it runs dry part way). After the above.
  std::optional<uint32_t> responseSizeField;
  // dataAvail rises this long before stsValid once the TPM is done; until then the
  // status is not valid and the FIFO gives no response bytes (it floats to all ones).
  uint64_t dataAvailBeforeValidNs = 0;
  // The n-th exchange of a boot (0: the first command since the reset) is answered
  // with these bytes as they stand, whatever the command was and whatever the faults
  // above say: any length, any tag and code, a size field below the header or one
  // that promises more bytes than follow (the FIFO runs dry part way).
  std::map<size_t, std::vector<uint8_t>> answers;
  // TPM_STS's low byte, read for the (statusGlitchAfter + i + 1)-th time since the
  // reset, reads statusGlitches[i] instead of what the state machine shows:
  // stsValid, commandReady, dataAvail and expect in any combination, in any order
  // over time. The state machine goes on underneath.
  uint32_t statusGlitchAfter = 0;
  std::vector<uint8_t> statusGlitches;
};

enum class TisState : uint8_t { Idle, Ready, Reception, Execution, Completion };
const char *TisStateName(TisState state);

class TpmTis : public MmioDevice {
 public:
  static constexpr uint32_t BASE = 0xFED40000;
  static constexpr uint32_t SIZE = 0x5000;  // localities 0 to 4
  static constexpr uint32_t ACCESS = 0x00;
  static constexpr uint32_t INTF_CAPABILITY = 0x14;
  static constexpr uint32_t STS = 0x18;
  static constexpr uint32_t BURST_COUNT = 0x19;  // two bytes
  static constexpr uint32_t STS_BYTE3 = 0x1B;
  static constexpr uint32_t DATA_FIFO = 0x24;  // 0x24..0x27 all reach the FIFO
  static constexpr uint32_t INTERFACE_ID = 0x30;
  static constexpr uint32_t DID_VID = 0xF00;
  static constexpr uint32_t RID = 0xF04;

  static constexpr uint8_t ACCESS_VALID = 1u << 7;
  static constexpr uint8_t ACCESS_ACTIVE_LOCALITY = 1u << 5;
  static constexpr uint8_t ACCESS_REQUEST_USE = 1u << 1;
  static constexpr uint8_t ACCESS_ESTABLISHMENT = 1u << 0;  // 1: no dynamic OS launched yet

  static constexpr uint8_t STS_VALID = 1u << 7;
  static constexpr uint8_t STS_COMMAND_READY = 1u << 6;
  static constexpr uint8_t STS_GO = 1u << 5;
  static constexpr uint8_t STS_DATA_AVAIL = 1u << 4;
  static constexpr uint8_t STS_EXPECT = 1u << 3;
  static constexpr uint8_t STS_RESPONSE_RETRY = 1u << 1;

  static constexpr uint32_t VENDOR_DEVICE_ID = 0x001B15D1;  // the simulator's own part

  TpmTis(Machine &machine, const TpmTisConfig &config);
  ~TpmTis() override;

  // ---- bus face ---------------------------------------------------------------
  uint32_t MmioRead(uint32_t address, unsigned width) override;
  void MmioWrite(uint32_t address, unsigned width, uint32_t value) override;
  uint64_t SteadyUntilNs(uint32_t address, unsigned width) override;

  // ---- backdoor ---------------------------------------------------------------
  // Every command the TPM took for execution (at tpmGo), in order, and its answer
  // as it went into the FIFO (faults applied).
  const std::vector<std::vector<uint8_t>> &Commands() const { return commands_; }
  const std::vector<std::vector<uint8_t>> &Responses() const { return responses_; }
  // Index in Commands()/Responses() of the first exchange since the last reset.
  size_t FirstCommandThisBoot() const { return firstCommandThisBoot_; }
  // Who sends from now on (the boot runner says so as the firmware goes), and who sent
  // each of Commands(). A reset returns it to TPM_SENDER_FIRMWARE.
  void SetSender(uint16_t sender) { sender_ = sender; }
  const std::vector<uint16_t> &Senders() const { return senders_; }
  TisState State();
  bool LocalityActive() const { return localityActive_; }
  // The model behind the interface; null when an emulator takes the commands.
  TpmModel *model() { return model_.get(); }
  TpmEngine &engine() { return *engine_; }
  const TpmTisConfig &config() const { return config_; }
  // Why the swtpm this TPM was to start is not there; empty when it is, or when none
  // was asked for.
  const std::string &swtpmError() const { return swtpmError_; }
  // Registers written while no locality was active, or to the FIFO outside Ready
  // and Reception: writes a TPM ignores, which a driver should not make.
  uint32_t IgnoredWrites() const { return ignoredWrites_; }

  TpmTisFaults &faults() {
    machine_.ForgetSteadyRead();
    return faults_;
  }

  // PLTRST# is the TPM's reset line: _TPM_Init, the interface back to Idle with
  // locality 0 active. What the TPM saved (TPM_SaveState, TPM2_Shutdown(STATE))
  // survives; the record of commands is the observer's and stays.
  void Reset(BootEnd kind);

 private:
  uint8_t ReadByte(uint32_t offset);
  void WriteByte(uint32_t offset, uint8_t value);
  uint8_t StatusByte();
  uint16_t BurstCount();
  bool StatusValid() const;  // in Completion: stsValid has followed dataAvail
  uint32_t InterfaceId() const;
  uint32_t IntfCapability() const;
  void Settle();  // applies what virtual time has done since the last access
  void StartExecution();
  bool CommandComplete() const;

  Machine &machine_;
  TpmTisConfig config_;
  std::unique_ptr<TpmModel> model_;
  std::unique_ptr<SwtpmProcess> process_;  // before the link, which it outlives
  std::unique_ptr<TpmEngine> link_;
  TpmEngine *engine_ = nullptr;
  TpmTisFaults faults_;

  TisState state_ = TisState::Idle;
  bool localityActive_ = true;
  uint64_t readyAtNs_ = 0;
  uint64_t doneAtNs_ = 0;
  std::vector<uint8_t> command_;
  std::vector<uint8_t> response_;
  size_t responseRead_ = 0;
  std::vector<std::vector<uint8_t>> commands_;
  std::vector<uint16_t> senders_;
  uint16_t sender_ = TPM_SENDER_FIRMWARE;
  std::vector<std::vector<uint8_t>> responses_;
  uint32_t ignoredWrites_ = 0;
  uint32_t statusReads_ = 0;  // of TPM_STS's low byte since the reset
  std::string swtpmError_;
  size_t firstCommandThisBoot_ = 0;
};

// The chipset register at 0xFED30800 that tells firmware how the TPM 2.0 is reached.
// Bits 18:16 all set: no TPM 2.0 is routed to the TPM interface.
class TpmRoutingRegister : public MmioDevice {
 public:
  static constexpr uint32_t ADDRESS = 0xFED30800;
  static constexpr uint32_t NOT_ROUTED = 0x7u << 16;

  TpmRoutingRegister(Machine &machine, uint32_t value);
  uint32_t MmioRead(uint32_t address, unsigned width) override;
  void MmioWrite(uint32_t, unsigned, uint32_t) override {}  // strapped: read-only

  uint32_t value() const { return value_; }
  void SetValue(uint32_t value) { value_ = value; }

 private:
  uint32_t value_;
};

}  // namespace sim
