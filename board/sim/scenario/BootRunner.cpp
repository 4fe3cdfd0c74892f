// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "scenario/BootRunner.h"
#include "pei/BoardPcdDatabase.h"

#include "Arch.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <type_traits>
#include "core/ModuleEntry.h"
#include "MemorySettings.h"
#include "PlatformPolicy.h"
#include "memcore/MemoryInitCore.h"
#include "memcore/BootFlow.h"
#include "ppis/IpmiKcsTransport.h"
#include "TpmInterfaces.h"
#include "ppis/MeMessage.h"
#include "ppis/TpmDriver.h"
#include "ppis/FlashProtectRequiredHob.h"
#include "serial/SerialPort.h"
#include "SpareVector.h"
#include "BoardMemory.h"

namespace sim {
namespace {

// Adds what the foundation handed out while it lives to `total`, also when the
// call it measures ends the boot.
class UseMeter {
 public:
  UseMeter(const pei::PeiCoreInstance &pei, FoundationUse &total) : pei_(pei), total_(total), start_(Now()) {}
  ~UseMeter() {
    const FoundationUse now = Now();
    total_.Add({now.poolBytes - start_.poolBytes, now.pageBytes - start_.pageBytes, now.hobBytes - start_.hobBytes});
  }
  UseMeter(const UseMeter &) = delete;
  UseMeter &operator=(const UseMeter &) = delete;

