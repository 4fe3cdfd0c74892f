// SPDX-License-Identifier: BSD-2-Clause-Patent
// The simulated machine: the bus that device models sit on, the virtual clock,
// the processors of both sockets, and the ordered trace of every access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Clock.h"

namespace sim {

enum class AccessKind : uint8_t { PortRead, PortWrite, MmioRead, MmioWrite, MsrRead, MsrWrite };
const char *AccessKindName(AccessKind kind);

// Laid out so that its first word holds kind, width, claimed and cpu (the trace
// compares and stores them as one).
struct Access {
  AccessKind kind;
  uint8_t width;  // bytes
  bool claimed;   // false: no device answered
  uint8_t cpu;
  uint32_t address;  // port, physical address or MSR index
  uint64_t value;
  uint64_t timeNs;
};
static_assert(offsetof(Access, cpu) == 3 && offsetof(Access, address) == 4);

// "sim::Uart16550" -> "Uart16550": how the figures name a device model by its class.
const std::string &ClassName(const std::type_info &type);

// The bus face of a device model.
//
// SteadyUntilNs, asked right after a read: the virtual time until which the same
// read, with nothing else on the bus in between, gives the same answer and changes
// nothing in the device (0: no promise, the default). The machine answers such
// repeats, a status register polled, from the answer it has; a device whose answer
// can change by other means (its backdoor, a fault plan) calls
// Machine::ForgetSteadyRead when it does. Since a promised read changes nothing, the
// promises of one device's registers hold through each other's reads: a paced poll
// of a register read byte by byte is answered from them too.
// A model whose SteadyUntilNs can promise anything says so once, in its constructor
// (PromisesSteadyReads): the machine asks only those after each read.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint32_t PortRead(uint16_t port, unsigned width) = 0;
  virtual void PortWrite(uint16_t port, unsigned width, uint32_t value) = 0;
  virtual uint64_t SteadyUntilNs(uint16_t /*port*/, unsigned /*width*/) { return 0; }
  bool MakesSteadyPromises() const { return steadyPromises_; }

 protected:
  void PromisesSteadyReads() { steadyPromises_ = true; }

 private:
  bool steadyPromises_ = false;
};
class MmioDevice {
 public:
  virtual ~MmioDevice() = default;
  virtual uint32_t MmioRead(uint32_t address, unsigned width) = 0;
  virtual void MmioWrite(uint32_t address, unsigned width, uint32_t value) = 0;
  virtual uint64_t SteadyUntilNs(uint32_t /*address*/, unsigned /*width*/) { return 0; }
  bool MakesSteadyPromises() const { return steadyPromises_; }

 protected:
  void PromisesSteadyReads() { steadyPromises_ = true; }

 private:
  bool steadyPromises_ = false;
};

// For answers that never change while nothing else happens on the bus.
inline constexpr uint64_t STEADY_UNTIL_CHANGED = ~uint64_t{0};

// What one device saw of the firmware during a boot, for the boot figures.
struct DeviceFigures {
  uint64_t portAccesses = 0;
  uint64_t mmioAccesses = 0;
  uint64_t msrAccesses = 0;
  uint64_t pciAccesses = 0;  // configuration accesses that reached the device's function
  // Virtual time the firmware spent polling the device: from one read of a register
  // to the next read of it that returns the same value, when in between the
  // firmware touched nothing else but repeated the same writes (index and address
  // selects) and waited (Stall, PAUSE, TSC).
  uint64_t waitNs = 0;
};

// A stretch of virtual time the firmware spent polling one device, as the figures
// count it: successive polls of the device make one stretch.
struct WaitSpan {
  std::string device;
  uint64_t startNs;
  uint64_t endNs;
};

