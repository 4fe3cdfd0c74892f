// SPDX-License-Identifier: BSD-2-Clause-Patent
// A status register polled is answered from the answer the device promised would
// stand, without asking the device again; the trace, the figures and the clock
// see every poll as before, and anything that can change the answer ends the promise.
#include <gtest/gtest.h>

#include <algorithm>

#include "Arch.h"
#include "ArchDelay.h"
#include "DevicePaths.h"
#include "scenario/Board.h"

namespace {

constexpr uint64_t PORT_ACCESS_NS = sim::AccessCosts{}.portIo;
constexpr uint64_t MMIO_NS = sim::AccessCosts{}.mmio;

// Reads 0x01 (busy) until `readyAtNs`, then 0x00, and promises each answer until it
// next changes; counts how often it is really asked.
class TimedStatus : public sim::PortDevice, public sim::MmioDevice {
 public:
  static constexpr uint16_t PORT = 0x600;
  static constexpr uint16_t OTHER = 0x601;
  static constexpr uint32_t ADDRESS = 0xFEB00000;
  explicit TimedStatus(sim::Machine &m) : machine(m) {
    PortDevice::PromisesSteadyReads();
    MmioDevice::PromisesSteadyReads();
    m.ClaimPorts(PORT, 2, this);
    m.ClaimMmio(ADDRESS, 4, this);
  }
  uint32_t PortRead(uint16_t, unsigned) override { return Answer(); }
  void PortWrite(uint16_t, unsigned, uint32_t) override {}
  uint64_t SteadyUntilNs(uint16_t, unsigned) override { return Until(); }
  uint32_t MmioRead(uint32_t, unsigned) override { return Answer(); }
  void MmioWrite(uint32_t, unsigned, uint32_t) override {}
  uint64_t SteadyUntilNs(uint32_t, unsigned) override { return Until(); }

  sim::Machine &machine;
  uint64_t readyAtNs = 0;
  uint64_t promiseNs = 0;  // promises no longer than this (0: as long as the answer stands)
  uint32_t asked = 0;

