// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FwCfgScenario.h"
#include "pei/BoardPcdDatabase.h"

#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "Arch.h"
#include "TpmInterfaces.h"
#include "memcore/DimmSlotRegs.h"
#include "qemu/ScenarioFormat.h"

namespace boardsim {
namespace {

using ScenarioFormat::BootStep;
using ScenarioFormat::Peim;
using ScenarioFormat::RecordType;

class BlobWriter {
 public:
  void Put8(uint8_t v) { record_.push_back(v); }
  void Put16(uint16_t v) {
    Put8(static_cast<uint8_t>(v));
    Put8(static_cast<uint8_t>(v >> 8));
  }
  void Put32(uint32_t v) {
    Put16(static_cast<uint16_t>(v));
    Put16(static_cast<uint16_t>(v >> 16));
  }
  void Put64(uint64_t v) {
    Put32(static_cast<uint32_t>(v));
    Put32(static_cast<uint32_t>(v >> 32));
  }
  // Grows the record first, then copies into the room made: the bytes never overlap
  // the record, and the copy's destination is the exact room.
  void PutBytes(const void *data, size_t size) {
    if (size == 0) return;
    const size_t at = record_.size();
    record_.resize(at + size);
    std::memcpy(record_.data() + at, data, size);
  }
  void PadTo4() {
    while (record_.size() % 4 != 0) Put8(0);
  }

  void Begin(RecordType type) {
    record_.clear();
    type_ = type;
  }
  void End() {
    PadTo4();
    const size_t length = record_.size() + ScenarioFormat::RECORD_HEADER_SIZE;
    if (length > 0xFFFF) throw std::length_error("fw_cfg scenario record too long");
    Append16(static_cast<uint16_t>(type_));
    Append16(static_cast<uint16_t>(length));
    body_.insert(body_.end(), record_.begin(), record_.end());
    ++records_;
  }

  std::vector<uint8_t> Blob() const {
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(ScenarioFormat::MAGIC);
    out.push_back(static_cast<uint8_t>(ScenarioFormat::VERSION));
    out.push_back(static_cast<uint8_t>(ScenarioFormat::VERSION >> 8));
    out.push_back(static_cast<uint8_t>(records_));
    out.push_back(static_cast<uint8_t>(records_ >> 8));
    put32(static_cast<uint32_t>(ScenarioFormat::HEADER_SIZE + body_.size()));
    out.insert(out.end(), body_.begin(), body_.end());
    if (out.size() > ScenarioFormat::MAX_SIZE) throw std::length_error("fw_cfg scenario larger than the image takes");
    return out;
  }