// Why a simulated boot ended before its firmware returned.
// PowerLoss: the supply went away (the board keeps only what survives without
// power: CMOS on its battery, the BMC's SEL, the DIMMs).
enum class BootEnd : uint8_t { None, DeadLoop, ColdReset, WarmReset, Shutdown, Fault, PowerLoss };
const char *BootEndName(BootEnd end);

// Thrown by the machine to unwind from firmware to the boot runner: the firmware
// halted, reset the board, or did something the hardware would fault on.
struct BootEnded {
  BootEnd reason;
  std::string detail;
};

struct Processor {
  uint32_t index = 0;
  uint32_t socket = 0;
  uint32_t x2ApicId = 0;  // socket << package shift | position in the socket
  uint64_t mm7 = 0;
  bool mm7AwaitsEmms = false;
  std::map<uint32_t, uint64_t> msrs;
  uint32_t cpuidLeaf1Eax = 0;
  uint16_t idtLimit = 0;
  uint32_t idtBase = 0;
  bool interruptsEnabled = false;
};

struct MachineConfig {
  uint32_t processorsPerSocket = 2;
  uint32_t sockets = 2;
  uint32_t cpuidLeaf1Eax = 0x000A06D4;  // bits 19:4 0xA06D, stepping 4
  uint8_t tscRatio = 20;                // MSR 0xCE bits 15:8, x 100 MHz
  // MSR 0xCE bit 35: the processors carry the flash write-protection feature and
  // its MSRs 0x110..0x114.
  bool flashProtectFeature = true;
  // MSR values every processor holds when the board is first booted, on top of
  // MSR 0xCE: what an earlier boot and a warm reset left (a set lock, say). A cold
  // reset clears them.
  std::map<uint32_t, uint64_t> msrs;
};

inline constexpr uint32_t MSR_PLATFORM_INFO = 0xCE;
inline constexpr uint64_t MSR_PLATFORM_INFO_FLASH_PROTECT = 1ull << 35;
// The flash write-protection control MSR: bit 0 locks it (and only a cold reset
// unlocks it), bit 1 enables the protection. The digest follows in 0x111..0x114.
inline constexpr uint32_t MSR_FLASH_PROTECT_CONTROL = 0x110;
inline constexpr uint64_t MSR_FLASH_PROTECT_LOCK = 1u << 0;
inline constexpr uint32_t MSR_FLASH_PROTECT_DIGEST_LAST = 0x114;

class Machine {
 public:
  explicit Machine(const MachineConfig &config = {});
  ~Machine();
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  // ---- set-up of the board --------------------------------------------------
  // `name` is how the figures name the device: its class name when not given.
  void ClaimPorts(uint16_t first, uint32_t count, PortDevice *device, std::string name = {});
  void ClaimMmio(uint32_t base, uint32_t size, MmioDevice *device, std::string name = {});