 private:
  uint32_t Answer() {
    ++asked;
    return machine.clock().NowNs() < readyAtNs ? 0x01 : 0x00;
  }
  uint64_t Until() const {
    const uint64_t now = machine.clock().NowNs();
    const uint64_t until = now < readyAtNs ? readyAtNs : sim::STEADY_UNTIL_CHANGED;
    return promiseNs == 0 ? until : std::min(until, now + promiseNs);
  }
};

// A board, the current machine, with the timed status device on it.
struct TimedBoard {
  sim::Board board;
  sim::Machine &machine = board.machine();
  sim::ScopedMachine current{machine};
  TimedStatus device{machine};
};

class SteadyReadTest : public ::testing::Test, public TimedBoard {};

TEST_F(SteadyReadTest, APollIsAnsweredFromThePromiseAndTracedReadByRead) {
  const uint64_t start = machine.clock().NowNs();
  device.readyAtNs = start + 10 * PORT_ACCESS_NS + PORT_ACCESS_NS / 2;
  machine.ClearTrace();
  uint32_t reads = 0;
  while (Arch::IoRead8(TimedStatus::PORT) & 0x01) ++reads;
  EXPECT_EQ(reads, 10u);
  EXPECT_EQ(device.asked, 2u) << "once busy, once when the promise ran out";
  // Every read is in the trace at its own time, as if the device had been asked.
  const auto &trace = machine.Trace();
  ASSERT_EQ(trace.size(), 11u);
  EXPECT_EQ(machine.TraceSize(), 11u);
  for (size_t i = 0; i < trace.size(); ++i) {
    EXPECT_EQ(trace[i].address, TimedStatus::PORT);
    EXPECT_EQ(trace[i].value, i < 10 ? 0x01u : 0x00u) << i;
    EXPECT_EQ(trace[i].timeNs, start + (i + 1) * PORT_ACCESS_NS) << i;
  }
  EXPECT_EQ(machine.TraceOf(sim::AccessKind::PortRead, TimedStatus::PORT).size(), 11u);
  const sim::DeviceFigures f = machine.Figures().at("TimedStatus");
  EXPECT_EQ(f.portAccesses, 11u);
  EXPECT_EQ(f.waitNs, 9 * PORT_ACCESS_NS) << "from the first busy read to the last";
}

TEST_F(SteadyReadTest, AnythingElseOnTheBusOrABackdoorChangeEndsThePromise) {
  device.readyAtNs = ~0ull;
  struct Case {
    const char *name;
    void (*between)(SteadyReadTest &);
  };
  const Case cases[] = {
      {"a write to the device", [](SteadyReadTest &) { Arch::IoWrite8(TimedStatus::OTHER, 1); }},
      {"a read elsewhere", [](SteadyReadTest &) { Arch::IoRead8(0x700); }},
      {"an MSR read", [](SteadyReadTest &) { Arch::ReadMsr(0xCE); }},
      {"the device's backdoor", [](SteadyReadTest &t) { t.machine.ForgetSteadyRead(); }},
      {"a cleared trace", [](SteadyReadTest &t) { t.machine.ClearTrace(); }},
  };
  for (const Case &c : cases) {
    Arch::IoRead8(TimedStatus::PORT);
    const uint32_t asked = device.asked;
    c.between(*this);
    Arch::IoRead8(TimedStatus::PORT);
    EXPECT_EQ(device.asked, asked + 1) << c.name;
  }
  // Time passing alone (a stall, the TSC) keeps it.
  Arch::IoRead8(TimedStatus::PORT);
  const uint32_t asked = device.asked;
  ArchDelay::MicroSecondDelay(5);
  Arch::ReadTsc();
  Arch::IoRead8(TimedStatus::PORT);
  EXPECT_EQ(device.asked, asked);
}

TEST_F(SteadyReadTest, MmioPollsAreAnsweredTheSameWay) {
  const uint64_t start = machine.clock().NowNs();
  device.readyAtNs = start + 5 * MMIO_NS;
  machine.ClearTrace();
  while (Arch::MmioRead32(TimedStatus::ADDRESS) & 0x01) {
  }
  EXPECT_EQ(device.asked, 2u);
  const auto reads = machine.TraceOf(sim::AccessKind::MmioRead, TimedStatus::ADDRESS);
  ASSERT_EQ(reads.size(), 5u);
  EXPECT_EQ(reads.back().value, 0u);
  EXPECT_EQ(reads.back().timeNs, start + 5 * MMIO_NS);
}

// The trace read while a poll goes on, then again after it: the run it had already
// listed grew, and the list grows with it.
TEST_F(SteadyReadTest, TheTraceListedMidPollCatchesUpWithTheRun) {
  device.readyAtNs = ~0ull;
  machine.ClearTrace();
  for (int i = 0; i < 3; ++i) Arch::IoRead8(TimedStatus::PORT);
  EXPECT_EQ(machine.Trace().size(), 3u);
  for (int i = 0; i < 4; ++i) Arch::IoRead8(TimedStatus::PORT);
  Arch::IoWrite8(TimedStatus::OTHER, 7);
  const auto &trace = machine.Trace();
  ASSERT_EQ(trace.size(), 8u);
  for (size_t i = 1; i < 7; ++i) EXPECT_EQ(trace[i].timeNs - trace[i - 1].timeNs, PORT_ACCESS_NS) << i;
  EXPECT_EQ(trace.back().kind, sim::AccessKind::PortWrite);
  // From the middle of the run: its rest, at their own times; the write alone.
  const auto reads = machine.TraceOfKind(sim::AccessKind::PortRead, 5);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].timeNs, trace[5].timeNs);
  EXPECT_EQ(reads[1].timeNs, trace[6].timeNs);
  EXPECT_EQ(machine.TraceOfKind(sim::AccessKind::PortWrite).size(), 1u);
  EXPECT_TRUE(machine.TraceOfKind(sim::AccessKind::PortRead, 8).empty());
}

// The accesses listed, one a line: kind, address, value, claimed or not, time.
std::string Listed(const std::vector<sim::Access> &accesses) {
  std::string out;
  for (const sim::Access &a : accesses)
    out += std::to_string(static_cast<int>(a.kind)) + " " + std::to_string(a.address) + " " + std::to_string(a.value) +
           (a.claimed ? " " : " unclaimed ") + std::to_string(a.timeNs) + "\n";
  return out;
}