 private:
  void Append16(uint16_t v) {
    body_.push_back(static_cast<uint8_t>(v));
    body_.push_back(static_cast<uint8_t>(v >> 8));
  }
  RecordType type_ = RecordType::BootMode;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> body_;
  uint32_t records_ = 0;
};

bool FixedSize(uint8_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// The page of the power-management block the image stands in for (its registers
// 0x1020 and 0x192C).
constexpr uint32_t POWER_MANAGEMENT_PAGE = 0x1000;
constexpr uint32_t PAGE_SIZE = 0x1000;

void PutStep(BlobWriter &w, BootStep kind, uint32_t operand, const std::array<uint32_t, 6> &args = {},
             bool hasResult = false) {
  w.Begin(RecordType::Step);
  w.Put32(static_cast<uint32_t>(kind));
  w.Put32(operand);
  for (uint32_t arg : args) w.Put32(arg);
  w.Put8(hasResult ? 1 : 0);
  w.End();
}

void PutMmioValue(BlobWriter &w, uint32_t address, uint32_t value) {
  w.Begin(RecordType::MmioValue);
  w.Put32(address);
  w.Put32(value);
  w.End();
}

}  // namespace

namespace {

// The board's records: the CMOS bytes it arrives with, its processors' signature, and
// the registers of its devices that QEMU lacks.
void PutBoard(BlobWriter &w, sim::Board &board) {
  const sim::BoardConfig &config = board.config();
  for (const auto &[index, value] : config.cmos) {
    w.Begin(RecordType::Cmos);
    w.Put8(index);
    w.Put8(value);
    w.End();
  }
  w.Begin(RecordType::Cpuid);
  w.Put32(config.machine.cpuidLeaf1Eax);
  w.End();
  // The DIMM slot registers as the board's slots report them.
  for (uint32_t socket = 0; socket < sim::DimmSlots::SOCKETS; ++socket)
    for (uint32_t channel = 0; channel < sim::DimmSlots::CHANNELS; ++channel)
      for (uint32_t slot = 0; slot < sim::DimmSlots::SLOTS; ++slot)
        PutMmioValue(w, DimmSlotRegs::Address(socket, channel, slot),
                     board.dimms().MmioRead(DimmSlotRegs::Address(socket, channel, slot), 4));
  // The power-management page: only what differs from its cleared state.
  for (uint32_t offset = POWER_MANAGEMENT_PAGE; offset < POWER_MANAGEMENT_PAGE + PAGE_SIZE; offset += 4) {
    const uint32_t value = board.pmc().Register(offset);
    if (value != 0) PutMmioValue(w, sim::PchPowerManagement::BASE + offset, value);
  }
}

// One boot's firmware setup and its steps.
void PutBoot(BlobWriter &w, const sim::Scenario &scenario, uint32_t index) {
  const sim::FirmwareSetup &setup = scenario.boots[index];
  w.Begin(RecordType::BootMode);
  w.Put32(setup.bootMode);
  w.Put8(static_cast<uint8_t>(setup.mpServices));
  w.End();

  w.Begin(RecordType::MemorySizes);
  w.Put32(setup.temporaryMemorySize);
  w.Put32(setup.permanentMemorySize);
  w.End();

  // The TpmInstancePcd the boot adds as its foundation starts (FirmwareSession::
  // StartFoundation): a pointer PCD holding the family's GUID.
  std::vector<pei::PcdEntry> pcds = setup.pcds;
  if (setup.tpmInstance)
    pcds.push_back(pei::PcdEntry{&board_pcd::TPM_TOKEN_SPACE, board_pcd::TPM_INSTANCE, sizeof(EFI_GUID),
                                 Arch::PointerToAddress(&*setup.tpmInstance)});
  for (const pei::PcdEntry &pcd : pcds) {
    w.Begin(RecordType::Pcd);
    w.Put32(pcd.Token);
    w.Put8(pcd.Size);
    w.Put8(pcd.TokenSpace != nullptr ? 1 : 0);
    const uint16_t dataLength = FixedSize(pcd.Size) ? 0 : pcd.Size;
    w.Put16(dataLength);
    EFI_GUID space{};
    if (pcd.TokenSpace != nullptr) space = *pcd.TokenSpace;
    w.PutBytes(&space, sizeof space);
    w.Put64(FixedSize(pcd.Size) ? pcd.Value : 0);
    // A pointer PCD's value is the address of its buffer on this host; the image
    // gets the bytes and points at its own copy.
    if (dataLength != 0) w.PutBytes(reinterpret_cast<const void *>(static_cast<uintptr_t>(pcd.Value)), dataLength);
    w.End();
  }

  for (const sim::VariableSetting &v : setup.variables) {
    w.Begin(RecordType::Variable);
    w.PutBytes(&v.guid, sizeof v.guid);
    w.Put32(v.attributes);
    const size_t nameBytes = (v.name.size() + 1) * 2;
    w.Put16(static_cast<uint16_t>(nameBytes));
    w.Put16(0);
    w.Put32(static_cast<uint32_t>(v.data.size()));
    for (char16_t c : v.name) w.Put16(static_cast<uint16_t>(c));
    w.Put16(0);
    w.PadTo4();
    w.PutBytes(v.data.data(), v.data.size());
    w.End();
  }

  for (const sim::HobSetting &h : setup.hobs) {
    w.Begin(RecordType::Hob);
    w.PutBytes(&h.name, sizeof h.name);
    w.Put32(static_cast<uint32_t>(h.data.size()));
    w.PutBytes(h.data.data(), h.data.size());
    w.End();
  }

  const sim::BoardDataSetup &boardData = setup.boardData;
  w.Begin(RecordType::BoardData);
  w.Put8(boardData.absent ? 1 : 0);
  w.Put8(0);
  w.Put16(0);
  w.Put32(boardData.callStatus);
  w.Put32(static_cast<uint32_t>(boardData.tableA.size()));
  w.Put32(static_cast<uint32_t>(boardData.tableB.size()));
  w.PutBytes(boardData.tableA.data(), boardData.tableA.size());
  w.PadTo4();
  w.PutBytes(boardData.tableB.data(), boardData.tableB.size());
  w.End();

  for (const auto &[offset, value] : setup.platformSettings) {
    w.Begin(RecordType::PlatformSetting);
    w.Put32(offset);
    w.Put8(value);
    w.End();
  }
  for (const sim::ServiceFaultSetting &f : setup.faults) {
    w.Begin(RecordType::ServiceFault);
    w.Put32(static_cast<uint32_t>(f.service));
    w.Put32(f.skip);
    w.Put32(f.count);
    w.Put32(f.status);
    w.End();
  }
  for (const EFI_GUID &guid : setup.absentPpis) {
    w.Begin(RecordType::AbsentPpi);
    w.PutBytes(&guid, sizeof guid);
    w.End();
  }

  // The boot as the simulated board's scenario runs it: the firmware's start
  // (FirmwareSession::StartFirmware: the foundation's fault plan, the setup's HOBs,
  // the board data module, the neighbour modules the setup has, the module, the
  // core, the policy's PlatformSettings bytes), then the core's own boot
  // (FirmwareSession::RunMemoryInit).
  PutStep(w, BootStep::ApplyFoundationFaults, 0);
  PutStep(w, BootStep::CreateHobs, 0);
  PutStep(w, BootStep::Dispatch, static_cast<uint32_t>(Peim::BoardData));
  if (setup.ipmiTransport) PutStep(w, BootStep::Dispatch, static_cast<uint32_t>(Peim::IpmiTransport));
  if (setup.meMessage) PutStep(w, BootStep::Dispatch, static_cast<uint32_t>(Peim::MeMessage));
  if (setup.meLocation) PutStep(w, BootStep::Dispatch, static_cast<uint32_t>(Peim::MeLocation));
  if (setup.flashProtectRequiredHob)
    PutStep(w, BootStep::Dispatch, static_cast<uint32_t>(Peim::FlashProtectRequiredHob));
  if (setup.tpmDriver) PutStep(w, BootStep::Dispatch, static_cast<uint32_t>(Peim::TpmDriver));
  PutStep(w, BootStep::Dispatch, static_cast<uint32_t>(Peim::MemHooks));
  PutStep(w, BootStep::Dispatch, static_cast<uint32_t>(Peim::MemoryInitCore));
  PutStep(w, BootStep::ApplyPlatformSettings, 0);
  PutStep(w, BootStep::RunMemoryInit, 0);
  // After the core's boot (sim::RunScenario): the slots called once more, then the
  // operating system's suspend to RAM when the next boot resumes from S3.
  for (uint32_t slot : setup.slotsAfterBoot) PutStep(w, BootStep::CallHook, slot, {}, true);
  if (sim::SuspendsToRamAfter(scenario, index)) PutStep(w, BootStep::OsSuspendToRam, 0);
}

}  // namespace

std::vector<uint8_t> FwCfgScenarioBlob(const sim::Scenario &scenario) {
  BlobWriter w;
  // The board is built only for its registers: it needs no TPM emulator of its own.
  sim::BoardConfig config = scenario.board;
  config.tpm.startSwtpm = false;
  sim::Board board(config);
  PutBoard(w, board);
  const auto after = scenario.afterCompletedBoot == sim::BootEnd::WarmReset
                         ? ScenarioFormat::AfterCompletedBoot::WarmRestart
                         : ScenarioFormat::AfterCompletedBoot::PowerCycle;
  for (uint32_t i = 0; i < scenario.boots.size(); ++i) {
    w.Begin(RecordType::BootBegin);
    w.Put32(i + 1);
    w.Put32(static_cast<uint32_t>(after));
    w.End();
    PutBoot(w, scenario, i);
  }
  return w.Blob();
}

bool WriteFwCfgScenario(const std::string &path, const sim::Scenario &scenario) {
  const std::vector<uint8_t> blob = FwCfgScenarioBlob(scenario);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(blob.data()), static_cast<std::streamsize>(blob.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace boardsim