  // ---- the facade's view ----------------------------------------------------
  // A status register polled costs what a hardware access costs, and is counted,
  // traced and timed as one, but the device is not asked again (see PortDevice).
  uint32_t PortRead(uint16_t port, unsigned width) {
    BeforeRead();
    clock_.Advance(PortCost(port));
    if (Repeats(false, port, width)) return RepeatedRead(ports_[port].entry, port, false);
    return PortReadOnce(port, width);
  }
  // Arch::IoReadWhile8: reads while the bits of `mask` read `value`. The repeats of a
  // steady answer are made at once, each counted, traced, timed and waited for as that
  // many reads one by one would have been (RepeatSteadyPortReads).
  bool PortReadWhile(uint16_t port, unsigned width, uint32_t mask, uint32_t value, uint32_t &answer,
                     uint32_t &readsLeft);
  void PortWrite(uint16_t port, unsigned width, uint32_t value);
  uint32_t MmioRead(uint32_t address, unsigned width);
  // ArchDelay::MmioPollWhile: reads the `bytes` byte registers from `address` up, as one
  // little-endian value, while it reads `value`, waiting `intervalNs` between polls.
  // Once two polls in a row were promised their answers, the polls after them are
  // made at once, each counted, traced and timed as read byte by byte
  // (RepeatSteadyMmioPolls).
  bool MmioPollWhile(uint32_t address, unsigned bytes, uint32_t value, uint64_t intervalNs, uint32_t &answer,
                     uint32_t &pollsLeft);
  void MmioWrite(uint32_t address, unsigned width, uint32_t value);
  uint64_t ReadMsr(uint32_t index);
  void WriteMsr(uint32_t index, uint64_t value);
  void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t out[4]);
  // The registry's MM7 is read at each look-up of the firmware's records: in line.
  uint64_t ReadMm7() {
    TouchMm7("read");
    return Current().mm7;
  }
  void WriteMm7(uint64_t value) {
    TouchMm7("written");
    Current().mm7 = value;
  }
  void Emms() { Current().mm7AwaitsEmms = false; }
  uint64_t ReadTsc();
  void Pause();
  // A calibrated wait (ArchDelay): the clock moves on, nothing is accessed.
  void Stall(uint64_t ns) {
    CheckWatchdog();
    clock_.Advance(ns);
  }
  [[noreturn]] void DeadLoop();

  // Hooks for MSRs with side effects (locks, reset requests): return true when the
  // hook handled the write itself.
  using MsrWriteHook = std::function<bool(Processor &, uint32_t index, uint64_t value)>;
  void SetMsrWriteHook(MsrWriteHook hook) { msrWriteHook_ = std::move(hook); }

  // Ends the boot from a device model (a reset register, a fault).
  [[noreturn]] void EndBoot(BootEnd reason, std::string detail);

  // A bound for runs that must end even when a fault sends the firmware round a loop
  // that never halts: past `accesses` hardware accesses (port, MMIO, MSR, TSC, PAUSE)
  // from now, or past virtual time `untilNs`, the boot ends as a fault whose detail
  // starts with "watchdog". Zero for both: no bound (the default).
  void SetWatchdog(uint64_t accesses, uint64_t untilNs);
  // Ends the boot when the watchdog's bound is passed; every access and every delay
  // checks it.
  void CheckWatchdog() {
    if (watchdogArmed_) WatchdogTick();
  }

  // Runs `action` right after the `n`-th write (port, MMIO or MSR; 1-based) the board
  // sees from now on, once: a power cut at that moment (the action ends the boot) or a
  // device that fails from then on. It runs as the firmware's next access begins (a
  // write may come from a destructor, which must not unwind), or from
  // RunAfterWrite when the firmware ends without one. n = 0 clears it. Writes that
  // end the boot (a reset register) are not counted.
  void AfterWrite(uint64_t n, std::function<void()> action);
  void RunAfterWrite() {
    if (writeActionDue_) RunWriteAction();
  }
  // The supply goes: from now on no write reaches a device, and the boot ends
  // (BootEnd::PowerLoss) at the firmware's next read (port, MMIO, MSR, TSC, PAUSE,
  // dead loop), or when the runner calls EndIfPoweredOff. Writes may come from a
  // destructor, which must not unwind; reads in this firmware do not.
  void CutPower(std::string detail);
  void EndIfPoweredOff() {
    if (poweredOff_) EndPoweredOff();
  }
  // Writes seen since the last AfterWrite (or since the machine was built).
  uint64_t WritesSeen() const { return writes_; }

  // ---- processors -----------------------------------------------------------
  std::vector<Processor> &Processors() { return cpus_; }
  Processor &Current() { return cpus_[current_]; }
  uint32_t CurrentIndex() const { return current_; }
  void SetCurrent(uint32_t index) { current_ = index; }
  // Processor state after a reset: MM7, IDTR and interrupts are lost; MSRs are
  // cleared on a cold reset and kept on a warm one, so a set lock of MSR 0x110
  // survives a warm reset.
  void ResetProcessors(BootEnd kind);
  // Bits of the x2APIC ID below the package (socket) number, as CPUID leaf 0xB
  // sub-leaf 1 reports it.
  uint32_t PackageShift() const { return packageShift_; }

  // The firmware must leave MM7 with EMMS done; called at the end of each hook.
  void CheckMm7Settled(std::string_view where);

  // For a bus model (the PCI host) that leads to devices of its own: the figures
  // entry of a device by name, and, while the bus handles an access, the device and
  // register it reached; that device counts a PCI access and is the one polled if
  // the firmware repeats the access.
  uint32_t FiguresEntry(const std::string &device);
  void AttributeAccess(uint32_t entry, uint64_t reg);

  // ---- what tests and the simulator read ------------------------------------
  // Per device name, since the last ClearFigures (the board clears them on reset);
  // devices the firmware did not touch are left out. MSR accesses count under
  // "CPU socket N" of the processor that made them.
  std::map<std::string, DeviceFigures> Figures() const;
  // The waits in time order, since the last ClearFigures, as far as
  // MAX_WAIT_SPANS hold them.
  std::vector<WaitSpan> WaitSpans() const;
  static constexpr size_t MAX_WAIT_SPANS = 4096;
  void ClearFigures();
  Clock &clock() { return clock_; }
  // Every access in order. Kept as runs of the same access repeated at a steady
  // pace (a poll); the list is built from them as it is asked for.
  const std::vector<Access> &Trace() const;
  size_t TraceSize() const { return traceSize_; }
  // A boot that polls a dead device for its whole time-out can issue millions of
  // accesses; beyond this many the trace keeps counting time but stops recording.
  static constexpr size_t TRACE_LIMIT = 4u << 20;
  void ClearTrace();
  // Whether the trace keeps the accesses it counts (the default). Without, it only
  // counts them (TraceSize, up to the limit): the watchdog, the figures, the poll
  // detection and the repeats made at once are as with it, and Trace(), TraceOf and
  // TraceOfKind list nothing made meanwhile. For a harness that looks only at the
  // count; the switch stays through ClearTrace and resets.
  void KeepTrace(bool keep) {
    keepTrace_ = keep;
    steady_.valid = false;  // the next read starts a run of its own
  }
  bool TraceKept() const { return keepTrace_; }
  std::vector<Access> TraceOf(AccessKind kind, uint32_t address) const;
  // The accesses of one kind from the `from`th access of the trace on, without
  // listing the rest (a poll of a million reads is one entry to skip).
  std::vector<Access> TraceOfKind(AccessKind kind, size_t from = 0) const;
  // A device's read answer changed other than through the bus (see PortDevice).
  void ForgetSteadyRead() { steady_.valid = false; }
  // Problems the hardware would not report but a board engineer must hear about:
  // MM7 left without EMMS, writes to locked MSRs (the write is dropped; the board
  // would raise #GP), writes to MSRs the processor does not have.
  const std::vector<std::string> &Violations() const { return violations_; }
  void AddViolation(std::string text) { violations_.push_back(std::move(text)); }

 private:
  struct MmioClaim {
    uint32_t base;
    uint32_t size;
    MmioDevice *device;
    uint32_t entry;  // in figures_
  };
  // One device's figures and what polling detection remembers of it.
  struct FiguresEntryState {
    std::string name;
    DeviceFigures figures;
    bool runValid = false;
    bool runChanged = false;  // a write since the last read that was not a repeat
    uint32_t runValue = 0;
    uint64_t runReg = 0;
    uint64_t runTimeNs = 0;
    // The last value written to each register, by register: a sorted array, not a
    // tree, since a VGA screen's worth of cells makes a node each otherwise.
    std::vector<std::pair<uint64_t, uint32_t>> lastWrites;
    uint32_t lastWriteAt = 0;  // in lastWrites: the register written last
  };
  static constexpr uint32_t NO_ATTRIBUTION = ~0u;
  // Data accesses to PCI configuration mechanism 1 are forwarded to the PCH and cost
  // a configuration cycle rather than an LPC cycle.
  static bool IsPciConfigData(uint16_t port) { return port >= 0xCFC && port <= 0xCFF; }
  uint64_t PortCost(uint16_t port) const {
    return IsPciConfigData(port) ? clock_.Costs().pciConfig : clock_.Costs().portIo;
  }
  uint32_t PortReadOnce(uint16_t port, unsigned width);
  void CheckNoPromise(uint64_t untilNs, const std::type_info &model) const;
  // The answer a device just gave, kept as the steady read when the device promises
  // it (steady_ is invalid until then); the checked builds ask the others too.
  template <typename Device, typename Address>
  void KeepSteadyAnswer(Device &device, bool mmio, Address address, unsigned width, uint32_t value);
  // The read the machine answered last, again: what Count, Record and Track would
  // do for it, knowing it extends the trace's last run and the device's poll. Most
  // of a boot's host time is spent here (a UART's line status, read a thousand times
  // a character at 9600 baud), so the common case, a run going on at its stride,
  // stays in line.
  [[gnu::always_inline]] uint32_t RepeatedRead(uint32_t entry, uint64_t reg, bool mmio) {
    FiguresEntryState &e = figures_[entry];
    ++(mmio ? e.figures.mmioAccesses : e.figures.portAccesses);
    attributedEntry_ = NO_ATTRIBUTION;
    CheckWatchdog();
    if (traceSize_ < TRACE_LIMIT) {
      ++traceSize_;
      if (keepTrace_) {
        TraceRun &run = runs_.back();
        if (run.count > 1 && run.first.cpu == current_ && clock_.NowNs() == run.first.timeNs + run.count * run.strideNs)
          ++run.count;
        else
          StartRepeatRun(run);
      }
    }
    TrackRead(entry, reg, steady_.value);
    lastPolled_ = entry;
    return steady_.value;
  }
  // Up to `most` more repeats of the port read just made, at once: as many as would
  // each take RepeatedRead's common case (the answer still promised, the trace's last
  // run going on at its stride, the poll's wait growing) without reaching the
  // watchdog's bounds or the trace's limit. 0 when the read just made was not yet
  // such a repeat; the caller then reads once more the ordinary way.
  uint32_t RepeatSteadyPortReads(uint16_t port, unsigned width, uint32_t most);
  // For repeats made at once, each `periodNs` long, making its last access and last
  // watchdog check `lastNs` into it, `checks` watchdog checks and `accesses` trace
  // entries in all: how many of up to `most` are still promised their answer until
  // `untilNs` and stay clear of the watchdog's bounds and the trace's limit.
  uint64_t SteadyRepeatsAllowed(uint64_t most, uint64_t untilNs, uint64_t periodNs, uint64_t lastNs, unsigned checks,
                                unsigned accesses) const;
  // What `n` such repeats cost the watchdog and add to the trace (its last run).
  void CountRepeats(uint64_t n, unsigned checks, unsigned accesses);
  // One access and `count - 1` repeats of it, each `strideNs` after the one before;
  // or, for a paced poll of several registers, a group: the `group` runs before this
  // one, single accesses, repeated `count` times, the k-th time k x strideNs after
  // them (`first` unused).
  struct TraceRun {
    // Made where it is kept and filled there (Record): not cleared first.
    TraceRun() noexcept {}  // NOLINT(modernize-use-equals-default)
    TraceRun(const Access &a, uint32_t n, uint32_t g, uint64_t stride)
        : first(a), count(n), group(g), strideNs(stride) {}
    Access first;
    uint32_t count;
    uint32_t group;  // 0: a single access repeated
    uint64_t strideNs;
  };
  static uint64_t RunLength(const TraceRun &run) {
    return run.group == 0 ? run.count : uint64_t{run.count} * run.group;
  }
  // Access `i` of run `r`.
  Access RunAccess(size_t r, uint64_t i) const;
  // Up to `most` more polls of MmioPollWhile at once, the answers promised until
  // `untilNs`: as many as stay clear of the watchdog's bounds and the trace's limit.
  // The trace keeps them as the run of the register polled or, for several bytes, as
  // a group run, into which the two polls just read are folded first (FoldLastPoll);
  // 0 when they cannot be.
  uint32_t RepeatSteadyMmioPolls(uint32_t address, unsigned bytes, uint32_t value, uint64_t intervalNs,
                                 uint64_t untilNs, uint32_t most);
  // The poll of `bytes` reads of `address` up just traced, the last runs, as one more
  // repeat of the poll `periodNs` before it: a group run grows, or the two polls
  // become one; one byte's polls are a run already. False when the runs are not such
  // polls, or when Trace() has listed the last one.
  bool FoldLastPoll(uint32_t address, unsigned bytes, uint32_t value, uint64_t periodNs);
  // A repeat that does not continue the trace's last run at its stride: its second
  // access, or one after a pause or on another processor.
  void StartRepeatRun(TraceRun &run);
  // The last read and how long a repeat of it gives the same answer.
  struct SteadyRead {
    bool valid = false;
    bool mmio = false;
    uint32_t address = 0;
    unsigned width = 0;
    uint32_t value = 0;
    uint64_t untilNs = 0;
  };
  // The accesses of `kind` (at `*address` when given) from the `from`th of the trace on.
  std::vector<Access> Listed(AccessKind kind, const uint32_t *address, size_t from) const;
  bool Repeats(bool mmio, uint32_t address, unsigned width) const {
    return steady_.valid && steady_.mmio == mmio && steady_.address == address && steady_.width == width &&
           clock_.NowNs() < steady_.untilNs;
  }
  // Each port or MMIO access is booked once, in line: counted (Count), traced (Record)
  // and followed for polls (TrackReadAccess, TrackWrite), each step touching the
  // device's figures entry and the trace's last run once; a read takes no part of
  // the writes' search.
  [[gnu::always_inline]] void Record(AccessKind kind, uint32_t address, unsigned width, uint64_t value, bool claimed) {
    CheckWatchdog();
    if (traceSize_ >= TRACE_LIMIT) return;
    ++traceSize_;
    if (keepTrace_) RecordKept(kind, address, width, value, claimed);
  }
  // Record's part for a trace that keeps its accesses: the access extends the last
  // run or starts one.
  [[gnu::always_inline]] void RecordKept(AccessKind kind, uint32_t address, unsigned width, uint64_t value,
                                         bool claimed) {
    const uint64_t now = clock_.NowNs();
    // kind, width, claimed and processor: the first word of an Access, compared and
    // stored as one.
    const uint32_t head = static_cast<uint32_t>(kind) | width << 8 | uint32_t{claimed} << 16 | (current_ & 0xFF) << 24;
    if (!runs_.empty()) {
      TraceRun &run = runs_.back();
      const Access &a = run.first;
      if (AccessHead(a) == head && a.address == address && a.value == value && run.group == 0 &&
          (run.count == 1 ? now >= a.timeNs : now == a.timeNs + run.count * run.strideNs)) {
        if (run.count == 1) run.strideNs = now - a.timeNs;
        ++run.count;
        return;
      }
    }
    // Written where it is kept, word by word: a run built aside and copied in, or
    // cleared first, costs the copy or the clearing again.
    TraceRun &run = runs_.emplace_back();
    std::memcpy(&run.first, &head, sizeof head);
    run.first.address = address;
    run.first.value = value;
    run.first.timeNs = now;
    run.count = 1;
    run.group = 0;
    run.strideNs = 0;
  }
  static uint32_t AccessHead(const Access &a) {
    uint32_t head;
    std::memcpy(&head, &a, sizeof head);
    return head;
  }
  // Counts one port or MMIO access, before the device sees it (a write to a reset
  // register does not come back).
  [[gnu::always_inline]] void Count(uint32_t entry, bool mmio) {
    DeviceFigures &f = figures_[entry].figures;
    ++(mmio ? f.mmioAccesses : f.portAccesses);
    attributedEntry_ = NO_ATTRIBUTION;
  }
  // After the device answered a read: follows the polling, on the device a bus model
  // attributed the access to if it did.
  [[gnu::always_inline]] void TrackReadAccess(uint32_t entry, uint64_t reg, uint32_t value) {
    if (attributedEntry_ != NO_ATTRIBUTION) {
      entry = attributedEntry_;
      reg = attributedReg_;
      attributedEntry_ = NO_ATTRIBUTION;
    }
    if (entry != lastPolled_) {
      figures_[lastPolled_].runValid = false;
      lastPolled_ = entry;
    }
    TrackRead(entry, reg, value);
  }
  // The same for a write: the value written last to each register tells a select
  // written again (the same index) from a change.
  [[gnu::always_inline]] void TrackWrite(uint32_t entry, uint64_t reg, uint32_t value) {
    if (attributedEntry_ != NO_ATTRIBUTION) {
      entry = attributedEntry_;
      reg = attributedReg_;
      attributedEntry_ = NO_ATTRIBUTION;
    }
    FiguresEntryState &e = figures_[entry];
    auto &writes = e.lastWrites;
    // The register written last, or the one after it, is most often the one written
    // now: an index register (0xCF8, an index port) before each data access, a data
    // port in a row, a block of registers (a screen of VGA cells) in order.
    uint32_t at = e.lastWriteAt;
    if (!(at < writes.size() && writes[at].first == reg) && !(++at < writes.size() && writes[at].first == reg))
      at = WrittenRegister(e, reg, value);
    e.lastWriteAt = at;
    const bool repeatedWrite = writes[at].second == value;
    writes[at].second = value;
    if (entry != lastPolled_) {
      // Selecting the same register again on a bus (0xCF8) does not leave the device
      // behind it.
      if (repeatedWrite) return;
      figures_[lastPolled_].runValid = false;
      lastPolled_ = entry;
    }
    if (!repeatedWrite) e.runChanged = true;
  }
  // Where in the device's last writes `reg` is, for a register other than the one
  // written last and the one after it: searched for, and added (as last written with
  // another value) when new.
  uint32_t WrittenRegister(FiguresEntryState &e, uint64_t reg, uint32_t value);
  // A read's part of Track, for the device it was attributed to: the same read of the
  // same device as the one before, with the same answer and nothing in between, is
  // the poll going on, and the time since the last read is waiting.
  [[gnu::always_inline]] void TrackRead(uint32_t entry, uint64_t reg, uint32_t value) {
    FiguresEntryState &e = figures_[entry];
    const uint64_t now = clock_.NowNs();
    if (e.runValid && !e.runChanged && e.runReg == reg && e.runValue == value) {
      e.figures.waitNs += now - e.runTimeNs;
      NoteWait(entry, e.runTimeNs, now);
    }
    e.runValid = true;
    e.runChanged = false;
    e.runReg = reg;
    e.runValue = value;
    e.runTimeNs = now;
  }
  void TouchMm7(const char *what) {
    Processor &cpu = Current();
    if (cpu.mm7AwaitsEmms) Mm7WithoutEmms(what);
    cpu.mm7AwaitsEmms = true;
  }
  void Mm7WithoutEmms(const char *what);
  void NoteWait(uint32_t entry, uint64_t startNs, uint64_t endNs) {
    if (!waitSpans_.empty() && waitSpans_.back().entry == entry && waitSpans_.back().endNs == startNs)
      waitSpans_.back().endNs = endNs;
    else if (waitSpans_.size() < MAX_WAIT_SPANS)
      waitSpans_.push_back({entry, startNs, endNs});
  }
  void WatchdogTick();
  void RunWriteAction();
  [[noreturn]] void EndPoweredOff();
  bool MsrWriteRejected(const Processor &cpu, uint32_t index);

  Clock clock_;
  // Port dispatch is by table: every I/O cycle of a boot goes through it. Taken
  // zeroed from calloc, so a new board touches only the pages of the ports claimed,
  // and passed, cleared where it was claimed, to the next machine of the thread (a
  // board built per fuzz input does not map and fault in half a megabyte again).
  struct PortSlot {
    PortDevice *device;
    uint32_t entry;  // in figures_; 0: no device
  };
  static constexpr uint32_t PORTS = 0x10000;
  struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
  };
  using PortTable = std::unique_ptr<PortSlot[], FreeDeleter>;
  static PortTable &SparePortTable();
  static PortTable NewPortTable();
  PortTable ports_{NewPortTable()};
  std::vector<std::pair<uint32_t, uint32_t>> claimedPorts_;  // first, count
  std::vector<MmioClaim> mmio_;
  const MmioClaim *ClaimAt(uint32_t address);
  size_t lastMmio_ = SIZE_MAX;  // the claim ClaimAt found last
  bool mmioClaimsOverlap_ = false;
  std::vector<Processor> cpus_;
  uint32_t current_ = 0;
  uint32_t packageShift_ = 0;
  uint32_t processorsPerSocket_ = 0;
  MsrWriteHook msrWriteHook_;
  std::vector<TraceRun> runs_;
  size_t traceSize_ = 0;
  bool keepTrace_ = true;
  // The runs expanded so far: up to run expandRun_, access expandInRun_ of it.
  mutable std::vector<Access> trace_;
  mutable size_t expandRun_ = 0;
  mutable uint64_t expandInRun_ = 0;
  SteadyRead steady_;
  std::vector<std::string> violations_;
  std::vector<FiguresEntryState> figures_;
  struct WaitSpanState {
    uint32_t entry;
    uint64_t startNs;
    uint64_t endNs;
  };
  std::vector<WaitSpanState> waitSpans_;
  std::vector<uint32_t> socketEntry_;
  uint32_t attributedEntry_ = NO_ATTRIBUTION;
  uint64_t attributedReg_ = 0;
  uint32_t lastPolled_ = 0;
  uint64_t watchdogAccesses_ = 0;  // left before the bound; 0: no bound on accesses
  uint64_t watchdogUntilNs_ = 0;
  bool watchdogArmed_ = false;
  void Wrote() {
    if (++writes_ == writeTrigger_) {
      writeTrigger_ = 0;
      writeActionDue_ = true;
    }
  }
  uint64_t writes_ = 0;
  uint64_t writeTrigger_ = 0;  // 0: nothing armed
  std::function<void()> writeAction_;
  bool writeActionDue_ = false;
  bool poweredOff_ = false;
  std::string powerOffDetail_;
  // At the start of every access: what is due after the last write, then a read ends
  // a boot whose power is gone.
  void BeforeRead() {
    RunAfterWrite();
    EndIfPoweredOff();
  }
};

// The machine that the facade's simulator backend talks to.
extern Machine *g_currentMachine;
[[noreturn]] void NoCurrentMachine();
inline Machine &CurrentMachine() {
  if (g_currentMachine == nullptr) NoCurrentMachine();
  return *g_currentMachine;
}
inline bool HasCurrentMachine() { return g_currentMachine != nullptr; }
class ScopedMachine {
 public:
  explicit ScopedMachine(Machine &machine);
  ~ScopedMachine();
  ScopedMachine(const ScopedMachine &) = delete;
  ScopedMachine &operator=(const ScopedMachine &) = delete;

 private:
  Machine *previous_;
};

}  // namespace sim