// What a poll left on the machine: its clock, the accesses `listed` of its trace, and
// every device's figures and waits.
std::string Report(sim::Machine &machine, const std::vector<sim::Access> &listed) {
  std::string out =
      "now " + std::to_string(machine.clock().NowNs()) + ", " + std::to_string(machine.TraceSize()) + " accesses\n";
  out += Listed(listed);
  for (const auto &[name, f] : machine.Figures())
    out += name + ": " + std::to_string(f.portAccesses) + " port and " + std::to_string(f.mmioAccesses) +
           " MMIO accesses, waited " + std::to_string(f.waitNs) + " ns\n";
  for (const sim::WaitSpan &w : machine.WaitSpans())
    out += "wait on " + w.device + " " + std::to_string(w.startNs) + ".." + std::to_string(w.endNs) + "\n";
  return out;
}

// What a poll gave its caller, and what it left on the machine.
struct Seen {
  bool ended = false;
  uint32_t answer = 0;
  uint32_t left = 0;   // reads or polls
  uint32_t asked = 0;  // reads the device answered itself
  std::string report;
  std::string counts;  // the report without the accesses listed
};

// The poll made at once against the same poll made read by read; on a machine that
// only counts its trace (`shown` the counts), all the same but the accesses listed.
void ExpectSame(const Seen &one, const Seen &other, const char *name, std::string Seen::*shown = &Seen::report) {
  EXPECT_EQ(other.ended, one.ended) << name;
  // A boot the watchdog ended has no firmware left to look at the answer.
  if (!one.report.starts_with("boot ended")) {
    EXPECT_EQ(other.answer, one.answer) << name;
  }
  EXPECT_EQ(other.left, one.left) << name;
  EXPECT_EQ(other.*shown, one.*shown) << name;
}

// The start of a report: how it ended, the clock and the count, the figures, the waits.
std::string Counts(const std::string &ended, sim::Machine &machine) {
  if (!machine.TraceKept()) {
    EXPECT_TRUE(machine.Trace().empty()) << "a trace that only counts lists nothing";
  }
  return ended + Report(machine, {});
}

// A status poll made through Arch::IoReadWhile8, whose steady stretches the machine
// makes in one step, against the same poll read by read as the IA32 backend makes it:
// the same answer and reads left, and the same clock, trace, figures and wait spans,
// also when the watchdog ends the boot in the middle of it.
class PollAtOnceTest : public ::testing::Test {
 public:
  struct Poll {
    uint16_t port;
    uint8_t mask, value;
    uint32_t reads;
    uint64_t readyAfterNs;      // from the poll's start; ~0: never
    uint64_t watchdogAccesses;  // 0: none
    uint64_t watchdogAfterNs;   // from the poll's start; 0: none
  };
  static bool ReadByRead(const Poll &p, uint8_t *answer, uint32_t *readsLeft) {
    while (*readsLeft != 0) {
      --*readsLeft;
      *answer = Arch::IoRead8(p.port);
      if ((*answer & p.mask) != p.value) return true;
    }
    return false;
  }

  static Seen Run(const Poll &p, bool atOnce, bool keepTrace = true) {
    TimedBoard fresh;
    sim::Machine &machine = fresh.machine;
    TimedStatus &device = fresh.device;
    machine.KeepTrace(keepTrace);
    Arch::IoWrite8(TimedStatus::OTHER, 0);  // something before the poll in the trace
    const uint64_t start = machine.clock().NowNs();
    device.readyAtNs = p.readyAfterNs == ~0ull ? ~0ull : start + p.readyAfterNs;
    machine.SetWatchdog(p.watchdogAccesses, p.watchdogAfterNs == 0 ? 0 : start + p.watchdogAfterNs);
    Seen seen;
    seen.left = p.reads;
    uint8_t answer = 0;
    try {
      seen.ended = atOnce ? Arch::IoReadWhile8(p.port, p.mask, p.value, &answer, &seen.left)
                          : ReadByRead(p, &answer, &seen.left);
      seen.answer = answer;
    } catch (const sim::BootEnded &e) {
      seen.report = std::string("boot ended: ") + e.detail + "\n";
    }
    machine.SetWatchdog(0, 0);
    seen.counts = Counts(seen.report, machine);
    // A trace at its limit is compared by its last few accesses.
    const size_t from = machine.TraceSize() < 10000 ? 0 : machine.TraceSize() - 3;
    seen.report += Report(machine, machine.TraceOfKind(sim::AccessKind::PortRead, from));
    return seen;
  }
};

