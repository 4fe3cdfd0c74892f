// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Machine.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <typeinfo>

#include "SpareVector.h"

namespace sim {

Machine *g_currentMachine = nullptr;

namespace {

// Poll detection keys registers by space: ports and MMIO addresses apart.
constexpr uint64_t MMIO_SPACE = uint64_t{1} << 32;
#ifdef NDEBUG
constexpr bool CHECKED_BUILD = false;
#else
constexpr bool CHECKED_BUILD = true;  // the tests' builds
#endif
}  // namespace

// Demangled once per class: every board built claims its devices' registers under
// these names. A board has a dozen classes of device: they are looked up by the
// address of their type_info first (one object per class in a program that does not
// load libraries of models), by type then, without hashing the mangled name.
const std::string &ClassName(const std::type_info &type) {
  thread_local std::vector<std::pair<const std::type_info *, std::unique_ptr<std::string>>> names;
  for (const auto &[known, name] : names)
    if (known == &type) return *name;
  for (const auto &[known, name] : names)
    if (*known == type) return *name;
  int status = 0;
  char *text = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && text != nullptr ? text : type.name();
  std::free(text);
  const auto colon = name.rfind("::");
  names.emplace_back(&type, std::make_unique<std::string>(colon == std::string::npos ? name : name.substr(colon + 2)));
  return *names.back().second;
}

const char *AccessKindName(AccessKind kind) {
  switch (kind) {
    case AccessKind::PortRead:
      return "in";
    case AccessKind::PortWrite:
      return "out";
    case AccessKind::MmioRead:
      return "mmio-read";
    case AccessKind::MmioWrite:
      return "mmio-write";
    case AccessKind::MsrRead:
      return "rdmsr";
    case AccessKind::MsrWrite:
      return "wrmsr";
  }
  return "?";
}

const char *BootEndName(BootEnd end) {
  switch (end) {
    case BootEnd::None:
      return "completed";
    case BootEnd::DeadLoop:
      return "dead loop";
    case BootEnd::ColdReset:
      return "cold reset";
    case BootEnd::WarmReset:
      return "warm reset";
    case BootEnd::Shutdown:
      return "shutdown";
    case BootEnd::PowerLoss:
      return "power loss";
    case BootEnd::Fault:
      return "fault";
  }
  return "?";
}

Machine::PortTable &Machine::SparePortTable() {
  thread_local PortTable spare;
  return spare;
}

Machine::PortTable Machine::NewPortTable() {
  if (SparePortTable()) return std::move(SparePortTable());
  return PortTable{static_cast<PortSlot *>(std::calloc(PORTS, sizeof(PortSlot)))};
}

Machine::~Machine() {
  KeepAsSpare<&Machine::runs_>(runs_);
  KeepAsSpare<&Machine::waitSpans_>(waitSpans_);
  // Given back last to first, so that the next board's first device takes the first
  // device's storage: boards are built alike.
  for (auto e = figures_.rbegin(); e != figures_.rend(); ++e)
    KeepInSparePool<&FiguresEntryState::lastWrites>(e->lastWrites);
  KeepAsSpare<&Machine::figures_>(figures_);
  KeepAsSpare<&Machine::mmio_>(mmio_);
  if (ports_ && !SparePortTable()) {
    for (const auto &[first, count] : claimedPorts_) std::memset(&ports_[first], 0, count * sizeof(PortSlot));
    SparePortTable() = std::move(ports_);
  }
  KeepAsSpare<&Machine::claimedPorts_>(claimedPorts_);
  KeepAsSpare<&Machine::cpus_>(cpus_);
  KeepAsSpare<&Machine::socketEntry_>(socketEntry_);
}

Machine::Machine(const MachineConfig &config) {
  TakeSpare<&Machine::runs_>(runs_);
  TakeSpare<&Machine::waitSpans_>(waitSpans_);
  TakeSpare<&Machine::figures_>(figures_);
  TakeSpare<&Machine::mmio_>(mmio_);
  TakeSpare<&Machine::claimedPorts_>(claimedPorts_);
  TakeSpare<&Machine::cpus_>(cpus_);
  TakeSpare<&Machine::socketEntry_>(socketEntry_);
  processorsPerSocket_ = config.processorsPerSocket;
  while ((1u << packageShift_) < config.processorsPerSocket) ++packageShift_;
  cpus_.reserve(config.sockets * config.processorsPerSocket);
  for (uint32_t s = 0; s < config.sockets; ++s) {
    for (uint32_t p = 0; p < config.processorsPerSocket; ++p) {
      Processor cpu;
      cpu.index = static_cast<uint32_t>(cpus_.size());
      cpu.socket = s;
      cpu.x2ApicId = s << packageShift_ | p;
      cpu.cpuidLeaf1Eax = config.cpuidLeaf1Eax;
      cpus_.push_back(cpu);
    }
  }
  uint64_t platformInfo = static_cast<uint64_t>(config.tscRatio) << 8;
  if (config.flashProtectFeature) platformInfo |= MSR_PLATFORM_INFO_FLASH_PROTECT;
  for (auto &cpu : cpus_) {
    for (const auto &[index, value] : config.msrs) cpu.msrs[index] = value;
    cpu.msrs[MSR_PLATFORM_INFO] = platformInfo;
  }
  FiguresEntry("(no device)");  // entry 0
  for (uint32_t s = 0; s < config.sockets; ++s) socketEntry_.push_back(FiguresEntry("CPU socket " + std::to_string(s)));
}

void Machine::ClaimPorts(uint16_t first, uint32_t count, PortDevice *device, std::string name) {
  const uint32_t entry = FiguresEntry(name.empty() ? ClassName(typeid(*device)) : name);
  if (!ports_) throw std::bad_alloc();
  count = std::min<uint32_t>(count, PORTS - first);
  for (uint32_t port = first; port < first + count; ++port) ports_[port] = PortSlot{device, entry};
  steady_.valid = false;  // the port may have floated until now
  claimedPorts_.emplace_back(first, count);
}
void Machine::ClaimMmio(uint32_t base, uint32_t size, MmioDevice *device, std::string name) {
  for (const MmioClaim &c : mmio_)
    mmioClaimsOverlap_ = mmioClaimsOverlap_ || (base - c.base < c.size) || (c.base - base < size);
  mmio_.push_back({base, size, device, FiguresEntry(name.empty() ? ClassName(typeid(*device)) : name)});
}

// The first claim that covers `address`. Polls and block transfers hit one device
// access after access, so the claim found last is tried first; when claims overlap,
// the first in order always wins, and the list is walked every time.
const Machine::MmioClaim *Machine::ClaimAt(uint32_t address) {
  if (lastMmio_ < mmio_.size() && address - mmio_[lastMmio_].base < mmio_[lastMmio_].size) return &mmio_[lastMmio_];
  for (size_t i = 0; i < mmio_.size(); ++i) {
    if (address - mmio_[i].base < mmio_[i].size) {
      if (!mmioClaimsOverlap_) lastMmio_ = i;
      return &mmio_[i];
    }
  }
  return nullptr;
}

// A board names a few dozen devices, each as it is built: looking through them costs
// less than a map's node and copy of each name, a board made per fuzz input.
uint32_t Machine::FiguresEntry(const std::string &device) {
  for (size_t i = 0; i < figures_.size(); ++i)
    if (figures_[i].name == device) return static_cast<uint32_t>(i);
  figures_.emplace_back();
  figures_.back().name = device;
  TakeSpareFromPool<&FiguresEntryState::lastWrites>(figures_.back().lastWrites);
  return static_cast<uint32_t>(figures_.size() - 1);
}

void Machine::AttributeAccess(uint32_t entry, uint64_t reg) {
  if (entry >= figures_.size()) return;
  attributedEntry_ = entry;
  attributedReg_ = reg;
  ++figures_[entry].figures.pciAccesses;
}

std::map<std::string, DeviceFigures> Machine::Figures() const {
  std::map<std::string, DeviceFigures> out;
  for (const auto &e : figures_) {
    const DeviceFigures &f = e.figures;
    if (f.portAccesses || f.mmioAccesses || f.msrAccesses || f.pciAccesses || f.waitNs) out[e.name] = f;
  }
  return out;
}

std::vector<WaitSpan> Machine::WaitSpans() const {
  std::vector<WaitSpan> out;
  out.reserve(waitSpans_.size());
  for (const auto &w : waitSpans_) out.push_back({figures_[w.entry].name, w.startNs, w.endNs});
  return out;
}

void Machine::ClearFigures() {
  waitSpans_.clear();
  for (auto &e : figures_) {
    std::string name = std::move(e.name);
    auto writes = std::move(e.lastWrites);  // the storage stays with the device
    writes.clear();
    e = FiguresEntryState{};
    e.name = std::move(name);
    e.lastWrites = std::move(writes);
  }
  attributedEntry_ = NO_ATTRIBUTION;
  lastPolled_ = 0;
}

// A poll is the firmware asking one register the same question again and getting
// the same answer, having done nothing else in between but the same selects
// (TrackWrite, TrackReadAccess).
uint32_t Machine::WrittenRegister(FiguresEntryState &e, uint64_t reg, uint32_t value) {
  auto &writes = e.lastWrites;
  const auto at = static_cast<size_t>(
      std::lower_bound(writes.begin(), writes.end(), reg,
                       [](const std::pair<uint64_t, uint32_t> &w, uint64_t r) { return w.first < r; }) -
      writes.begin());
  if (at == writes.size() || writes[at].first != reg) writes.insert(writes.begin() + at, {reg, ~value});
  return static_cast<uint32_t>(at);
}

void Machine::SetWatchdog(uint64_t accesses, uint64_t untilNs) {
  watchdogAccesses_ = accesses;
  watchdogUntilNs_ = untilNs;
  watchdogArmed_ = accesses != 0 || untilNs != 0;
}

void Machine::WatchdogTick() {
  if (watchdogUntilNs_ != 0 && clock_.NowNs() > watchdogUntilNs_) {
    watchdogArmed_ = false;  // the runner's own accesses after the end are not the firmware's
    EndBoot(BootEnd::Fault, "watchdog: virtual time passed " + std::to_string(watchdogUntilNs_) + " ns");
  }
  if (watchdogAccesses_ != 0 && --watchdogAccesses_ == 0) {
    watchdogArmed_ = false;
    EndBoot(BootEnd::Fault, "watchdog: the access bound was reached");
  }
}

Access Machine::RunAccess(size_t r, uint64_t i) const {
  const TraceRun &run = runs_[r];
  if (run.group == 0) {
    Access a = run.first;
    a.timeNs += i * run.strideNs;
    return a;
  }
  Access a = runs_[r - run.group + i % run.group].first;
  a.timeNs += (i / run.group + 1) * run.strideNs;
  return a;
}

const std::vector<Access> &Machine::Trace() const {
  while (expandRun_ < runs_.size()) {
    for (const uint64_t n = RunLength(runs_[expandRun_]); expandInRun_ < n; ++expandInRun_)
      trace_.push_back(RunAccess(expandRun_, expandInRun_));
    if (expandRun_ + 1 == runs_.size()) break;  // the last run may grow yet
    ++expandRun_;
    expandInRun_ = 0;
  }
  return trace_;
}

void Machine::ClearTrace() {
  runs_.clear();
  traceSize_ = 0;
  trace_.clear();
  expandRun_ = 0;
  expandInRun_ = 0;
  steady_.valid = false;
}

static uint32_t AllOnes(unsigned width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

void Machine::StartRepeatRun(TraceRun &run) {
  const uint64_t now = clock_.NowNs();
  if (run.first.cpu == current_ && (run.count == 1 || now == run.first.timeNs + run.count * run.strideNs)) {
    if (run.count == 1) run.strideNs = now - run.first.timeNs;
    ++run.count;
    return;
  }
  TraceRun next{run.first, 1, 0, 0};
  next.first.cpu = static_cast<uint8_t>(current_);
  next.first.timeNs = now;
  runs_.push_back(next);
}

// The checked builds (the tests') ask the other models too: one that promises without
// having said so would be asked again for every poll, unseen but for the time.
void Machine::CheckNoPromise(uint64_t untilNs, const std::type_info &model) const {
  if (untilNs <= clock_.NowNs()) return;
  std::fprintf(stderr, "sim: %s promises steady reads without PromisesSteadyReads()\n", ClassName(model).c_str());
  std::abort();
}

template <typename Device, typename Address>
void Machine::KeepSteadyAnswer(Device &device, bool mmio, Address address, unsigned width, uint32_t value) {
  if (device.MakesSteadyPromises()) {
    const uint64_t until = device.SteadyUntilNs(address, width);
    if (until > clock_.NowNs()) steady_ = SteadyRead{true, mmio, address, width, value, until};
  } else if (CHECKED_BUILD) {
    CheckNoPromise(device.SteadyUntilNs(address, width), typeid(device));
  }
}

uint32_t Machine::PortReadOnce(uint16_t port, unsigned width) {
  const uint32_t entry = ports_[port].entry;
  Count(entry, false);
  if (PortDevice *device = ports_[port].device) {
    steady_.valid = false;
    const uint32_t v = device->PortRead(port, width) & AllOnes(width);
    KeepSteadyAnswer(*device, false, port, width, v);
    Record(AccessKind::PortRead, port, width, v, true);
    TrackReadAccess(entry, port, v);
    return v;
  }
  // Nothing drives an unclaimed port: it floats high until a device claims it.
  steady_ = SteadyRead{true, false, port, width, AllOnes(width), STEADY_UNTIL_CHANGED};
  Record(AccessKind::PortRead, port, width, AllOnes(width), false);
  TrackReadAccess(entry, port, AllOnes(width));
  return AllOnes(width);
}

bool Machine::PortReadWhile(uint16_t port, unsigned width, uint32_t mask, uint32_t value, uint32_t &answer,
                            uint32_t &readsLeft) {
  while (readsLeft != 0) {
    --readsLeft;
    answer = PortRead(port, width);
    if ((answer & mask) != value) return true;
    readsLeft -= RepeatSteadyPortReads(port, width, readsLeft);
  }
  return false;
}

uint32_t Machine::RepeatSteadyPortReads(uint16_t port, unsigned width, uint32_t most) {
  const uint32_t entry = ports_[port].entry;
  FiguresEntryState &e = figures_[entry];
  const uint64_t now = clock_.NowNs();
  if (most == 0 || !steady_.valid || steady_.mmio || steady_.address != port || steady_.width != width ||
      lastPolled_ != entry || !e.runValid || e.runChanged || e.runReg != port || e.runValue != steady_.value ||
      e.runTimeNs != now)
    return 0;
  const uint64_t cost = PortCost(port);
  if (traceSize_ < TRACE_LIMIT && keepTrace_) {
    const TraceRun &run = runs_.back();
    if (run.count < 2 || run.strideNs != cost || run.first.cpu != current_ ||
        now != run.first.timeNs + (run.count - 1) * run.strideNs)
      return 0;
  }
  // Each repeat is one read, `cost` long, and one access of the trace's last run.
  const uint64_t n = SteadyRepeatsAllowed(most, steady_.untilNs, cost, cost, 1, 1);
  if (n == 0) return 0;
  e.figures.portAccesses += n;
  attributedEntry_ = NO_ATTRIBUTION;
  CountRepeats(n, 1, 1);
  clock_.Advance(n * cost);
  const uint64_t end = clock_.NowNs();
  e.figures.waitNs += end - now;
  NoteWait(entry, now, end);
  e.runTimeNs = end;
  return static_cast<uint32_t>(n);
}

namespace {
// n = min(n, a / b + plus), for n below 2^32: without the library's 64-bit division
// (the 32-bit build's) where the bound does not bind or the numbers fit 32 bits, as
// they do for the repeats of one wait.
void AtMostQuotient(uint64_t &n, uint64_t a, uint64_t b, uint64_t plus) {
  if (n <= plus) return;
  if (b >> 32 == 0 && a >= (n - plus) * b) return;  // the quotient is n - plus or more
  const uint64_t q =
      a >> 32 == 0 && b >> 32 == 0 ? uint64_t{static_cast<uint32_t>(a) / static_cast<uint32_t>(b)} : a / b;
  n = std::min(n, q + plus);
}
}  // namespace

uint64_t Machine::SteadyRepeatsAllowed(uint64_t most, uint64_t untilNs, uint64_t periodNs, uint64_t lastNs,
                                       unsigned checks, unsigned accesses) const {
  // Repeat k of n (from 0) makes its last access, and the watchdog its last check, at
  // first + k * periodNs. For the last repeat, that access must still be promised its
  // answer and that check leave the watchdog quiet, whose own check then ends the
  // boot as before.
  const uint64_t first = clock_.NowNs() + lastNs;
  uint64_t n = most;
  if (untilNs > first)
    AtMostQuotient(n, untilNs - first - 1, periodNs, 1);
  else
    n = 0;
  if (watchdogArmed_ && watchdogUntilNs_ != 0) {
    if (watchdogUntilNs_ >= first)
      AtMostQuotient(n, watchdogUntilNs_ - first, periodNs, 1);
    else
      n = 0;
  }
  if (watchdogArmed_ && watchdogAccesses_ != 0) AtMostQuotient(n, watchdogAccesses_ - 1, checks, 0);
  if (traceSize_ < TRACE_LIMIT) n = std::min<uint64_t>(n, (TRACE_LIMIT - traceSize_) / accesses);
  return n;
}

void Machine::CountRepeats(uint64_t n, unsigned checks, unsigned accesses) {
  if (watchdogArmed_ && watchdogAccesses_ != 0) watchdogAccesses_ -= n * checks;
  if (traceSize_ < TRACE_LIMIT) {
    traceSize_ += n * accesses;
    if (keepTrace_) runs_.back().count += static_cast<uint32_t>(n);
  }
}

void Machine::PortWrite(uint16_t port, unsigned width, uint32_t value) {
  RunAfterWrite();
  if (poweredOff_) return;
  clock_.Advance(PortCost(port));
  steady_.valid = false;
  value &= AllOnes(width);
  const uint32_t entry = ports_[port].entry;
  Count(entry, false);
  if (PortDevice *device = ports_[port].device) {
    Record(AccessKind::PortWrite, port, width, value, true);
    device->PortWrite(port, width, value);
    TrackWrite(entry, port, value);
    Wrote();
    return;
  }
  Record(AccessKind::PortWrite, port, width, value, false);
  TrackWrite(entry, port, value);
  Wrote();
}

uint32_t Machine::MmioRead(uint32_t address, unsigned width) {
  BeforeRead();
  clock_.Advance(clock_.Costs().mmio);
  if (const MmioClaim *c = ClaimAt(address)) {
    if (Repeats(true, address, width)) return RepeatedRead(c->entry, MMIO_SPACE | address, true);
    Count(c->entry, true);
    steady_.valid = false;
    const uint32_t v = c->device->MmioRead(address, width) & AllOnes(width);
    KeepSteadyAnswer(*c->device, true, address, width, v);
    Record(AccessKind::MmioRead, address, width, v, true);
    TrackReadAccess(c->entry, MMIO_SPACE | address, v);
    return v;
  }
  steady_.valid = false;
  Count(0, true);
  Record(AccessKind::MmioRead, address, width, AllOnes(width), false);
  TrackReadAccess(0, MMIO_SPACE | address, AllOnes(width));
  return AllOnes(width);
}

bool Machine::MmioPollWhile(uint32_t address, unsigned bytes, uint32_t value, uint64_t intervalNs, uint32_t &answer,
                            uint32_t &pollsLeft) {
  uint32_t promisedPolls = 0;  // the polls just made in a row whose every answer was promised
  while (pollsLeft != 0) {
    --pollsLeft;
    uint64_t untilNs = STEADY_UNTIL_CHANGED;
    bool promised = true;
    answer = 0;
    for (unsigned i = 0; i < bytes; ++i) {
      answer |= MmioRead(address + i, 1) << (8 * i);
      promised = promised && steady_.valid && steady_.mmio && steady_.address == address + i;
      untilNs = std::min(untilNs, steady_.untilNs);
    }
    if (answer != value) return true;
    if (pollsLeft == 0) return false;
    Stall(intervalNs);
    promisedPolls = promised ? promisedPolls + 1 : 0;
    if (promisedPolls >= 2)
      pollsLeft -= RepeatSteadyMmioPolls(address, bytes, value, intervalNs, untilNs, pollsLeft - 1);
  }
  return false;
}

uint32_t Machine::RepeatSteadyMmioPolls(uint32_t address, unsigned bytes, uint32_t value, uint64_t intervalNs,
                                        uint64_t untilNs, uint32_t most) {
  const MmioClaim *claim = ClaimAt(address);
  if (most == 0 || claim == nullptr || ClaimAt(address + bytes - 1) != claim) return 0;
  const uint64_t reads = bytes * clock_.Costs().mmio;  // a poll's reads; its wait follows
  const uint64_t period = reads + intervalNs;
  const uint64_t now = clock_.NowNs();
  // Each poll: its reads, a watchdog check with each and one more before its wait,
  // and one repeat of the trace's group run (or, for one byte, the register's run).
  const uint64_t n = SteadyRepeatsAllowed(most, untilNs, period, reads, bytes + 1, bytes);
  if (n == 0 || (traceSize_ < TRACE_LIMIT && keepTrace_ && !FoldLastPoll(address, bytes, value, period))) return 0;
  FiguresEntryState &e = figures_[claim->entry];
  e.figures.mmioAccesses += n * bytes;
  CountRepeats(n, bytes + 1, bytes);
  clock_.Advance(n * period);
  // One register read again with the same answer waits on the device from read to
  // read; bytes read in turn do not, each read being of another register.
  if (bytes == 1) {
    e.figures.waitNs += n * period;
    NoteWait(claim->entry, e.runTimeNs, e.runTimeNs + n * period);
  }
  e.runTimeNs = now + (n - 1) * period + reads;
  steady_.valid = false;  // the poll's runs changed: the next read asks the device
  return static_cast<uint32_t>(n);
}

static bool SameButTime(const Access &a, const Access &b) {
  return a.kind == b.kind && a.width == b.width && a.claimed == b.claimed && a.cpu == b.cpu && a.address == b.address &&
         a.value == b.value;
}

bool Machine::FoldLastPoll(uint32_t address, unsigned bytes, uint32_t value, uint64_t periodNs) {
  const size_t r = runs_.size();
  const auto expected = [&](unsigned j) {
    return Access{AccessKind::MmioRead,      1, true, static_cast<uint8_t>(current_), address + j,
                  (value >> (8 * j)) & 0xFF, 0};
  };
  if (bytes == 1) {
    // Record made the repeats of one register a run already.
    const TraceRun &run = runs_.back();
    return r != 0 && run.group == 0 && run.count >= 2 && run.strideNs == periodNs &&
           SameButTime(run.first, expected(0)) &&
           run.first.timeNs + run.count * periodNs == clock_.NowNs() + clock_.Costs().mmio;
  }
  if (r < 2 * bytes || expandRun_ >= r - bytes) return false;
  const auto last = [&](unsigned j) -> const TraceRun & { return runs_[r - bytes + j]; };
  for (unsigned j = 0; j < bytes; ++j) {
    const TraceRun &run = last(j);
    if (run.group != 0 || run.count != 1 || !SameButTime(run.first, expected(j))) return false;
  }
  TraceRun &before = runs_[r - bytes - 1];
  if (before.group == bytes && before.strideNs == periodNs) {
    // The group run goes on: its members are the poll's first reads.
    for (unsigned j = 0; j < bytes; ++j) {
      const Access &member = runs_[r - 2 * bytes - 1 + j].first;
      if (!SameButTime(member, last(j).first) || last(j).first.timeNs != member.timeNs + (before.count + 1) * periodNs)
        return false;
    }
    runs_.resize(r - bytes);
    ++runs_.back().count;
    return true;
  }
  // Two polls in single reads: the first stays, the second becomes a group of it.
  for (unsigned j = 0; j < bytes; ++j) {
    const TraceRun &earlier = runs_[r - 2 * bytes + j];
    if (earlier.group != 0 || earlier.count != 1 || !SameButTime(earlier.first, last(j).first) ||
        last(j).first.timeNs != earlier.first.timeNs + periodNs)
      return false;
  }
  const Access first = runs_[r - 2 * bytes].first;
  runs_.resize(r - bytes);
  runs_.push_back(TraceRun{first, 1, bytes, periodNs});
  return true;
}

void Machine::MmioWrite(uint32_t address, unsigned width, uint32_t value) {
  RunAfterWrite();
  if (poweredOff_) return;
  clock_.Advance(clock_.Costs().mmio);
  steady_.valid = false;
  value &= AllOnes(width);
  if (const MmioClaim *c = ClaimAt(address)) {
    Record(AccessKind::MmioWrite, address, width, value, true);
    Count(c->entry, true);
    c->device->MmioWrite(address, width, value);
    TrackWrite(c->entry, MMIO_SPACE | address, value);
    Wrote();
    return;
  }
  Count(0, true);
  Record(AccessKind::MmioWrite, address, width, value, false);
  TrackWrite(0, MMIO_SPACE | address, value);
  Wrote();
}

uint64_t Machine::ReadMsr(uint32_t index) {
  BeforeRead();
  clock_.Advance(clock_.Costs().msr);
  steady_.valid = false;
  auto &msrs = Current().msrs;
  auto it = msrs.find(index);
  uint64_t v = it == msrs.end() ? 0 : it->second;
  Record(AccessKind::MsrRead, index, 8, v, true);
  if (Current().socket < socketEntry_.size()) ++figures_[socketEntry_[Current().socket]].figures.msrAccesses;
  return v;
}

static std::string HexText(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}

// The board's processors raise #GP on these writes; the simulator drops the write
// and records it, so that a test of the firmware that caused it fails.
bool Machine::MsrWriteRejected(const Processor &cpu, uint32_t index) {
  if (index < MSR_FLASH_PROTECT_CONTROL || index > MSR_FLASH_PROTECT_DIGEST_LAST) return false;
  const auto who = [&] {
    return "processor " + std::to_string(cpu.index) + " (socket " + std::to_string(cpu.socket) + ")";
  };
  const auto info = cpu.msrs.find(MSR_PLATFORM_INFO);
  if (info == cpu.msrs.end() || (info->second & MSR_PLATFORM_INFO_FLASH_PROTECT) == 0) {
    AddViolation(who() + ": WRMSR " + HexText(index) + " on a processor without flash protection (#GP)");
    return true;
  }
  // The lock freezes the control MSR and the digest it was given: a digest written
  // after the lock would never be the one the processor checks.
  const auto control = cpu.msrs.find(MSR_FLASH_PROTECT_CONTROL);
  if (control != cpu.msrs.end() && (control->second & MSR_FLASH_PROTECT_LOCK) != 0) {
    AddViolation(who() + ": WRMSR " + HexText(index) + " while MSR 0x110 is locked (#GP); it holds " +
                 HexText(control->second));
    return true;
  }
  return false;
}

void Machine::WriteMsr(uint32_t index, uint64_t value) {
  RunAfterWrite();
  if (poweredOff_) return;
  clock_.Advance(clock_.Costs().msr);
  steady_.valid = false;
  Record(AccessKind::MsrWrite, index, 8, value, true);
  if (Current().socket < socketEntry_.size()) ++figures_[socketEntry_[Current().socket]].figures.msrAccesses;
  if (!(msrWriteHook_ && msrWriteHook_(Current(), index, value)) && !MsrWriteRejected(Current(), index))
    Current().msrs[index] = value;
  Wrote();
}

void Machine::AfterWrite(uint64_t n, std::function<void()> action) {
  writes_ = 0;
  writeTrigger_ = n;
  writeAction_ = n == 0 ? nullptr : std::move(action);
  writeActionDue_ = false;
  poweredOff_ = false;
}

void Machine::CutPower(std::string detail) {
  poweredOff_ = true;
  powerOffDetail_ = std::move(detail);
}

void Machine::RunWriteAction() {
  writeActionDue_ = false;
  std::function<void()> action = std::move(writeAction_);
  action();
}

void Machine::EndPoweredOff() {
  poweredOff_ = false;
  EndBoot(BootEnd::PowerLoss, powerOffDetail_);
}

void Machine::Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t out[4]) {
  clock_.Advance(clock_.Costs().cpuid);
  out[0] = out[1] = out[2] = out[3] = 0;
  const Processor &cpu = Current();
  if (leaf == 1) {
    out[0] = cpu.cpuidLeaf1Eax;
    out[1] = (cpu.x2ApicId & 0xFF) << 24;  // initial APIC ID
  } else if (leaf == 0xB) {
    // Extended topology: one thread per core (sub-leaf 0, SMT level), the socket's
    // processors as cores (sub-leaf 1); the package number lies above the shift.
    if (subleaf == 0) {
      out[0] = 0;
      out[1] = 1;
      out[2] = 1u << 8;
    } else if (subleaf == 1) {
      out[0] = packageShift_;
      out[1] = processorsPerSocket_;
      out[2] = 2u << 8 | 1;
    } else {
      out[2] = subleaf & 0xFF;
    }
    out[3] = cpu.x2ApicId;
  }
}

void Machine::Mm7WithoutEmms(const char *what) {
  AddViolation("processor " + std::to_string(Current().index) + ": MM7 " + what +
               " before EMMS of the previous access");
}

void Machine::CheckMm7Settled(std::string_view where) {
  for (auto &cpu : cpus_) {
    if (cpu.mm7AwaitsEmms) {
      AddViolation("processor " + std::to_string(cpu.index) + ": MM7 left without EMMS at the end of " +
                   std::string(where));
      cpu.mm7AwaitsEmms = false;
    }
  }
}

uint64_t Machine::ReadTsc() {
  BeforeRead();
  CheckWatchdog();
  clock_.Advance(clock_.Costs().tsc);
  uint64_t ratio = (Current().msrs[MSR_PLATFORM_INFO] >> 8) & 0xFF;
  // TSC ticks at ratio x 100 MHz: 0.1 x ratio ticks per nanosecond.
  return clock_.NowNs() * ratio / 10;
}

void Machine::Pause() {
  BeforeRead();
  CheckWatchdog();
  clock_.Advance(clock_.Costs().pause);
}

void Machine::DeadLoop() {
  BeforeRead();
  EndBoot(BootEnd::DeadLoop, "processor " + std::to_string(current_) + " halted in a dead loop");
}

void Machine::EndBoot(BootEnd reason, std::string detail) { throw BootEnded{reason, std::move(detail)}; }

void Machine::ResetProcessors(BootEnd kind) {
  poweredOff_ = false;
  for (auto &cpu : cpus_) {
    cpu.mm7 = 0;
    cpu.mm7AwaitsEmms = false;
    cpu.idtBase = 0;
    cpu.idtLimit = 0;
    cpu.interruptsEnabled = false;
    // MSR 0xCE is the processor's own; its node stays, as a board reset per input would
    // otherwise make it again.
    if (kind != BootEnd::WarmReset) {
      std::erase_if(cpu.msrs, [](const auto &msr) { return msr.first != MSR_PLATFORM_INFO; });
      cpu.msrs.try_emplace(MSR_PLATFORM_INFO, 0);
    }
  }
  current_ = 0;
}

// Counted before they are listed: a list grown by copying costs more than one filled.
// A single access repeated is skipped or taken as a whole; a group access by access.
std::vector<Access> Machine::Listed(AccessKind kind, const uint32_t *address, size_t from) const {
  const auto wanted = [&](const Access &a) { return a.kind == kind && (address == nullptr || a.address == *address); };
  std::vector<Access> out;
  for (const bool fill : {false, true}) {
    size_t count = 0;
    uint64_t at = 0;
    for (size_t r = 0; r < runs_.size(); ++r) {
      const TraceRun &run = runs_[r];
      const uint64_t n = RunLength(run);
      if (run.group == 0) {
        if (wanted(run.first)) {
          const uint64_t start = at < from ? std::min<uint64_t>(from - at, n) : 0;
          count += n - start;
          for (uint64_t i = start; fill && i < n; ++i) out.push_back(RunAccess(r, i));
        }
      } else if (at + n > from) {
        for (uint64_t i = at < from ? from - at : 0; i < n; ++i) {
          const Access a = RunAccess(r, i);
          if (!wanted(a)) continue;
          ++count;
          if (fill) out.push_back(a);
        }
      }
      at += n;
    }
    if (!fill) out.reserve(count);
  }
  return out;
}

std::vector<Access> Machine::TraceOf(AccessKind kind, uint32_t address) const { return Listed(kind, &address, 0); }

std::vector<Access> Machine::TraceOfKind(AccessKind kind, size_t from) const { return Listed(kind, nullptr, from); }

void NoCurrentMachine() {
  std::fprintf(stderr, "sim: firmware touched hardware with no simulated machine in place\n");
  std::abort();
}

ScopedMachine::ScopedMachine(Machine &machine) : previous_(g_currentMachine) { g_currentMachine = &machine; }
ScopedMachine::~ScopedMachine() { g_currentMachine = previous_; }

}  // namespace sim