 private:
  FoundationUse Now() const { return {pei_.PoolBytes, pei_.PageBytes, pei_.HobBytes}; }
  const pei::PeiCoreInstance &pei_;
  FoundationUse &total_;
  FoundationUse start_;
};

// hookUse_'s nodes of the last sessions of this thread, reused by the next: a session
// is made per boot.
std::map<uint32_t, FoundationUse> &SpareHookUse() {
  thread_local std::map<uint32_t, FoundationUse> spare;
  return spare;
}

// The foundation's instance (9 KB) of the last session of this thread, cleared for
// the next: a new one per boot came from fresh pages of the sanitizer's allocator in
// the fuzz harnesses, each a page fault.
std::unique_ptr<pei::PeiCoreInstance> &SparePeiCore() {
  thread_local std::unique_ptr<pei::PeiCoreInstance> spare;
  return spare;
}

std::unique_ptr<pei::PeiCoreInstance> NewPeiCore() {
  std::unique_ptr<pei::PeiCoreInstance> p = std::move(SparePeiCore());
  if (!p) return std::make_unique<pei::PeiCoreInstance>();
  // Cleared as the foundation's start clears it (all zero): assigned a new instance,
  // it was made and copied through the C library's memset and memcpy, which the fuzz
  // harnesses' sanitizer checks over both 9 KB.
  static_assert(std::is_trivially_copyable_v<pei::PeiCoreInstance>);
  FillBoardMemory(p.get(), sizeof(pei::PeiCoreInstance), 0);
  return p;
}

}  // namespace

FirmwareSession::FirmwareSession(Board &board, FirmwareSetup setup, MemoryRegion::HandOut handOut)
    : board_(board),
      setup_(std::move(setup)),
      scoped_(board.machine()),
      handOut_(handOut),
      temporary_(setup_.temporaryMemorySize, handOut),
      permanent_(setup_.permanentMemorySize, handOut),
      pei_(NewPeiCore()) {
  TakeSpare<&FirmwareSession::variables_>(variables_);
  TakeSpare<&FirmwareSession::openCalls_>(openCalls_);
  TakeSpare<&FirmwareSession::codeSpans_>(codeSpans_);
  // The image is loaded afresh on every boot, with its one writable byte set.
  SerialUsable = 1;
}

FirmwareSession::~FirmwareSession() {
  KeepAsSpare<&FirmwareSession::variables_>(variables_);
  KeepAsSpare<&FirmwareSession::openCalls_>(openCalls_);
  KeepAsSpare<&FirmwareSession::codeSpans_>(codeSpans_);
  while (!hookUse_.empty()) SpareHookUse().insert(hookUse_.extract(hookUse_.begin()));
  if (pei_->RegionBase != nullptr) MarkUsedMemory();
  if (!SparePeiCore()) SparePeiCore() = std::move(pei_);
}

// What the foundation wrote of the temporary region: after the move, what it had
// handed out there, all of it stale fill now; before it, what it has handed out
// (HOBs at the bottom, pool and pages at the top).
std::array<MemoryRegion::Span, 2> FirmwareSession::TemporaryWritten() const {
  const pei::PeiCoreInstance &p = *pei_;
  if (p.Migrated) return {{{p.StaleBase, p.StaleBottom}, {p.StaleBase + p.StaleTop, p.StaleSize - p.StaleTop}}};
  if (p.RegionBase == nullptr) return {};
  return {{{p.RegionBase, p.HobEnd + sizeof(EFI_HOB_GENERIC_HEADER)},
           {p.RegionBase + p.FreeTop, p.RegionSize - p.FreeTop}}};
}

// What the foundation wrote of the permanent region once PEI moved there: the moved
// HOB list and what was handed out since, at the top what the move copied and what
// was handed out below it. PEI keeps its offsets when it moves: above the old
// region's size the permanent range is never handed out, and the pages given back
// before the move were left behind, unwritten.
std::array<MemoryRegion::Span, 3> FirmwareSession::PermanentWritten() const {
  const pei::PeiCoreInstance &p = *pei_;
  if (!p.Migrated) return {};
  const MemoryRegion::Span list{p.RegionBase, p.HobEnd + sizeof(EFI_HOB_GENERIC_HEADER)};
  if (p.FreedBottom == p.FreedTop) return {{list, {p.RegionBase + p.FreeTop, p.StaleSize - p.FreeTop}, {}}};
  return {{list,
           {p.RegionBase + p.FreeTop, p.FreedBottom - p.FreeTop},
           {p.RegionBase + p.FreedTop, p.StaleSize - p.FreedTop}}};
}

// What the foundation handed out is all a boot writes in the board's memory, and the
// next boot's foundation writes most of it again: it is left for that boot (see
// MemoryRegion). After the move the temporary region's part of it is all stale
// fill; anything else is any bytes. A boot that ended before PEI moved wrote nothing
// in the permanent region (which the whole resident region's clear, and the look for
// it, took a twentieth of a dimm-failure cycle to find out), and what earlier boots
// left there stays.
void FirmwareSession::MarkUsedMemory() {
  if (pei_->Migrated) {
    for (const MemoryRegion::Span &s : TemporaryWritten()) temporary_.MarkLeftover(s.begin, s.length, pei::STALE_FILL);
    for (const MemoryRegion::Span &s : PermanentWritten()) permanent_.MarkLeftover(s.begin, s.length);
    return;
  }
  for (const MemoryRegion::Span &s : TemporaryWritten()) temporary_.MarkLeftover(s.begin, s.length);
  permanent_.MarkNoneUsed();  // only the foundation writes DRAM, once PEI has moved there
}

// Once PEI moved, the foundation writes no more of the temporary region, and what it
// wrote of the permanent one so far is the move's copy: the earlier boots' leftovers
// elsewhere are settled now, before the foundation hands out more.
void FirmwareSession::SettleMovedMemory() {
  if (handOut_ != MemoryRegion::HandOut::WithLeftovers || !pei_->Migrated || movedSettled_) return;
  movedSettled_ = true;
  const auto temporary = TemporaryWritten();
  temporary_.SettleLeftovers(temporary.data(), temporary.size());
  const auto permanent = PermanentWritten();
  permanent_.SettleLeftovers(permanent.data(), permanent.size());
}

void FirmwareSession::SettleLeftovers() {
  if (handOut_ != MemoryRegion::HandOut::WithLeftovers) return;
  if (pei_->Migrated) {
    SettleMovedMemory();
    return;
  }
  // DRAM that PEI never moved into keeps what earlier boots left, as DRAM does
  // through a reset: nothing of the boot lies there to look at.
  const auto temporary = TemporaryWritten();
  temporary_.SettleLeftovers(temporary.data(), temporary.size());
}

void FirmwareSession::StartFoundation() {
  // The variables' bytes lie in board memory, as in the flash part, so the
  // foundation's GetVariable copies them out into the firmware's buffers there with
  // the processor's string copy (BoardMemory.h); from the setup's own heap blocks,
  // each read went through the sanitizer's memcpy, which checked both whole ranges
  // first (a setup cache fill reads 37 KB of them). A buffer outside board memory
  // (on the firmware's stack) still takes the checked copy.
  size_t storeSize = 0;
  for (const auto &v : setup_.variables) storeSize += v.data.size();
  constexpr size_t STORE_GRANULE = 64u << 10;  // one size for the usual sets, so regions are reused
  // Each session writes its variables over the whole of what it stores, so the region
  // comes with the last store's bytes and they are settled past these; given back, they
  // are the region's leftovers, cleared for an owner that takes it cleared.
  variableStore_.reset();
  variableStore_.emplace((storeSize / STORE_GRANULE + 1) * STORE_GRANULE, MemoryRegion::HandOut::WithLeftovers);
  uint8_t *stored = variableStore_->data();
  const MemoryRegion::Span written{stored, storeSize};
  variableStore_->MarkLeftover(stored, storeSize);
  variables_.clear();
  for (const auto &v : setup_.variables) {
    if (!v.data.empty()) MoveBoardMemory(stored, v.data.data(), v.data.size());
    variables_.push_back(
        pei::VariableEntry{v.name.c_str(), v.guid, v.attributes, stored, static_cast<uint32_t>(v.data.size())});
    stored += v.data.size();
  }
  variableStore_->SettleLeftovers(&written, 1);
  if (setup_.tpmInstance) {
    tpmInstance_ = *setup_.tpmInstance;
    setup_.pcds.push_back(pei::PcdEntry{&board_pcd::TPM_TOKEN_SPACE, board_pcd::TPM_INSTANCE, sizeof(EFI_GUID),
                                        Arch::PointerToAddress(&tpmInstance_)});
  }
  pei::FoundationConfig config{};
  config.TemporaryMemory = temporary_.data();
  config.TemporarySize = static_cast<uint32_t>(temporary_.size());
  config.PermanentMemory = permanent_.data();
  config.PermanentSize = static_cast<uint32_t>(permanent_.size());
  config.BootMode = setup_.bootMode;
  config.MpServices = setup_.mpServices;
  config.Variables = variables_.data();
  config.VariableCount = static_cast<uint32_t>(variables_.size());
  config.Pcds = setup_.pcds.data();
  config.PcdCount = static_cast<uint32_t>(setup_.pcds.size());
  pei::PeiCoreStartup(pei_.get(), config);
  for (const auto &f : setup_.faults) pei::PeiFailService(pei_.get(), f.service, f.status, f.skip, f.count);
  for (const auto &guid : setup_.absentPpis) pei::PeiMakePpiAbsent(pei_.get(), &guid);
  started_ = true;
}

void FirmwareSession::CreateSetupHobs() {
  const EFI_PEI_SERVICES **ps = &pei_->ServicesPointer;
  for (const auto &h : setup_.hobs) {
    void *hob = nullptr;
    const size_t length = sizeof(EFI_HOB_GUID_TYPE) + h.data.size();
    if (length > 0xFFFFu ||
        EFI_ERROR((*ps)->CreateHob(ps, EFI_HOB_TYPE_GUID_EXTENSION, static_cast<uint16_t>(length), &hob)))
      continue;
    auto *guidHob = static_cast<EFI_HOB_GUID_TYPE *>(hob);
    guidHob->Name = h.name;
    std::copy(h.data.begin(), h.data.end(), static_cast<uint8_t *>(GuidHobData(guidHob)));
  }
}

void FirmwareSession::RunMemoryInit() {
  memcore::MemCoreRunBoot(Arch::PointerToAddress(permanent_.data()), permanent_.size());
  pei::PeiMigrateToPermanentMemory(pei_.get());
  SettleMovedMemory();
  board_.machine().CheckMm7Settled("the memory-init core's boot");
}

void FirmwareSession::RunSlotsAfterBoot() {
  for (uint32_t slot : setup_.slotsAfterBoot) {
    const uint32_t args[6] = {};
    uint32_t result = 0;
    memcore::MemCoreCallHook(slot, args, &result);
    board_.machine().CheckMm7Settled("hook slot " + std::to_string(slot));
  }
}

EFI_STATUS FirmwareSession::RunOsSuspendToRam() {
  board_.tpm().SetSender(TPM_SENDER_OS);
  const EFI_STATUS status = ppis::TpmOsSuspend();
  board_.tpm().SetSender(TPM_SENDER_FIRMWARE);
  return status;
}

EFI_STATUS FirmwareSession::RunIpmiTransportEntry() {
  return pei::PeiDispatchModule(pei_.get(), ppis::IpmiTransportEntryPoint);
}

EFI_STATUS FirmwareSession::RunModuleEntry() {
  UseMeter meter(*pei_, moduleEntryUse_);
  // Open until it returns: an entry point that ends the boot is closed with the boot.
  codeSpans_.push_back({CodeSpan::ENTRY_POINT, board_.machine().clock().NowNs(), 0, 0, false});
  const size_t span = codeSpans_.size() - 1;
  moduleEntryStatus_ = pei::PeiDispatchModule(pei_.get(), MemHooksEntryPoint);
  codeSpans_[span].endNs = board_.machine().clock().NowNs();
  codeSpans_[span].returned = true;
  board_.machine().CheckMm7Settled("the module entry point");
  return moduleEntryStatus_;
}

FoundationUse FirmwareSession::FoundationNow() const { return {pei_->PoolBytes, pei_->PageBytes, pei_->HobBytes}; }

void FirmwareSession::ObserveHookCall(void *context, uint32_t slot, bool after) {
  auto *self = static_cast<FirmwareSession *>(context);
  if (self->hookWatcher_) self->hookWatcher_(slot, after);
  if (!after && slot == 0 && self->setup_.setupCacheHobRefused && !self->setupCacheHobArmed_) {
    self->setupCacheHobArmed_ = true;
    pei::PeiFailService(self->pei_.get(), pei::Service::CreateHob, EFI_OUT_OF_RESOURCES, 0, 1);
  }
  if (!after) {
    self->codeSpans_.push_back(
        {slot, self->board_.machine().clock().NowNs(), 0, static_cast<uint32_t>(self->openCalls_.size()), false});
    self->openCalls_.push_back({slot, self->FoundationNow(), self->codeSpans_.size() - 1});
    self->board_.tpm().SetSender(static_cast<uint16_t>(slot));
    return;
  }
  self->CloseHookCall(true);
  self->board_.tpm().SetSender(self->openCalls_.empty() ? uint16_t{TPM_SENDER_FIRMWARE}
                                                        : static_cast<uint16_t>(self->openCalls_.back().slot));
}

void FirmwareSession::CloseHookCall(bool returned) {
  if (openCalls_.empty()) return;
  const OpenCall open = openCalls_.back();
  openCalls_.pop_back();
  const FoundationUse now = FoundationNow();
  auto use = hookUse_.find(open.slot);
  if (use == hookUse_.end()) {
    auto &spare = SpareHookUse();
    if (spare.empty()) {
      use = hookUse_.try_emplace(open.slot).first;
    } else {
      auto node = spare.extract(spare.begin());
      node.key() = open.slot;
      node.mapped() = FoundationUse{};
      use = hookUse_.insert(std::move(node)).position;
    }
  }
  use->second.Add(
      {now.poolBytes - open.start.poolBytes, now.pageBytes - open.start.pageBytes, now.hobBytes - open.start.hobBytes});
  codeSpans_[open.span].endNs = board_.machine().clock().NowNs();
  codeSpans_[open.span].returned = returned;
}

void FirmwareSession::CloseOpenSpans() {
  while (!openCalls_.empty()) CloseHookCall(false);
  for (auto &span : codeSpans_)
    if (span.slot == CodeSpan::ENTRY_POINT && !span.returned && span.endNs == 0)
      span.endNs = board_.machine().clock().NowNs();
}

const std::map<uint32_t, FoundationUse> &FirmwareSession::hookUse() {
  CloseOpenSpans();
  return hookUse_;
}

const std::vector<CodeSpan> &FirmwareSession::codeSpans() {
  CloseOpenSpans();
  return codeSpans_;
}

EFI_STATUS FirmwareSession::RunMemoryInitCoreEntry() {
  EFI_STATUS status = pei::PeiDispatchModule(pei_.get(), memcore::MemCoreEntryPoint);
  board_.machine().CheckMm7Settled("the memory-init core entry point");
  memcore::MemCoreObserveHookCalls(ObserveHookCall, this);
  return status;
}

EFI_STATUS FirmwareSession::StartFirmware() {
  StartFoundation();
  CreateSetupHobs();
  StartBoardDataModule();
  if (setup_.ipmiTransport) RunIpmiTransportEntry();
  if (setup_.meMessage) pei::PeiDispatchModule(pei_.get(), ppis::MeMessageEntryPoint);
  if (setup_.meLocation) pei::PeiDispatchModule(pei_.get(), ppis::MeLocationEntryPoint);
  if (setup_.flashProtectRequiredHob) pei::PeiDispatchModule(pei_.get(), ppis::FlashProtectRequiredHobEntryPoint);
  if (setup_.tpmDriver) {
    board_.tpm().SetSender(TPM_SENDER_DRIVER);
    tpmDriverStatus_ = pei::PeiDispatchModule(pei_.get(), ppis::TpmDriverEntryPoint);
    board_.tpm().SetSender(TPM_SENDER_FIRMWARE);
  }
  RunModuleEntry();
  RunMemoryInitCoreEntry();
  ApplyPlatformSettings();
  return moduleEntryStatus_;
}

void FirmwareSession::StartBoardDataModule() {
  const BoardDataSetup &b = setup_.boardData;
  ppis::BoardDataConfig config{};
  config.Absent = b.absent;
  config.TableA = b.tableA.empty() ? nullptr : b.tableA.data();
  config.LengthA = static_cast<uint32_t>(b.tableA.size());
  config.TableB = b.tableB.empty() ? nullptr : b.tableB.data();
  config.LengthB = static_cast<uint32_t>(b.tableB.size());
  config.CallStatus = b.callStatus;
  ppis::BoardDataModuleStart(&boardData_, config);
}

void FirmwareSession::ApplyPlatformSettings() {
  memcore::CoreRecords records{};
  memcore::MemCoreLocateRecords(&records);
  if (records.PlatformSettings == nullptr) return;
  for (const auto &[offset, value] : setup_.platformSettings)
    if (offset < PLATFORM_SETTINGS_SIZE) records.PlatformSettings[offset] = value;
  if (records.MemorySettings == nullptr) return;
  for (const auto &[offset, value] : setup_.memorySettings)
    if (offset < MEMORY_SETTINGS_SIZE) records.MemorySettings[offset] = value;
}

uint32_t FirmwareSession::CallHook(uint32_t slot, const std::array<uint32_t, 6> &args) {
  uint32_t result = 0;
  EFI_STATUS status;
  status = memcore::MemCoreCallHook(slot, args.data(), &result);
  board_.machine().CheckMm7Settled("hook slot " + std::to_string(slot));
  if (EFI_ERROR(status)) board_.machine().AddViolation("hook slot " + std::to_string(slot) + " could not be called");
  return result;
}

void FirmwareSession::InstallPermanentMemory() {
  memcore::MemCoreInstallMemory(Arch::PointerToAddress(permanent_.data()), permanent_.size());
  pei::PeiMigrateToPermanentMemory(pei_.get());
  SettleMovedMemory();
  board_.machine().CheckMm7Settled("the memory-discovered notifications");
}

void FirmwareSession::SetPcd(const EFI_GUID *tokenSpace, uint32_t token, uint8_t size, uint64_t value) {
  if (!started_) {
    setup_.pcds.push_back(pei::PcdEntry{tokenSpace, token, size, value});
    return;
  }
  auto &p = *pei_;
  for (uint32_t i = 0; i < p.PcdCount; ++i) {
    auto &e = p.PcdTable[i];
    const bool sameSpace = (e.TokenSpace == nullptr && tokenSpace == nullptr) ||
                           (e.TokenSpace != nullptr && tokenSpace != nullptr && GuidEqual(*e.TokenSpace, *tokenSpace));
    if (sameSpace && e.Token == token) {
      e.Size = size;
      e.Value = value;
      return;
    }
  }
  if (p.PcdCount < pei::MAX_PCDS) p.PcdTable[p.PcdCount++] = pei::PcdEntry{tokenSpace, token, size, value};
}

std::vector<const EFI_GUID *> FirmwareSession::InstalledPpiGuids() const {
  std::vector<const EFI_GUID *> out;
  for (uint32_t i = 0; i < pei_->PpiCount; ++i) out.push_back(pei_->Ppis[i].Descriptor->Guid);
  return out;
}

EFI_HOB_GUID_TYPE *FirmwareSession::FindHob(const EFI_GUID &name) const {
  return FindGuidHobInList(pei_->HobList, name);
}

std::vector<uint8_t> FirmwareSession::HobListBytes() const {
  const auto *first = reinterpret_cast<const uint8_t *>(pei_->HobList);
  if (first == nullptr) return {};
  const uint8_t *end = pei_->RegionBase + pei_->HobEnd + sizeof(EFI_HOB_GENERIC_HEADER);
  return std::vector<uint8_t>(first, end);
}

BootOutcome Catch(const std::function<void()> &body) {
  BootOutcome outcome;
  try {
    body();
  } catch (BootEnded &ended) {
    outcome.end = ended.reason;
    outcome.detail = std::move(ended.detail);
  }
  return outcome;
}

BootOutcome RunBoot(Board &board, const std::function<void()> &body,
                    const std::function<void(const BootOutcome &)> &atEnd, BootEnd afterCompletion) {
  const uint64_t start = board.machine().clock().NowNs();
  BootOutcome outcome = Catch(body);
  outcome.startNs = start;
  outcome.endNs = board.machine().clock().NowNs();
  if (atEnd) atEnd(outcome);
  // A boot that ran to its end is followed by a power cycle: the board is off until
  // the next one, and only battery-backed state remains.
  board.Reset(outcome.end == BootEnd::None ? afterCompletion : outcome.end);
  return outcome;
}

}  // namespace sim