TEST_F(PollAtOnceTest, LeavesWhatReadingOneByOneLeaves) {
  constexpr uint16_t FLOATING = 0x700;  // claimed by nothing: reads all ones
  constexpr uint64_t NEVER = ~0ull;
  const struct {
    const char *name;
    Poll poll;
  } cases[] = {
      {"ready after ten and a half reads", {TimedStatus::PORT, 0x01, 0x01, 100, 10 * PORT_ACCESS_NS + 500, 0, 0}},
      {"ready on the last read", {TimedStatus::PORT, 0x01, 0x01, 40, 39 * PORT_ACCESS_NS + 1, 0, 0}},
      {"never ready", {TimedStatus::PORT, 0x01, 0x01, 1000, NEVER, 0, 0}},
      {"no reads left to make", {TimedStatus::PORT, 0x01, 0x01, 0, NEVER, 0, 0}},
      {"ready at once", {TimedStatus::PORT, 0x01, 0x01, 10, 0, 0, 0}},
      {"an unclaimed port floating high", {FLOATING, 0xFF, 0xFF, 3000, NEVER, 0, 0}},
      {"the watchdog's access bound mid-poll", {TimedStatus::PORT, 0x01, 0x01, 1000, NEVER, 500, 0}},
      {"the watchdog's time bound mid-poll", {TimedStatus::PORT, 0x01, 0x01, 1000, NEVER, 0, 700 * PORT_ACCESS_NS}},
      {"the watchdog's time bound on a read's edge", {FLOATING, 0xFF, 0xFF, 1000, NEVER, 0, 30 * PORT_ACCESS_NS}},
      {"both bounds, beyond the poll", {TimedStatus::PORT, 0x01, 0x01, 200, 150 * PORT_ACCESS_NS, 10000, 1000000000}},
  };
  for (const auto &c : cases) {
    const Seen one = Run(c.poll, false);
    ExpectSame(one, Run(c.poll, true), c.name);
    ExpectSame(one, Run(c.poll, true, false), c.name, &Seen::counts);
  }
}

// The trace stops recording at its limit; a poll across it counts on as before.
TEST_F(PollAtOnceTest, APollAcrossTheTraceLimitStopsRecordingWhereReadingOneByOneDoes) {
  const Poll poll{0x700, 0xFF, 0xFF, static_cast<uint32_t>(sim::Machine::TRACE_LIMIT) + 5, ~0ull, 0, 0};
  const Seen atOnce = Run(poll, true);
  EXPECT_FALSE(atOnce.ended);
  EXPECT_EQ(atOnce.left, 0u);
  const Seen one = Run(poll, false);
  ExpectSame(one, atOnce, "across the trace limit");
  ExpectSame(one, Run(poll, true, false), "across the trace limit", &Seen::counts);
}

// A paced poll of a register read byte by byte (the TPM's burst count) through
// ArchDelay::MmioPollWhile, whose steady stretches the machine makes in one step,
// against the same poll as the IA32 stand-in makes it, read by read and waited for:
// the same answer and polls left, the same clock, trace, figures and wait spans.
class PacedPollAtOnceTest : public ::testing::Test {
 public:
  struct Poll {
    uint32_t address;
    unsigned bytes;
    uint32_t value;
    uint32_t intervalUs;
    uint32_t polls;
    uint64_t readyAfterNs;  // from the poll's start; ~0: never
    uint64_t promiseNs = 0;
    uint64_t watchdogAccesses = 0;
    uint64_t watchdogAfterNs = 0;
    bool inTwoCalls = false;   // half the polls, the trace listed, then the rest
    uint32_t readsBefore = 0;  // of a floating port, traced before the poll
  };
  static bool ReadByRead(const Poll &p, uint32_t *answer, uint32_t *pollsLeft) {
    while (*pollsLeft != 0) {
      --*pollsLeft;
      *answer = 0;
      for (unsigned i = 0; i < p.bytes; ++i) *answer |= uint32_t{Arch::MmioRead8(p.address + i)} << (8 * i);
      if (*answer != p.value) return true;
      if (*pollsLeft == 0) return false;
      ArchDelay::MicroSecondDelay(p.intervalUs);
    }
    return false;
  }

