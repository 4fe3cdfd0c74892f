// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "devices/MeDevice.h"

#include "ppis/MeMailboxRegs.h"

namespace sim {

namespace {
// Two PCI functions and a mailbox share one state. Configuration reads go through
// Function::ConfigRead to Register, which computes the status values on the spot from behaviour_
// and the virtual time since bootStartNs_. Mailbox writes collect in request_ until a send
// command, which builds response_; reads then take it out one dword at a time. Reset restarts the
// delay and empties the mailbox, but keeps behaviour_, the hidden state and the counters.
constexpr uint32_t ALL_ONES = 0xFFFFFFFFu;
constexpr uint32_t VENDOR_DEVICE = 0x1BE08086;  // Intel, an ME host interface
constexpr uint32_t READY_BIT = 1u << 31;
constexpr uint32_t KIND_REQUEST = 0x000011F0;
constexpr uint32_t KIND_ANSWER_HEADER = 0x000091F0;  // group 0xF0, command 0x11 with the response flag
}  // namespace

// Both host-interface functions and the mailbox are one device to a board team: the
// boot figures count them, and the time spent waiting on them, as the ME.
MeDevice::MeDevice(Machine &machine, PciConfigHost &host) : machine_(machine) {
  host.Attach(BUS, DEVICE, 0, &first_, "ME");
  host.Attach(BUS, DEVICE, 1, &second_, "ME");
  machine.ClaimMmio(MeMailboxRegs::BASE, MeMailboxRegs::SIZE, this, "ME");
}

bool MeDevice::Ready() const {
  // A negative delay has to be caught before the cast below, which would make it a huge unsigned
  // number.
  if (behaviour_.readyAfterMs < 0) return false;
  return machine_.clock().NowNs() - bootStartNs_ >= static_cast<uint64_t>(behaviour_.readyAfterMs) * 1000000u;
}

uint32_t MeDevice::Status1() const {
  const uint8_t state = Ready() ? behaviour_.stateWhenReady : behaviour_.stateWhileStarting;
  // State goes to bits 3:0, error to 15:12 and mode to 19:16: state 5, error 3 and mode 2 read as
  // 0x00023005.
  return (uint32_t{state} & 0xF) | (uint32_t{behaviour_.errorField} & 0xF) << 12 |
         (uint32_t{behaviour_.modeField} & 0xF) << 16;
}

uint32_t MeDevice::SecondStatus1() const { return (Ready() ? READY_BIT : 0) | (behaviour_.flagBitSet ? 1u : 0u); }

uint32_t MeDevice::Status(uint8_t reg) const {
  switch (reg) {
    case 0x40:
      return Status1();
    case 0x48:
      return 0x00000000;
    case 0x60:
      return (uint32_t{behaviour_.status3Field} & 0x7) << 4;
    case 0x64:
    case 0x68:
    case 0x6C:
      return 0x00000000;
    default:
      return 0;
  }
}

uint32_t MeDevice::Register(uint8_t function, uint8_t offset) const {
  // This test comes first so that a hidden ME hides its vendor ID too.
  if (Hidden()) return ALL_ONES;
  const uint8_t dword = offset & 0xFC;
  if (dword == 0x00) return VENDOR_DEVICE;
  if (function == 1) return dword == 0x40 ? SecondStatus1() : 0;
  return Status(dword);
}

uint32_t MeDevice::Function::ConfigRead(uint8_t offset, unsigned) {
  ++me_.configReads_;
  // A read of any byte in the dword counts, even while the ME is hidden.
  if (number_ == 1 && (offset & 0xFC) == 0x40) ++me_.secondStatusReads_;
  const uint32_t dword = me_.Register(number_, offset);
  const uint32_t shift = (offset & 3u) * 8;
  return dword >> shift;
}

uint32_t MeDevice::MmioRead(uint32_t address, unsigned) {
  if (Hidden()) return ALL_ONES;
  switch (address - MeMailboxRegs::BASE) {
    case MeMailboxRegs::RESPONSE_LENGTH:
      if (answered_ && behaviour_.answerLength) return *behaviour_.answerLength;
      return static_cast<uint32_t>(response_.size() * 4);
    case MeMailboxRegs::RESPONSE:
      // Reading consumes a dword; past the end it yields 0 and the position stays, until a send or
      // reset starts over.
      return responseAt_ < response_.size() ? response_[responseAt_++] : 0;
    default:
      return 0;
  }
}

void MeDevice::MmioWrite(uint32_t address, unsigned, uint32_t value) {
  if (Hidden()) return;
  switch (address - MeMailboxRegs::BASE) {
    case MeMailboxRegs::REQUEST:
      request_.push_back(value);
      return;
    case MeMailboxRegs::CONTROL:
      // Any other control value leaves the collected request waiting.
      if (value != MeMailboxRegs::CONTROL_SEND) return;
      response_.clear();
      responseAt_ = 0;
      // Only a message of exactly one matching dword is answered. For anything else the old
      // response is already gone, so the length reads 0.
      answered_ = request_.size() == 1 && request_[0] == KIND_REQUEST;
      if (answered_) {
        ++queries_;
        // Code fills bits 2:0 and detail starts at bit 3: code 2 with detail 1 gives 0xA.
        const uint32_t data = (uint32_t{behaviour_.kindCode} & 0x7) | uint32_t{behaviour_.kindDetail} << 3;
        switch (behaviour_.answer) {
          case MeBehaviour::Answer::Normal:
            response_ = {KIND_ANSWER_HEADER, data};
            break;
          case MeBehaviour::Answer::ResponseFlagClear:
            response_ = {KIND_REQUEST, data};
            break;
          case MeBehaviour::Answer::WrongLength:
            response_ = {KIND_ANSWER_HEADER, data, 0};
            break;
          case MeBehaviour::Answer::None:
            // The response stays empty, yet the query counts as answered, so an answerLength
            // override still applies.
            break;
          case MeBehaviour::Answer::Words:
            response_ = behaviour_.answerWords;
            break;
        }
      }
      // Dropped after each send, answered or not; leftover dwords would make the next query too
      // long to match.
      request_.clear();
      return;
    default:
      return;
  }
}

void MeDevice::Reset(BootEnd) {
  bootStartNs_ = machine_.clock().NowNs();
  request_.clear();
  response_.clear();
  responseAt_ = 0;
  answered_ = false;
}

}  // namespace sim
