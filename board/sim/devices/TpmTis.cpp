// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "devices/TpmTis.h"

#include <algorithm>
#include <limits>

#include "devices/SwtpmLink.h"
#include "devices/SwtpmProcess.h"
#include "SpareVector.h"

namespace sim {

namespace {
// Turns register accesses in the TPM's MMIO window into commands for a TpmEngine and feeds the
// answers back through the FIFO. MmioRead and MmioWrite split an access into bytes; ReadByte and
// WriteByte first call Settle, so that the state has caught up with the virtual clock. The engine
// runs at once when tpmGo is written, and only the visibility of its answer waits for doneAtNs_.
// Configured faults bend timing, status and answers on the way. SteadyUntilNs has to agree with
// all of this, as it says how long a value read will hold. NEVER serves as a deadline that does
// not arrive.
constexpr uint64_t NEVER = std::numeric_limits<uint64_t>::max();
// The largest command a PC Client TPM buffers; past it the part stops expecting.
constexpr size_t COMMAND_BUFFER_SIZE = 4096;
// The tag takes bytes 0 and 1 and the big-endian size bytes 2 to 5, so the size is known once six
// bytes are in.
constexpr size_t SIZE_FIELD_END = 6;

// Register values of each interface as parts of that kind report them.
constexpr uint32_t TIS_INTERFACE_ID = 0xFFFFFFFF;          // no such register in TIS 1.3
constexpr uint32_t TIS_INTF_CAPABILITY = 0x20000017;       // version 010b: TIS 1.3; interrupt kinds
constexpr uint32_t PTP_FIFO_INTERFACE_ID = 0x00002000;     // FIFO active, version 0, CapFIFO
constexpr uint32_t PTP_FIFO_INTF_CAPABILITY = 0x30000017;  // version 011b: PTP FIFO
constexpr uint32_t CRB_INTERFACE_ID = 0x00004011;          // CRB active, version 1, CapCRB
constexpr uint8_t CRB_LOC_STATE = 0x83;                    // regValid, locality 0 assigned, not established
constexpr uint8_t STS3_TPM_FAMILY_20 = 1u << 2;            // TPM_STS bits 27:26 = 01b
}  // namespace

const char *TpmInterfaceName(TpmInterfaceKind kind) {
  switch (kind) {
    case TpmInterfaceKind::Tis:
      return "TIS 1.3";
    case TpmInterfaceKind::PtpFifo:
      return "PTP FIFO";
    case TpmInterfaceKind::Crb:
      return "PTP CRB";
  }
  return "?";
}

const char *TisStateName(TisState state) {
  switch (state) {
    case TisState::Idle:
      return "idle";
    case TisState::Ready:
      return "ready";
    case TisState::Reception:
      return "reception";
    case TisState::Execution:
      return "execution";
    case TisState::Completion:
      return "completion";
  }
  return "?";
}

TpmTis::TpmTis(Machine &machine, const TpmTisConfig &config) : machine_(machine), config_(config) {
  TakeSpare<&TpmTis::command_>(command_);
  TakeSpare<&TpmTis::commands_>(commands_);
  TakeSpare<&TpmTis::senders_>(senders_);
  TakeSpare<&TpmTis::responses_>(responses_);
  // A configured port takes precedence: no process is started when an emulator is already named.
  if (config_.swtpmPort == 0 && config_.startSwtpm) {
    process_ = std::make_unique<SwtpmProcess>(config_.family, config_.swtpmStateDir);
    config_.swtpmPort = process_->port();
    swtpmError_ = process_->error();
  }
  // The second condition matters when the process failed to start and the port is still 0: the
  // link is made anyway, so the model does not quietly stand in for the swtpm that was asked for.
  if (config_.swtpmPort != 0 || config_.startSwtpm) {
    link_ = std::make_unique<SwtpmLink>(config_.swtpmPort);
    engine_ = link_.get();
  } else {
    model_ = std::make_unique<TpmModel>(config.family);
    // engine_ owns nothing; it points at whichever of link_ or model_ was created, and exactly one
    // of them is.
    engine_ = model_.get();
  }
  PromisesSteadyReads();
  // The figures count the TIS and PTP FIFO registers, and the waits on them, as the TPM.
  machine.ClaimMmio(BASE, SIZE, this, "TPM");
}

TpmTis::~TpmTis() {
  // These are the same four vectors, with the same member keys, that the constructor passes to
  // TakeSpare; the two lists have to match.
  KeepAsSpare<&TpmTis::command_>(command_);
  KeepAsSpare<&TpmTis::commands_>(commands_);
  KeepAsSpare<&TpmTis::senders_>(senders_);
  KeepAsSpare<&TpmTis::responses_>(responses_);
}

uint32_t TpmTis::InterfaceId() const {
  // A value set in the configuration wins over the default of the interface kind.
  if (config_.interfaceId) return *config_.interfaceId;
  switch (config_.interface) {
    case TpmInterfaceKind::Tis:
      return TIS_INTERFACE_ID;
    case TpmInterfaceKind::PtpFifo:
      return PTP_FIFO_INTERFACE_ID;
    case TpmInterfaceKind::Crb:
      return CRB_INTERFACE_ID;
  }
  return TIS_INTERFACE_ID;
}

uint32_t TpmTis::IntfCapability() const {
  if (config_.intfCapability) return *config_.intfCapability;
  return config_.interface == TpmInterfaceKind::Tis ? TIS_INTF_CAPABILITY : PTP_FIFO_INTF_CAPABILITY;
}

bool TpmTis::CommandComplete() const {
  // A full buffer counts as complete whatever the size field says, which ends reception and keeps
  // command_ from growing past 4096 bytes.
  if (command_.size() >= COMMAND_BUFFER_SIZE) return true;
  if (command_.size() < SIZE_FIELD_END) return false;
  // With a size field of 12 the command is complete at its twelfth byte. A size of 6 or less is
  // met as soon as the field itself is in.
  return command_.size() >= TpmBigEndian32(command_, 2);
}

void TpmTis::Settle() {
  // Execution to Completion is the one state change that time alone causes, and it is applied
  // lazily on the next access. The wait in Ready is no state change; it is checked against
  // readyAtNs_ where it matters.
  if (state_ == TisState::Execution && machine_.clock().NowNs() >= doneAtNs_) state_ = TisState::Completion;
}

TisState TpmTis::State() {
  Settle();
  return state_;
}

uint8_t TpmTis::StatusByte() {
  switch (state_) {
    case TisState::Idle:
      return STS_VALID;
    case TisState::Ready:
      return STS_VALID | (machine_.clock().NowNs() >= readyAtNs_ ? STS_COMMAND_READY : 0);
    case TisState::Reception:
      // The || binds tighter than the ?:, so expect is set while bytes are missing or the fault
      // holds it. For a 12-byte command it stays set through byte 11 and drops with byte 12.
      return STS_VALID | (!CommandComplete() || faults_.expectStuck ? STS_EXPECT : 0);
    case TisState::Execution:
      return 0;  // stsValid is low while the TPM works
    case TisState::Completion:
      // During the configured delay dataAvail shows without stsValid, and the FIFO gives out
      // nothing yet.
      if (!StatusValid()) return STS_DATA_AVAIL;
      return STS_VALID | (responseRead_ < response_.size() ? STS_DATA_AVAIL : 0);
  }
  return 0;
}

bool TpmTis::StatusValid() const { return machine_.clock().NowNs() >= doneAtNs_ + faults_.dataAvailBeforeValidNs; }

uint16_t TpmTis::BurstCount() {
  if (faults_.burstCountStuckZero) return 0;
  switch (state_) {
    case TisState::Ready:
      return machine_.clock().NowNs() >= readyAtNs_ ? config_.burstSize : 0;
    case TisState::Reception:
      return config_.burstSize;
    case TisState::Completion:
      // With a 40-byte response and a burst size of 32 this gives 32 at first, still 32 after 8
      // bytes are read, 8 after 32 bytes, and 0 at the end.
      return static_cast<uint16_t>(std::min<size_t>(response_.size() - responseRead_, config_.burstSize));
    default:
      return 0;
  }
}

uint8_t TpmTis::ReadByte(uint32_t offset) {
  Settle();
  if (config_.interface == TpmInterfaceKind::Crb) {
    if (offset == ACCESS) return CRB_LOC_STATE;
    if (offset >= INTERFACE_ID && offset < INTERFACE_ID + 4)
      return static_cast<uint8_t>(InterfaceId() >> (8 * (offset - INTERFACE_ID)));
    return 0;
  }
  if (offset == ACCESS) return ACCESS_VALID | (localityActive_ ? ACCESS_ACTIVE_LOCALITY : 0) | ACCESS_ESTABLISHMENT;
  // A four-byte register is served one byte at a time, lowest first: offset 0x17 of the value
  // 0x30000017 is shifted by 24 and gives 0x30.
  if (offset >= INTF_CAPABILITY && offset < INTF_CAPABILITY + 4)
    return static_cast<uint8_t>(IntfCapability() >> (8 * (offset - INTF_CAPABILITY)));
  if (offset >= INTERFACE_ID && offset < INTERFACE_ID + 4)
    return static_cast<uint8_t>(InterfaceId() >> (8 * (offset - INTERFACE_ID)));
  if (offset >= DID_VID && offset < DID_VID + 4)
    return static_cast<uint8_t>(VENDOR_DEVICE_ID >> (8 * (offset - DID_VID)));
  if (offset == RID) return 0x01;
  const bool statusOrFifo = (offset >= STS && offset <= STS_BYTE3) || (offset >= DATA_FIFO && offset < DATA_FIFO + 4);
  if (!statusOrFifo) return 0;
  // Identification and access registers were answered above, so they read normally without an
  // active locality; only status and FIFO float.
  if (!localityActive_) return 0xFF;
  if (offset == STS) {
    // The counter takes the value before the increment, so it is zero-based. With
    // statusGlitchAfter 2 and three glitches, the third to fifth reads are replaced. The first
    // comparison also keeps the subtraction from wrapping.
    const uint32_t read = statusReads_++;
    if (read >= faults_.statusGlitchAfter && read - faults_.statusGlitchAfter < faults_.statusGlitches.size())
      return faults_.statusGlitches[read - faults_.statusGlitchAfter];
    return StatusByte();
  }
  if (offset == BURST_COUNT) return static_cast<uint8_t>(BurstCount());
  if (offset == BURST_COUNT + 1) return static_cast<uint8_t>(BurstCount() >> 8);
  if (offset == STS_BYTE3) return config_.family == TpmFamily::Tpm20 ? STS3_TPM_FAMILY_20 : 0;
  // The FIFO: the next response byte, or all ones when there is none to give.
  if (state_ == TisState::Completion && StatusValid() && responseRead_ < response_.size())
    return response_[responseRead_++];
  return 0xFF;
}

void TpmTis::StartExecution() {
  commands_.push_back(command_);
  senders_.push_back(sender_);
  // The engine gets the command as received; the faults below alter only its answer, so its own
  // state moves on as if nothing were wrong.
  std::vector<uint8_t> response = engine_->Execute(command_);
  // The command is already in commands_, hence the -1. With 5 commands from earlier boots the
  // first of this boot makes the size 6, and 6 - 1 - 5 is key 0.
  const auto planned = faults_.answers.find(commands_.size() - 1 - firstCommandThisBoot_);
  if (planned != faults_.answers.end()) {
    response = planned->second;
  } else if (faults_.responseTag && response.size() >= 2) {
    response[0] = static_cast<uint8_t>(*faults_.responseTag >> 8);
    response[1] = static_cast<uint8_t>(*faults_.responseTag);
  }
  if (planned == faults_.answers.end() && faults_.extraResponseBytes != 0 && response.size() >= SIZE_FIELD_END) {
    response.resize(response.size() + faults_.extraResponseBytes, 0);
    const auto size = static_cast<uint32_t>(response.size());
    // The size field is rewritten, high byte first, to the new total: a 10-byte answer with 2
    // extra bytes then says 00 00 00 0C.
    for (int i = 0; i < 4; ++i) response[2 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  }
  // This runs after the padding so that the forced size has the last word; the number of bytes in
  // the FIFO does not change.
  if (planned == faults_.answers.end() && faults_.responseSizeField && response.size() >= SIZE_FIELD_END) {
    for (int i = 0; i < 4; ++i) response[2 + i] = static_cast<uint8_t>(*faults_.responseSizeField >> (24 - 8 * i));
  }
  // The record takes its copy before the move on the next line empties the local vector.
  responses_.push_back(response);
  response_ = std::move(response);
  responseRead_ = 0;
  command_.clear();
  state_ = TisState::Execution;
  doneAtNs_ = faults_.neverCompletes ? NEVER : machine_.clock().NowNs() + config_.executionNs;
}

void TpmTis::WriteByte(uint32_t offset, uint8_t value) {
  Settle();
  if (config_.interface == TpmInterfaceKind::Crb) return;  // the CRB registers are not modelled
  if (offset == ACCESS) {
    // Giving up the locality wins when both bits are written together: 0x22 leaves it inactive.
    if (value & ACCESS_ACTIVE_LOCALITY)
      localityActive_ = false;
    else if (value & ACCESS_REQUEST_USE)
      localityActive_ = true;
    return;
  }
  const bool statusOrFifo = (offset >= STS && offset <= STS_BYTE3) || (offset >= DATA_FIFO && offset < DATA_FIFO + 4);
  if (!statusOrFifo) return;
  if (!localityActive_) {
    ++ignoredWrites_;
    return;
  }
  const uint64_t now = machine_.clock().NowNs();
  if (offset == STS) {
    if (value & STS_COMMAND_READY) {
      // From Idle the TPM gets ready; from any later state the exchange is
      // abandoned and the TPM gets ready for a new one.
      if (state_ != TisState::Ready) {
        command_.clear();
        response_.clear();
        responseRead_ = 0;
        state_ = TisState::Ready;
        readyAtNs_ = faults_.neverReady ? NEVER : now + config_.readyDelayNs;
      }
    }
    // Since commandReady is handled first, a byte with both bits set abandons the command and does
    // not run it. A go before the last command byte has no effect either.
    if ((value & STS_GO) && state_ == TisState::Reception && CommandComplete() && !faults_.expectStuck)
      StartExecution();
    // Rewinding the read position lets the driver fetch the same response again without a new
    // command.
    if ((value & STS_RESPONSE_RETRY) && state_ == TisState::Completion) responseRead_ = 0;
    return;
  }
  if (offset > STS && offset <= STS_BYTE3) return;  // burst count is read-only
  // The first FIFO byte starts the command. Before readyAtNs_ it falls through to the end, where
  // it is counted as ignored and not stored.
  if (state_ == TisState::Ready && now >= readyAtNs_) {
    state_ = TisState::Reception;
    command_.assign(1, value);
    return;
  }
  // Bytes beyond the declared size are not stored; they count as ignored writes.
  if (state_ == TisState::Reception && !CommandComplete()) {
    command_.push_back(value);
    return;
  }
  ++ignoredWrites_;
}

uint32_t TpmTis::MmioRead(uint32_t address, unsigned width) {
  if (faults_.absent) return 0xFFFFFFFF;
  const uint32_t offset = address - BASE;
  // Only locality 0 is modelled: the others float.
  if (offset >= 0x1000) return 0xFFFFFFFF;
  uint32_t v = 0;
  // The byte at the lowest address lands in the low bits. A four-byte FIFO read takes four
  // response bytes, so 80 01 00 00 arrives as 0x00000180.
  for (unsigned i = 0; i < width; ++i) v |= uint32_t{ReadByte(offset + i)} << (8 * i);
  return v;
}

// A FIFO read takes a response byte; otherwise the status and burst count change
// when commandReady rises and when the TPM is done, and with writes.
uint64_t TpmTis::SteadyUntilNs(uint32_t address, unsigned width) {
  const uint32_t offset = address - BASE;
  if (faults_.absent || offset >= 0x1000 || config_.interface == TpmInterfaceKind::Crb) return STEADY_UNTIL_CHANGED;
  // This tests for overlap, not equality: a four-byte read at 0x21 reaches 0x24 and takes a
  // response byte. The 0 means such a read must not be assumed to repeat its value.
  if (offset + width > DATA_FIFO && offset < DATA_FIFO + 4) return 0;
  // Every read of a glitching status counts, and the read after the last glitch is the model's again.
  if (offset <= STS && offset + width > STS && !faults_.statusGlitches.empty() &&
      statusReads_ <= uint64_t{faults_.statusGlitchAfter} + faults_.statusGlitches.size())
    return 0;
  // These deadlines mirror the clock comparisons in StatusByte and BurstCount. A new
  // time-dependent value there needs its deadline here, or a waiting reader could miss the change.
  if (state_ == TisState::Ready && machine_.clock().NowNs() < readyAtNs_) return readyAtNs_;
  if (state_ == TisState::Execution) return doneAtNs_;
  if (state_ == TisState::Completion && !StatusValid()) return doneAtNs_ + faults_.dataAvailBeforeValidNs;
  return STEADY_UNTIL_CHANGED;
}

void TpmTis::MmioWrite(uint32_t address, unsigned width, uint32_t value) {
  if (faults_.absent) return;
  const uint32_t offset = address - BASE;
  if (offset >= 0x1000) return;
  for (unsigned i = 0; i < width; ++i) WriteByte(offset + i, static_cast<uint8_t>(value >> (8 * i)));
}

void TpmTis::Reset(BootEnd) {
  // A reset changes register values without a bus write, as the faults() accessor can, so what is
  // known of an earlier read no longer holds.
  machine_.ForgetSteadyRead();
  engine_->Init();
  // commands_ keeps its history across boots, so this mark moves instead and planned answers count
  // from 0 again.
  firstCommandThisBoot_ = commands_.size();
  statusReads_ = 0;
  sender_ = TPM_SENDER_FIRMWARE;
  // The old deadlines can stay: readyAtNs_ is set on entering Ready and doneAtNs_ on entering
  // Execution, before either is consulted again.
  state_ = TisState::Idle;
  localityActive_ = true;
  command_.clear();
  response_.clear();
  responseRead_ = 0;
}

TpmRoutingRegister::TpmRoutingRegister(Machine &machine, uint32_t value) : value_(value) {
  machine.ClaimMmio(ADDRESS, 4, this);
}

// The shift serves reads inside the register: at ADDRESS + 2, NOT_ROUTED reads as 7.
uint32_t TpmRoutingRegister::MmioRead(uint32_t address, unsigned) { return value_ >> (8 * (address - ADDRESS)); }

}  // namespace sim