  static Seen Run(const Poll &p, bool atOnce, bool keepTrace = true) {
    TimedBoard fresh;
    sim::Machine &machine = fresh.machine;
    TimedStatus &device = fresh.device;
    machine.KeepTrace(keepTrace);
    device.promiseNs = p.promiseNs;
    Arch::IoWrite8(TimedStatus::OTHER, 0);  // something before the poll in the trace
    uint8_t floating = 0;
    uint32_t readsBefore = p.readsBefore;
    Arch::IoReadWhile8(0x700, 0xFF, 0xFF, &floating, &readsBefore);
    const uint64_t start = machine.clock().NowNs();
    device.readyAtNs = p.readyAfterNs == ~0ull ? ~0ull : start + p.readyAfterNs;
    machine.SetWatchdog(p.watchdogAccesses, p.watchdogAfterNs == 0 ? 0 : start + p.watchdogAfterNs);
    const auto poll = [&](uint32_t *answer, uint32_t *pollsLeft) {
      return atOnce ? ArchDelay::MmioPollWhile(p.address, p.bytes, p.value, p.intervalUs, answer, pollsLeft)
                    : ReadByRead(p, answer, pollsLeft);
    };
    Seen seen;
    try {
      if (p.inTwoCalls) {
        uint32_t half = p.polls / 2;
        seen.ended = poll(&seen.answer, &half);
        seen.report += "first call: " + std::to_string(machine.Trace().size()) + " accesses listed\n";
        seen.left = p.polls - p.polls / 2 + half;
      } else {
        seen.left = p.polls;
      }
      if (!seen.ended) seen.ended = poll(&seen.answer, &seen.left);
    } catch (const sim::BootEnded &e) {
      seen.report += std::string("boot ended: ") + e.detail + "\n";
    }
    machine.SetWatchdog(0, 0);
    seen.asked = device.asked;
    seen.counts = Counts(
        seen.report.starts_with("first call") ? seen.report.substr(seen.report.find('\n') + 1) : seen.report, machine);
    // The whole trace, listed as it stands (a trace at its limit: its last few
    // accesses), and the reads of one register picked out of it.
    seen.report += Report(machine, machine.TraceSize() < 100000
                                       ? machine.Trace()
                                       : machine.TraceOfKind(sim::AccessKind::MmioRead, machine.TraceSize() - 5));
    const auto highByte = machine.TraceOf(sim::AccessKind::MmioRead, p.address + p.bytes - 1);
    seen.report += std::to_string(highByte.size()) + " reads of the last byte\n";
    if (!highByte.empty()) seen.report += Listed({highByte.back()});
    return seen;
  }
};

TEST_F(PacedPollAtOnceTest, LeavesWhatReadingOneByOneLeaves) {
  constexpr uint32_t REG = TimedStatus::ADDRESS;
  constexpr uint64_t NEVER = ~0ull;
  constexpr uint64_t POLL_NS = 2 * MMIO_NS + 10000;  // two bytes read, then 10 us
  const struct {
    const char *name;
    Poll poll;
    uint32_t mostAsked;  // reads the device answers itself when the poll is made at once
  } cases[] = {
      {"ready after a hundred and a half polls", {REG, 2, 0x0101, 10, 1000, 100 * POLL_NS + 5000}, 6},
      {"ready between a poll's two reads", {REG, 2, 0x0101, 10, 1000, 40 * POLL_NS + MMIO_NS + 1}, 6},
      {"ready as a poll's last read is made", {REG, 2, 0x0101, 10, 1000, 40 * POLL_NS + 2 * MMIO_NS}, 6},
      {"ready on the last poll", {REG, 2, 0x0101, 10, 60, 59 * POLL_NS + 1}, 6},
      {"never ready", {REG, 2, 0x0101, 10, 75001, NEVER}, 6},
      {"no polls left to make", {REG, 2, 0x0101, 10, 0, NEVER}, 0},
      {"ready at once", {REG, 2, 0x0101, 10, 10, 0}, 2},
      {"three bytes", {REG, 3, 0x010101, 10, 500, 300 * (3 * MMIO_NS + 10000) + 1}, 9},
      {"one byte", {REG, 1, 0x01, 10, 500, NEVER}, 2},
      {"one byte, ready mid-poll, promises shorter than the answer stands",
       {REG, 1, 0x01, 10, 1000, 600 * (MMIO_NS + 10000) + 3, 35000},
       160},
      {"no wait between polls", {REG, 2, 0x0101, 0, 500, NEVER}, 6},
      {"a poll running past the device's registers", {REG + 3, 2, 0xFF01, 10, 300, NEVER}, 300},
      {"promises shorter than the answer stands", {REG, 2, 0x0101, 10, 1000, 700 * POLL_NS, 35000}, 360},
      {"the watchdog's access bound mid-poll", {REG, 2, 0x0101, 10, 1000, NEVER, 0, 600}, 6},
      {"the watchdog's time bound mid-poll", {REG, 2, 0x0101, 10, 1000, NEVER, 0, 0, 700 * POLL_NS + 7}, 5},
      {"the watchdog's time bound on a read's edge",
       {REG, 2, 0x0101, 10, 1000, NEVER, 0, 0, 30 * POLL_NS + MMIO_NS},
       6},
      {"the watchdog's time bound on a wait's edge",
       {REG, 2, 0x0101, 10, 1000, NEVER, 0, 0, 30 * POLL_NS + 2 * MMIO_NS},
       5},
      {"both bounds, beyond the poll", {REG, 2, 0x0101, 10, 200, 150 * POLL_NS, 0, 10000, 1000000000}, 6},
      {"in two calls, the trace listed between", {REG, 2, 0x0101, 10, 1000, 800 * POLL_NS, 0, 0, 0, true}, 12},
      {"across the trace's limit",
       {REG, 2, 0x0101, 10, 40, NEVER, 0, 0, 0, false, static_cast<uint32_t>(sim::Machine::TRACE_LIMIT) - 31},
       8},
  };
  for (const auto &c : cases) {
    const Seen atOnce = Run(c.poll, true);
    const Seen one = Run(c.poll, false);
    ExpectSame(one, atOnce, c.name);
    EXPECT_LE(atOnce.asked, c.mostAsked) << c.name;
    const Seen counted = Run(c.poll, true, false);
    ExpectSame(one, counted, c.name, &Seen::counts);
    EXPECT_LE(counted.asked, c.mostAsked) << c.name;
  }
}

