// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "devices/Bmc.h"

#include "SpareVector.h"

namespace sim {

using namespace KcsBmcRegs;

namespace {
// IPMI 2.0: the Storage network function, Add SEL Entry (section 31.6), the
// 16-byte SEL record and its system-event type, and the completion codes the BMC
// answers with.
constexpr uint8_t NETFN_STORAGE = 0x0A;
constexpr uint8_t CMD_ADD_SEL_ENTRY = 0x44;
constexpr unsigned SEL_RECORD_SIZE = 16;
constexpr uint8_t SEL_SYSTEM_EVENT_RECORD = 0x02;
constexpr uint8_t CC_SUCCESS = 0x00;
constexpr uint8_t CC_INVALID_COMMAND = 0xC1;
constexpr uint8_t CC_REQUEST_LENGTH_INVALID = 0xC7;
}  // namespace

// A board is built per fuzz input: the transfer buffers and the logs take the
// storage the thread's last BMC had.
Bmc::Bmc(Machine &machine) : machine_(machine) {
  TakeSpare<&Bmc::message_>(message_);
  TakeSpare<&Bmc::response_>(response_);
  TakeSpare<&Bmc::sel_>(sel_);
  TakeSpare<&Bmc::requests_>(requests_);
  PromisesSteadyReads();
  machine.ClaimPorts(DATA_PORT, 1, this);
  machine.ClaimPorts(COMMAND_PORT, 1, this);
}

Bmc::~Bmc() {
  KeepAsSpare<&Bmc::message_>(message_);
  KeepAsSpare<&Bmc::response_>(response_);
  KeepAsSpare<&Bmc::sel_>(sel_);
  KeepAsSpare<&Bmc::requests_>(requests_);
}

uint8_t Bmc::Status() const {
  return static_cast<uint8_t>(state_ << STATUS_STATE_SHIFT | (lastWasCommand_ ? STATUS_CD : 0) |
                              (ibf_ ? STATUS_IBF : 0) | (obf_ ? STATUS_OBF : 0));
}

uint32_t Bmc::PortRead(uint16_t port, unsigned width) {
  if (faults_.absent || width != 1) return 0xFF;
  if (port == COMMAND_PORT) return Status();
  obf_ = false;
  return output_;
}

// The status changes only with the host's writes and its reads of the data port,
// which take the output byte.
uint64_t Bmc::SteadyUntilNs(uint16_t port, unsigned width) {
  if (faults_.absent || width != 1 || port == COMMAND_PORT) return STEADY_UNTIL_CHANGED;
  return 0;
}

void Bmc::PortWrite(uint16_t port, unsigned width, uint32_t value) {
  if (faults_.absent || width != 1) return;
  const auto byte = static_cast<uint8_t>(value);
  lastWasCommand_ = port == COMMAND_PORT;
  ibf_ = true;
  // A BMC that never services its input buffer: the host sees IBF for ever.
  if (faults_.neverIdle) return;
  if (lastWasCommand_) {
    TakeCommand(byte);
  } else {
    TakeData(byte);
  }
  ibf_ = false;
}

void Bmc::Output(uint8_t byte) {
  output_ = byte;
  obf_ = true;
}

void Bmc::TakeCommand(uint8_t code) {
  switch (code) {
    case CONTROL_WRITE_START:
      state_ = STATE_WRITE;
      message_.clear();
      lastByteNext_ = false;
      return;
    case CONTROL_WRITE_END:
      if (state_ != STATE_WRITE) {
        state_ = STATE_ERROR;
        return;
      }
      lastByteNext_ = true;
      return;
    case CONTROL_GET_STATUS_ABORT:
      // The abort ends any transfer; the status byte (0: no error) is read back.
      state_ = STATE_IDLE;
      Output(0);
      return;
    default:
      state_ = STATE_ERROR;
      return;
  }
}

void Bmc::TakeData(uint8_t byte) {
  if (state_ == STATE_WRITE) {
    message_.push_back(byte);
    if (!lastByteNext_) return;
    requests_.push_back(message_);
    Execute(message_, response_);
    responseAt_ = 0;
    state_ = STATE_READ;
    Output(response_[responseAt_++]);
    return;
  }
  if (state_ == STATE_READ && byte == CONTROL_READ) {
    if (responseAt_ < response_.size()) {
      Output(response_[responseAt_++]);
    } else {
      // Past the last byte: idle, with a dummy byte for the host to take.
      state_ = STATE_IDLE;
      Output(0);
    }
    return;
  }
  state_ = STATE_ERROR;
}

void Bmc::Execute(const std::vector<uint8_t> &request, std::vector<uint8_t> &response) {
  const uint8_t netFnLun = request.empty() ? 0 : request[0];
  const uint8_t command = request.size() > 1 ? request[1] : 0;
  response.assign({static_cast<uint8_t>(netFnLun + (1u << 2)), command});
  const uint8_t netFn = netFnLun >> 2;
  if (netFn != NETFN_STORAGE || command != CMD_ADD_SEL_ENTRY) {
    response.push_back(CC_INVALID_COMMAND);
    return;
  }
  if (request.size() != 2u + SEL_RECORD_SIZE) {
    response.push_back(CC_REQUEST_LENGTH_INVALID);
    return;
  }
  // A planned error code refuses the record; a planned 0 is the success a BMC that
  // stores it answers.
  if (faults_.selCompletionCode && *faults_.selCompletionCode != CC_SUCCESS) {
    response.push_back(*faults_.selCompletionCode);
    return;
  }
  SelRecord record{};
  for (unsigned i = 0; i < SEL_RECORD_SIZE; ++i) record.bytes[i] = request[2 + i];
  // The BMC owns the record ID, and stamps system event records with its own time.
  const uint16_t id = nextRecordId_++;
  record.bytes[0] = static_cast<uint8_t>(id);
  record.bytes[1] = static_cast<uint8_t>(id >> 8);
  if (record.bytes[2] == SEL_SYSTEM_EVENT_RECORD) {
    const uint32_t now = ClockSeconds();
    for (unsigned i = 0; i < 4; ++i) record.bytes[3 + i] = static_cast<uint8_t>(now >> (8 * i));
  }
  record.storedAtNs = machine_.clock().NowNs();
  sel_.push_back(record);
  response.push_back(CC_SUCCESS);
  response.push_back(static_cast<uint8_t>(id));
  response.push_back(static_cast<uint8_t>(id >> 8));
}

uint32_t Bmc::ClockSeconds() const {
  return CLOCK_AT_POWER_ON + static_cast<uint32_t>((machine_.clock().NowNs() + hostRestartsNs_) / 1000000000u);
}

void Bmc::Reset(BootEnd kind) {
  hostRestartsNs_ += kind == BootEnd::WarmReset ? WARM_RESTART_NS : POWER_CYCLE_NS;
  machine_.ForgetSteadyRead();
  state_ = STATE_IDLE;
  ibf_ = obf_ = lastWasCommand_ = lastByteNext_ = false;
  message_.clear();
  response_.clear();
}

}  // namespace sim