// The UART's line status while a FIFO of characters drains stands until the FIFO runs
// empty (THRE), then until the line goes quiet (TEMT): the waits for each, made at
// once, against the same waits read by read with the UART asked every time, from a
// FIFO of one, a few and a full FIFO's characters, at two speeds.
TEST(UartLineStatusPollTest, LeavesWhatReadingOneByOneLeaves) {
  constexpr uint16_t THR = 0x3F8, LSR = 0x3FD;
  const auto run = [&](unsigned characters, uint16_t divisor, bool atOnce) {
    sim::Board board;
    sim::ScopedMachine current{board.machine()};
    devicetest::OpenSerialPath(board);
    board.uart().SetRegistersAsIfProgrammed(divisor, 0x03, true);
    for (unsigned i = 0; i < characters; ++i) Arch::IoWrite8(THR, static_cast<uint8_t>('a' + i));
    std::string seen;
    for (const uint8_t busy : {uint8_t{0x00}, uint8_t{0x20}}) {
      uint8_t answer = 0;
      uint32_t left = 100000;
      bool ended = false;
      if (atOnce) {
        ended = Arch::IoReadWhile8(LSR, 0x60, busy, &answer, &left);
      } else {
        while (!ended && left != 0) {
          --left;
          board.machine().ForgetSteadyRead();
          answer = Arch::IoRead8(LSR);
          ended = (answer & 0x60) != busy;
        }
      }
      seen += std::to_string(ended) + " " + std::to_string(answer) + " " + std::to_string(left) + "\n";
    }
    return seen + Report(board.machine(), board.machine().TraceOfKind(sim::AccessKind::PortRead));
  };
  for (const unsigned characters : {1u, 3u, sim::Uart16550::FIFO_DEPTH + 1})
    for (const uint16_t divisor : {uint16_t{1}, uint16_t{12}})
      EXPECT_EQ(run(characters, divisor, true), run(characters, divisor, false))
          << characters << " characters, divisor " << divisor;
}

// A fault plan changed between two line-status polls must be seen by the second.
TEST_F(SteadyReadTest, TheUartsLineStatusFollowsAFaultSetBetweenPolls) {
  devicetest::OpenSerialPath(board);
  constexpr uint16_t LSR = 0x3FD;
  EXPECT_EQ(Arch::IoRead8(LSR) & 0x60, 0x60) << "idle transmitter";
  board.uart().faults().transmitterStuckAfter = 0;
  EXPECT_EQ(Arch::IoRead8(LSR), 0u) << "a stuck transmitter reports busy";
  board.uart().faults().transmitterStuckAfter.reset();
  EXPECT_EQ(Arch::IoRead8(LSR) & 0x60, 0x60);
  board.uart().faults().absent = true;
  EXPECT_EQ(Arch::IoRead8(LSR), 0xFFu) << "nothing answers";
}

}  // namespace
