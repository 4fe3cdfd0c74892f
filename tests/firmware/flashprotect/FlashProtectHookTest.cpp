// SPDX-License-Identifier: BSD-2-Clause-Patent
// Hook slot 1 on the board: which MSRs each socket's processors hold afterwards,
// whether FlashProtectHob exists, and whether the board was reset.
#include "CoreHost.h"
#include "memcore/CoreRecordLayout.h"
#include "CoreMsrService.h"
#include "FieldAccess.h"
#include "FlashProtectFixture.h"
#include "PlatformPolicy.h"
#include "PointerRegistry.h"
#include "flashprotect/FlashProtectRegs.h"
#include "memcore/MemoryInitCore.h"

namespace {

// ---- the decision table --------------------------------------------------------

struct Row {
  // Also becomes the test's name once everything but letters and digits is stripped, so two rows
  // must still differ after that.
  const char *what;
  bool pcdAllows;
  uint8_t protect;    // setup byte 0x107
  uint64_t start;     // MSR 0x110 on every processor before the boot
  sim::BootEnd end;   // how the hook call ended
  uint64_t after;     // MSR 0x110 on every processor afterwards
  bool digestLoaded;  // MSRs 0x111..0x114 written on the boot processor
  bool hob;           // FlashProtectHob built
};

// Read bit 0 as the lock and bit 1 as the enable. An unlocked register gets both bits when
// protection is wanted; otherwise it gets the lock and loses the enable, so 0x6 ends as 0x5 with
// bit 2 kept. A locked register stays as it is: a matching one lets the boot go on, a wrong one
// ends in a cold reset.
const Row ROWS[] = {
    {"wanted, unlocked", true, 1, 0x0, sim::BootEnd::None, 0x3, true, true},
    {"wanted, unlocked with enable already set", true, 1, 0x2, sim::BootEnd::None, 0x3, true, true},
    {"wanted, unlocked, other bits kept", true, 1, 0x8765432100F0F0F0ull, sim::BootEnd::None, 0x8765432100F0F0F3ull,
     true, true},
    {"wanted, locked on", true, 1, 0x3, sim::BootEnd::None, 0x3, false, true},
    {"wanted, locked off", true, 1, 0x1, sim::BootEnd::ColdReset, 0x1, false, false},
    {"unwanted, unlocked", true, 0, 0x0, sim::BootEnd::None, 0x1, false, false},
    {"unwanted, unlocked with enable set", true, 0, 0x6, sim::BootEnd::None, 0x5, false, false},
    {"unwanted, locked off", true, 0, 0x1, sim::BootEnd::None, 0x1, false, false},
    {"unwanted, locked on", true, 0, 0x3, sim::BootEnd::ColdReset, 0x3, false, false},
    {"vetoed by the PCD though setup wants it", false, 1, 0x0, sim::BootEnd::None, 0x1, false, false},
    {"vetoed by the PCD, locked on", false, 1, 0x3, sim::BootEnd::ColdReset, 0x3, false, false},
};

// GoogleTest finds this overload through the argument's namespace and prints the row's text in
// failure messages instead of its raw bytes.
void PrintTo(const Row &row, std::ostream *os) { *os << row.what; }

class FlashProtectRowTest : public FlashProtectTest, public ::testing::WithParamInterface<Row> {};

TEST_P(FlashProtectRowTest, EverySocketEndsAsTheRowSays) {
  const Row &row = GetParam();
  // The setting goes into the board and setup configuration, so it has to be in place before
  // StartFirmware builds on it. The two zeros are the sub-option and the S3 option.
  Arrange({row.pcdAllows, row.protect, 0, 0, row.start});
  StartFirmware();
  EXPECT_EQ(RunHook(), row.end);
  // A cold reset leaves the hook before it returns, so hookResult is not assigned and says nothing
  // about those rows.
  if (row.end == sim::BootEnd::None) {
    EXPECT_EQ(hookResult, EFI_SUCCESS);
  }

  for (uint32_t cpu = 0; cpu < Processors(); ++cpu) EXPECT_EQ(Msr(cpu, 0x110), row.after) << "processor " << cpu;
  // The trace is not cleared after StartFirmware, so a write to this MSR during startup would be
  // counted too. Rows whose value does not change, such as locked on at 0x3, expect no write at
  // all, not even one of the same value.
  EXPECT_EQ(MsrWrites(0x110).size(), row.after == row.start ? 0u : Processors())
      << "a change reaches every processor of both sockets, and nothing else writes";
  EXPECT_EQ(Hob() != nullptr, row.hob);

  // Both switches must agree: the PCD can veto what setup asks for, but it cannot turn protection
  // on when the setup byte is 0.
  const bool wanted = row.pcdAllows && row.protect != 0;
  EXPECT_EQ(Published() != nullptr, wanted) << "the record is published whenever protection is wanted";
  if (wanted) {
    EXPECT_EQ(RequiredHobValue(), 17u) << "also when the outcome is a reset";
  }

  if (row.digestLoaded) {
    // The argument 0 matches the sub-option passed to Arrange above. A sub-option of 1 changes the
    // flags at 0x84 from 0x20 to 0x30, and with them the whole digest.
    const std::vector<uint8_t> table = ExpectedPlatformTable(0);
    const Digest digest = Sha256Of(table.data(), table.size());
    for (unsigned i = 0; i < 4; ++i) {
      // MSR 0x111 + i holds digest bytes 8 * i to 8 * i + 7, lowest byte first; for i = 2, MSR
      // 0x113 holds bytes 16 to 23.
      EXPECT_EQ(Msr(0, 0x111 + i), DigestMsrValue(digest.data(), i)) << "MSR " << std::hex << 0x111 + i;
      // The count spans all processors, so together with the value read from processor 0 above it
      // rules out a second copy elsewhere.
      EXPECT_EQ(MsrWrites(0x111 + i).size(), 1u) << "the digest goes to the boot processor only";
    }
  } else {
    // Covers the rows that find the register locked as well as the unwanted ones: a lock already
    // on at 0x3 still yields the HOB, but the digest registers are left alone.
    for (unsigned i = 0; i < 4; ++i) EXPECT_TRUE(MsrWrites(0x111 + i).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(DecisionTable, FlashProtectRowTest, ::testing::ValuesIn(ROWS), [](const auto &info) {
  std::string name;
  // GoogleTest takes no spaces or punctuation in a parameter name, so "wanted, locked on" becomes
  // wantedlockedon. The cast matters because isalnum is undefined for negative char values.
  for (const char *c = info.param.what; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
});

// ---- digest, HOB, options -------------------------------------------------------

TEST_F(FlashProtectTest, DigestBytesGoToTheMsrsLittleEndianInOrder) {
  // The default setting has to want protection, since the test reads the digest through the
  // published record and that exists only in that case.
  Arrange({});
  StartFirmware();
  ASSERT_EQ(RunHook(), sim::BootEnd::None);
  const uint8_t *d = Published()->Digest;
  // Checking the outer bytes of the first and last register fixes both the byte order within a
  // register and the order of the registers: 0x111 runs from d[0] to d[7], 0x114 from d[24] to
  // d[31].
  EXPECT_EQ(Msr(0, 0x111) & 0xFF, d[0]);
  EXPECT_EQ(Msr(0, 0x111) >> 56, d[7]);
  EXPECT_EQ(Msr(0, 0x114) & 0xFF, d[24]);
  EXPECT_EQ(Msr(0, 0x114) >> 56, d[31]);
  const auto writes = machine().Trace();
  std::vector<uint32_t> order;
  // Limited to processor 0 because the other processors also receive a write of 0x110, which would
  // add entries to the list.
  for (const auto &a : writes)
    if (a.kind == sim::AccessKind::MsrWrite && a.address >= 0x110 && a.address <= 0x114 && a.cpu == 0)
      order.push_back(a.address);
  // An exact list also catches a repeated write or a register that was skipped, not just a wrong
  // order.
  EXPECT_EQ(order, (std::vector<uint32_t>{0x111, 0x112, 0x113, 0x114, 0x110}))
      << "the digest is loaded before the lock";
}

TEST_F(FlashProtectTest, TheHobCarriesTableHeaderAndSizesAndNothingStale) {
  // Two parts of 16 MiB and 8 MiB add up to the 24 expected at offset 0x2D8. They are set before
  // StartFirmware so that the board is built with them.
  boardConfig.spiFlash.partSizes = {16u << 20, 8u << 20};
  Arrange({true, 1, 1, 0, {}});
  StartFirmware();
  ASSERT_EQ(RunHook(), sim::BootEnd::None);
  ASSERT_NE(Hob(), nullptr);
  // The length counts the 24-byte GUID HOB header plus 0x318 bytes of data: 0x18 + 0x318 = 0x330.
  // The offsets below count from the data, not from the header.
  EXPECT_EQ(Hob()->Header.HobLength, 0x330);
  const uint8_t *data = HobData();
  // Sub-option 1 was arranged above, so the expected table carries flags 0x30 here.
  EXPECT_EQ(std::vector<uint8_t>(data, data + 0xD8), ExpectedPlatformTable(1));
  EXPECT_TRUE(IsZeroMem(data + 0xD8, 0x2A8 - 0xD8)) << "room past the table is cleared, not HOB fill";
  EXPECT_EQ(std::vector<uint8_t>(data + 0x2A8, data + 0x2D8), ExpectedHeader());
  EXPECT_EQ(ReadField16(data, 0x2D8), 24u) << "flash size in MiB";
  EXPECT_EQ(ReadField16(data, 0x2DA), 16u);
  EXPECT_TRUE(IsZeroMem(data + 0x2DC, 0x2E8 - 0x2DC));
  // The sixteen bytes not listed are zero by aggregate initialisation, so the comparison covers
  // the full range from 0x2E8 up to 0x300.
  const uint8_t extension[24] = {1, 0, 0x1D, 0, 0x3F, 0, 0, 0};
  EXPECT_EQ(std::memcmp(data + 0x2E8, extension, 24), 0);
  EXPECT_TRUE(IsZeroMem(data + 0x300, 0x318 - 0x300)) << "the 0x318 field (0) and the open bytes";
}

TEST_F(FlashProtectTest, TheOptionByteAddsBit2ToTheLock) {
  const struct {
    uint8_t option;
    uint64_t control;
  } cases[] = {{0, 0x3}, {1, 0x3}, {2, 0x7}, {0xFF, 0x7}};
  Arrange({});
  StartFirmware();
  for (const auto &c : cases) {
    // Written into the live settings record after the firmware has started, so one boot can serve
    // all the cases; the hook reads the byte afresh on each run.
    WriteField8(PlatformSettings(), core_records::PlatformSettings::FLASH_PROTECT_OPTION, c.option);
    // Takes the lock off between runs. Otherwise the second case would find 0x3 already locked on
    // and write nothing, and option 2 could never show 0x7.
    for (auto &cpu : machine().Processors()) cpu.msrs.erase(0x110);
    ASSERT_EQ(RunHook(), sim::BootEnd::None);
    // The braces turn the byte into an int, so the message shows a number and not a character.
    EXPECT_EQ(Msr(1, 0x110), c.control) << "option byte " << int{c.option};
  }
}

// ---- sockets ----------------------------------------------------------------------

struct ServiceCall {
  // The 64-bit MSR value is passed as two 32-bit halves, so 0x3 arrives as low 0x3 and high 0.
  uint32_t socket, msr, low, high;
  // Memberwise equality lets whole vectors of calls be compared, which checks order, count and
  // values in one step.
  bool operator==(const ServiceCall &) const = default;
};
// Kept at namespace scope because the recording function is a plain function with no way to reach
// the fixture. It outlives a single test, so clear it before each run that is to be checked.
std::vector<ServiceCall> serviceCalls;
// Reports success without writing any MSR. The simulated registers therefore stay unlocked, and
// the hook can be run again and again without clearing 0x110 in between.
uint32_t RecordSocketWrite(uint32_t socket, uint32_t msr, uint32_t low, uint32_t high) {
  serviceCalls.push_back({socket, msr, low, high});
  return EFI_SUCCESS;
}
const CoreMsrServiceTable RECORDING_SERVICE = {{}, RecordSocketWrite};

class FlashProtectSocketTest : public FlashProtectTest {
 protected:
  uint8_t *CoreHostRecord() {
    memcore::CoreRecords r{};
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(memcore::MemCoreLocateRecords(&r), EFI_SUCCESS);
    return r.CoreHost;
  }
  // Bit n of the mask stands for socket n. The record belongs to the running firmware, so call
  // this after StartFirmware.
  void SetPresence(uint32_t mask) {
    WriteField32(PlatformSettings(), core_records::PlatformSettings::SOCKET_PRESENT_MASK, mask);
  }
};

TEST_F(FlashProtectSocketTest, OnlyPresentSocketsAreWrittenInAscendingOrder) {
  const struct {
    // The low four bits alone select sockets: 0xF5 gives the same result as 0x5. An empty mask is
    // valid and leads to no calls, with the hook still returning.
    uint32_t mask;
    std::vector<uint32_t> sockets;
  } cases[] = {{0x5, {0, 2}}, {0xF5, {0, 2}}, {0xF, {0, 1, 2, 3}}, {0x8, {3}}, {0x0, {}}};
  Arrange({});
  StartFirmware();
  // The recorder replaces the core's table inside its own record, which exists once the firmware
  // has started.
  WritePointerField(CoreHostRecord(), core_records::CoreHost::MSR_SERVICE_TABLE, &RECORDING_SERVICE);
  for (const auto &c : cases) {
    serviceCalls.clear();
    SetPresence(c.mask);
    ASSERT_EQ(RunHook(), sim::BootEnd::None);
    std::vector<ServiceCall> expected;
    // One call per socket, not per processor; reaching the processors of a socket is left to the
    // service.
    for (uint32_t s : c.sockets) expected.push_back({s, 0x110, 0x3, 0});
    EXPECT_EQ(serviceCalls, expected) << "mask 0x" << std::hex << c.mask;
  }
}

TEST_F(FlashProtectSocketTest, FourSocketsWithMask5LockSocketsZeroAndTwo) {
  boardConfig.machine.sockets = 4;
  Arrange({});
  StartFirmware();
  SetPresence(0x5);
  machine().ClearTrace();
  ASSERT_EQ(RunHook(), sim::BootEnd::None);
  std::vector<uint32_t> socketsWritten;
  // The trace names processors, so each write is mapped back to its socket. Two processors per
  // socket give the expected 0, 0, 2, 2.
  for (const auto &a : MsrWrites(0x110)) socketsWritten.push_back(machine().Processors()[a.cpu].socket);
  EXPECT_EQ(socketsWritten, (std::vector<uint32_t>{0, 0, 2, 2}));
  // Sockets 1 and 3 are on the board but absent from the mask, and their processors must keep an
  // untouched register.
  for (const auto &cpu : machine().Processors())
    EXPECT_EQ(Msr(cpu.index, 0x110), cpu.socket == 0 || cpu.socket == 2 ? 0x3u : 0u) << cpu.index;
}

// Without either of the core's service pointers the lock is not written anywhere;
// the digest (boot processor, directly) and the HOB still are.
class FlashProtectNoServiceTest : public FlashProtectSocketTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FlashProtectNoServiceTest, NoSocketIsLockedButDigestAndHobAreThere) {
  Arrange({});
  StartFirmware();
  // The parameter is the offset of the pointer to clear, so each instance removes one of the two
  // and leaves the other in place.
  WritePointerField(CoreHostRecord(), GetParam(), nullptr);
  ASSERT_EQ(RunHook(), sim::BootEnd::None);
  EXPECT_EQ(hookResult, EFI_SUCCESS);
  EXPECT_TRUE(MsrWrites(0x110).empty());
  EXPECT_EQ(MsrWrites(0x111).size(), 1u);
  EXPECT_NE(Hob(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(EitherPointer, FlashProtectNoServiceTest,
                         ::testing::Values(core_records::CoreHost::MSR_SERVICE_TABLE,
                                           core_records::CoreHost::MSR_SERVICE_CONTEXT));

// Without PlatformSettings nothing says which sockets are there: each of the four is
// handed to the core's service, which writes those the board has. The lock goes on
// as the decision says, and FlashProtectHob is there exactly when protection is.
struct NoSettingsCase {
  const char *what;
  uint8_t protect;
  uint32_t low;  // MSR 0x110 on every processor afterwards
  bool hob;
};
void PrintTo(const NoSettingsCase &c, std::ostream *os) { *os << c.what; }

class FlashProtectNoSettingsTest : public FlashProtectSocketTest, public ::testing::WithParamInterface<NoSettingsCase> {
 protected:
  void DropPlatformSettings() {
    // Clears the pointer in the policy record after startup, so the firmware boots normally and
    // just the hook runs without the settings.
    WritePointerField(RegistryReadSlot(RegistrySlot::PlatformPolicy), PlatformPolicyField::PlatformSettings, nullptr);
    // A fatal failure here ends this helper but not the calling test, which would carry on with
    // its own checks.
    ASSERT_EQ(GetPlatformSettings(), nullptr);
  }
};

TEST_P(FlashProtectNoSettingsTest, EverySocketTheCoreHasIsLocked) {
  const NoSettingsCase &c = GetParam();
  Arrange({true, c.protect, 0, 0, {}});
  StartFirmware();
  DropPlatformSettings();
  ASSERT_EQ(RunHook(), sim::BootEnd::None);
  EXPECT_EQ(hookResult, EFI_SUCCESS);
  for (uint32_t cpu = 0; cpu < Processors(); ++cpu) EXPECT_EQ(Msr(cpu, 0x110), c.low) << "processor " << cpu;
  // The digest is tied to protection being wanted; the unwanted case locks the register at 0x1
  // without loading one.
  EXPECT_EQ(MsrWrites(0x111).size(), c.protect != 0 ? 1u : 0u) << "the digest before the lock";
  EXPECT_EQ(Hob() != nullptr, c.hob);
  // The service is asked about sockets this board may not have, and the machine must not record
  // that as a bad access.
  EXPECT_TRUE(machine().Violations().empty());

  // What the core's service is asked: sockets 0 to 3 in order, the option bit left off.
  for (auto &cpu : machine().Processors()) cpu.msrs.erase(0x110);
  // With 0x110 cleared on the line above, the second run decides from an unlocked register again,
  // and the recorder shows the requests before the service filters them.
  WritePointerField(CoreHostRecord(), CoreHostField::MsrServiceTable, &RECORDING_SERVICE);
  serviceCalls.clear();
  ASSERT_EQ(RunHook(), sim::BootEnd::None);
  std::vector<ServiceCall> expected;
  // The unwanted case is asked of all four sockets as well, with low 0x1: locking protection off
  // needs the same reach as locking it on.
  for (uint32_t socket = 0; socket < 4; ++socket) expected.push_back({socket, 0x110, c.low, 0});
  EXPECT_EQ(serviceCalls, expected);
}

INSTANTIATE_TEST_SUITE_P(Decision, FlashProtectNoSettingsTest,
                         ::testing::Values(NoSettingsCase{"wanted", 1, 0x3, true},
                                           NoSettingsCase{"unwanted", 0, 0x1, false}),
                         [](const auto &info) { return std::string(info.param.what); });

// Slot 1 without the PEI services pointer below the IDT: nothing to read the setup
// variable with, so it returns as without the variable PPI and touches no MSR.
TEST_F(FlashProtectTest, WithoutTheServicesPointerNothingIsTouched) {
  Arrange({});
  StartFirmware();
  // Cleared after startup, because the firmware itself needs the services to come up.
  pei().IdtServicesSlot = 0;
  machine().ClearTrace();
  uint32_t result = 0;
  // Calls the hook directly instead of through CallHook, since the core's path to slot 1 makes a
  // service call of its own before the hook runs.
  EXPECT_EQ(EndOf([&] { result = FlashProtectHook(0, 0, 0, 0, 0, 0); }), sim::BootEnd::None);
  EXPECT_EQ(result, EFI_NOT_FOUND);
  for (uint32_t msr = 0x110; msr <= 0x114; ++msr) EXPECT_TRUE(MsrWrites(msr).empty()) << std::hex << msr;
  EXPECT_TRUE(machine().Violations().empty());
}

// ---- the S3 step ---------------------------------------------------------------

struct S3Case {
  const char *what;
  EFI_BOOT_MODE bootMode;
  uint8_t subOption, s3Option;
  bool requiredHob;
  // True when MSR 0x11F is expected to change, which takes the S3 boot mode, sub-option 1, S3
  // option 1 and the HOB together.
  bool written;
};
// The first row meets all the conditions and each later row breaks exactly one of them, so a
// failing row points at the condition that was ignored.
const S3Case S3_CASES[] = {
    {"S3 resume, sub-option 1, S3 option 1", BOOT_ON_S3_RESUME, 1, 1, true, true},
    {"S3 resume, S3 option 2", BOOT_ON_S3_RESUME, 1, 2, true, false},
    {"S3 resume, sub-option 0", BOOT_ON_S3_RESUME, 0, 1, true, false},
    {"full configuration boot", BOOT_WITH_FULL_CONFIGURATION, 1, 1, true, false},
    {"S3 resume without the 1e2acc41 HOB", BOOT_ON_S3_RESUME, 1, 1, false, false},
};

void PrintTo(const S3Case &c, std::ostream *os) { *os << c.what; }

class FlashProtectS3Test : public FlashProtectTest, public ::testing::WithParamInterface<S3Case> {};

TEST_P(FlashProtectS3Test, Msr11FIsSetOnEveryPresentSocketBeforeTheFeatureIsAsked) {
  const S3Case &c = GetParam();
  firmwareSetup.bootMode = c.bootMode;
  firmwareSetup.flashProtectRequiredHob = c.requiredHob;
  // The starting low byte is 0xFE so that the result tells a replaced byte from a merged one:
  // replacing it with 1 gives 0x01, while setting bit 0 would give 0xFF. The upper 56 bits must
  // survive.
  boardConfig.machine.msrs[0x11F] = 0xAAAA5555FFFFFFFEull;
  Arrange({true, 1, c.subOption, c.s3Option, {}});
  StartFirmware();
  // The order check below looks for first accesses, so anything recorded during startup has to be
  // dropped.
  machine().ClearTrace();
  ASSERT_EQ(RunHook(), sim::BootEnd::None);
  for (uint32_t cpu = 0; cpu < Processors(); ++cpu)
    EXPECT_EQ(Msr(cpu, 0x11F), c.written ? 0xAAAA5555FFFFFF01ull : 0xAAAA5555FFFFFFFEull) << "processor " << cpu;
  // The order check needs a write of 0x11F to look for, and these rows have none.
  if (!c.written) return;
  const auto &trace = machine().Trace();
  // Returns the position in the trace, or the trace's size when there is no such access. A missing
  // write of 0x11F thus fails the comparison below, since no position is greater than the size.
  auto firstOf = [&](sim::AccessKind kind, uint32_t msr) {
    for (size_t i = 0; i < trace.size(); ++i)
      if (trace[i].kind == kind && trace[i].address == msr) return i;
    return trace.size();
  };
  EXPECT_LT(firstOf(sim::AccessKind::MsrWrite, 0x11F), firstOf(sim::AccessKind::MsrRead, 0xCE));
}

INSTANTIATE_TEST_SUITE_P(BootModes, FlashProtectS3Test, ::testing::ValuesIn(S3_CASES), [](const auto &info) {
  std::string name;
  for (const char *c = info.param.what; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
});

TEST_F(FlashProtectTest, WithoutTheFeatureOnlyTheS3StepRuns) {
  boardConfig.machine.flashProtectFeature = false;
  firmwareSetup.bootMode = BOOT_ON_S3_RESUME;
  // Protection is wanted and both S3 options are 1, so the missing feature alone accounts for the
  // absent record and HOB.
  Arrange({true, 1, 1, 1, {}});
  StartFirmware();
  ASSERT_EQ(RunHook(), sim::BootEnd::None);
  EXPECT_EQ(hookResult, EFI_SUCCESS);
  // The register has no starting value here and reads as 0, so putting 1 in its low byte gives
  // exactly 0x1.
  EXPECT_EQ(Msr(2, 0x11F), 0x1u);
  EXPECT_TRUE(machine().TraceOf(sim::AccessKind::MsrRead, 0x110).empty());
  EXPECT_EQ(Published(), nullptr);
  EXPECT_EQ(Hob(), nullptr);
}

// ---- what stops the step -----------------------------------------------------------

enum class VariableProblem { Missing, TooLarge, NoPpi, GetVariableFails };
struct VariableCase {
  const char *what;
  VariableProblem problem;
  EFI_STATUS status;
};

void PrintTo(const VariableCase &c, std::ostream *os) { *os << c.what; }

class FlashProtectVariableTest : public FlashProtectTest, public ::testing::WithParamInterface<VariableCase> {};

TEST_P(FlashProtectVariableTest, TheStatusIsReturnedAndNoMsrIsTouched) {
  const VariableCase &c = GetParam();
  Arrange({});
  // Changes to the variable itself are made before StartFirmware, while the two service faults
  // further down need the running PEI services and come after it.
  if (c.problem == VariableProblem::Missing) firmwareSetup.variables.clear();
  // One byte more than the layout holds. Relies on Arrange having left the setup variable last in
  // the list.
  if (c.problem == VariableProblem::TooLarge) firmwareSetup.variables.back().data.resize(ORVEX_SETUP_SIZE + 1);
  StartFirmware();
  if (c.problem == VariableProblem::NoPpi) pei::PeiMakePpiAbsent(&pei(), &READ_ONLY_VARIABLE2_PPI_GUID);
  if (c.problem == VariableProblem::GetVariableFails)
    pei::PeiFailService(&pei(), pei::Service::GetVariable, EFI_DEVICE_ERROR);
  machine().ClearTrace();
  ASSERT_EQ(RunHook(), sim::BootEnd::None);
  EXPECT_EQ(hookResult, c.status);
  EXPECT_TRUE(machine().TraceOf(sim::AccessKind::MsrRead, 0x110).empty());
  // The range takes in the lock, the digest registers and 0x11F, so the S3 step is covered too.
  for (uint32_t msr = 0x110; msr <= 0x11F; ++msr) EXPECT_TRUE(MsrWrites(msr).empty()) << std::hex << msr;
  EXPECT_EQ(Published(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Problems, FlashProtectVariableTest,
                         ::testing::Values(VariableCase{"Missing", VariableProblem::Missing, EFI_NOT_FOUND},
                                           VariableCase{"Of1828Bytes", VariableProblem::TooLarge, EFI_BUFFER_TOO_SMALL},
                                           VariableCase{"NoVariablePpi", VariableProblem::NoPpi, EFI_NOT_FOUND},
                                           VariableCase{"GetVariableFails", VariableProblem::GetVariableFails,
                                                        EFI_DEVICE_ERROR}),
                         [](const auto &info) { return std::string(info.param.what); });

TEST_F(FlashProtectTest, WithoutThe1e2acc41HobNothingHappens) {
  firmwareSetup.flashProtectRequiredHob = false;
  // With this boot mode and both options at 1, the S3 step would write 0x11F if the HOB were
  // there, so the check below covers that step as well.
  firmwareSetup.bootMode = BOOT_ON_S3_RESUME;
  Arrange({true, 1, 1, 1, {}});
  StartFirmware();
  machine().ClearTrace();
  ASSERT_EQ(RunHook(), sim::BootEnd::None);
  EXPECT_EQ(hookResult, EFI_SUCCESS);
  // Reads count as well as writes: the hook has to stop before it even asks the processor about
  // the feature.
  for (const auto &a : machine().Trace())
    EXPECT_FALSE(a.kind == sim::AccessKind::MsrRead || a.kind == sim::AccessKind::MsrWrite) << std::hex << a.address;
  EXPECT_EQ(Published(), nullptr);
}

// A variable shorter than its layout: the bytes past its end read as zero, so the
// sub-option is off (flags 0x20) rather than whatever the stack held.
TEST_F(FlashProtectTest, AShortVariableReadsAsZerosPastItsEnd) {
  Arrange({true, 1, 1, 1, {}});
  // Cuts the variable right after the protect byte, which keeps protection wanted and drops the
  // sub-option of 1 arranged above. Has to follow Arrange, which supplies the data.
  firmwareSetup.variables.back().data.resize(OrvexSetupField::FlashProtect + 1);
  StartFirmware();
  ASSERT_EQ(RunHook(), sim::BootEnd::None);
  ASSERT_NE(Published(), nullptr);
  EXPECT_EQ(Published()->PlatformData.AttributeFlags, 0x20u);
  EXPECT_EQ(Msr(0, 0x110), 0x3u);
}

// A 1e2acc41 HOB too short for the field at 0xA4: the HOB after it is not
// overwritten, and protection is set up as usual.
TEST_F(FlashProtectTest, AShort1e2acc41HobIsNotWrittenPastItsEnd) {
  // Keeps the firmware from making its own full-size HOB of this GUID, so the short one built
  // below is the one the hook finds.
  firmwareSetup.flashProtectRequiredHob = false;
  Arrange({});
  StartFirmware();
  auto *shortData = static_cast<uint8_t *>(BuildGuidHob(FLASH_PROTECT_REQUIRED_HOB_GUID, 0xA0));
  ASSERT_NE(shortData, nullptr);
  std::memset(shortData, 0x11, 0xA0);
  const EFI_GUID neighbour = Guid("01234567-89ab-cdef-0123-456789abcdef");
  // Built directly after the short HOB, so a write running past the 0xA0 data bytes lands in this
  // one.
  auto *next = static_cast<uint8_t *>(BuildGuidHob(neighbour, 16));
  std::memset(next, 0x22, 16);
  // Starts 24 bytes before the data to include the neighbour's header, which is the first thing an
  // overrun would hit.
  const std::vector<uint8_t> before(next - 24, next + 16);
  ASSERT_EQ(RunHook(), sim::BootEnd::None);
  EXPECT_EQ(std::vector<uint8_t>(next - 24, next + 16), before);
  EXPECT_EQ(Msr(3, 0x110), 0x3u);
}

// Flash left writable is what protection exists to prevent: without pool for the
// record the lock still goes on, with the build's default digest.
TEST_F(FlashProtectTest, WithoutPoolForTheRecordTheDefaultDigestIsLockedIn) {
  Arrange({});
  StartFirmware();
  // The fault is set after startup so that the boot's own allocations succeed. The 0 lets no call
  // through first, so the hook's first allocation is the one that fails.
  pei::PeiFailService(&pei(), pei::Service::AllocatePool, EFI_OUT_OF_RESOURCES, 0, 1);
  ASSERT_EQ(RunHook(), sim::BootEnd::None);
  EXPECT_EQ(hookResult, EFI_SUCCESS);
  for (uint32_t cpu = 0; cpu < Processors(); ++cpu) EXPECT_EQ(Msr(cpu, 0x110), 0x3u) << cpu;
  // Without a record there is no computed digest to load, so all four registers must carry the
  // build's default in the same byte order.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Msr(0, 0x111 + i), DigestMsrValue(FLASH_PROTECT_DEFAULT_DIGEST, i)) << i;
  EXPECT_EQ(Published(), nullptr);
  EXPECT_EQ(Hob(), nullptr);
}

TEST_F(FlashProtectTest, WhenCreateHobFailsTheLockStillHolds) {
  Arrange({});
  StartFirmware();
  // Set after startup, because the HOBs the boot itself makes, the required one among them, still
  // have to be created.
  pei::PeiFailService(&pei(), pei::Service::CreateHob, EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(RunHook(), sim::BootEnd::None);
  EXPECT_EQ(hookResult, EFI_SUCCESS);
  EXPECT_EQ(Msr(2, 0x110), 0x3u);
  EXPECT_EQ(Hob(), nullptr);
}

// A foundation whose ResetSystem2 returns: the cold reset was asked for, and the
// hook leaves the wrong lock alone and builds no HOB.
TEST_F(FlashProtectTest, AResetThatReturnsLeavesTheWrongLockAndNoHob) {
  for (const bool wanted : {true, false}) {
    SCOPED_TRACE(wanted ? "wanted, locked off" : "unwanted, locked on");
    // Each pass uses its own setup, board and session instead of the fixture's, so the reset count
    // and the trace start from nothing.
    sim::FirmwareSetup setup;
    // Wanted starts at 0x1 and unwanted at 0x3. Both are locked in the opposite state, which is
    // what makes the hook ask for a reset.
    sim::ApplyFlashProtectSetting({true, static_cast<uint8_t>(wanted ? 1 : 0), 0, 0, wanted ? 0x1u : 0x3u}, boardConfig,
                                  setup);
    sim::Board lockedBoard(boardConfig);
    sim::FirmwareSession firmware(lockedBoard, setup);
    firmware.StartFirmware();
    firmware.pei().ResetSystem2Returns = true;
    // An end of None shows that the hook returned on its own after the reset call came back, and
    // the inner check shows it reported success.
    EXPECT_EQ(sim::Catch([&] { EXPECT_EQ(firmware.CallHook(1), EFI_SUCCESS); }).end, sim::BootEnd::None);
    // Exactly one request: a reset that returns must not be tried again.
    EXPECT_EQ(firmware.pei().ResetCount, 1u);
    EXPECT_EQ(firmware.pei().LastResetType, EfiResetCold);
    EXPECT_EQ(firmware.FindHob(FLASH_PROTECT_HOB_GUID), nullptr);
    EXPECT_TRUE(lockedBoard.machine().TraceOf(sim::AccessKind::MsrWrite, 0x110).empty());
    EXPECT_TRUE(lockedBoard.machine().Violations().empty());
  }
}

// The record lives in pool, so it follows the move to permanent memory and later
// phases still find it, digest and all.
TEST_F(FlashProtectTest, TheRecordOutlivesTheMoveToPermanentMemory) {
  Arrange({});
  StartFirmware();
  ASSERT_EQ(RunHook(), sim::BootEnd::None);
  // Kept to compare addresses. Don't read through it after the move, when the record lives
  // elsewhere.
  const auto *before = Published();
  session().InstallPermanentMemory();
  const auto *after = Published();
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before) << "moved with the pool";
  const std::vector<uint8_t> table = ExpectedPlatformTable(0);
  // Compared with a digest computed afresh from the expected table, so a record that was moved but
  // damaged does not pass.
  EXPECT_EQ(std::memcmp(after->Digest, Sha256Of(table.data(), table.size()).data(), 32), 0);
  EXPECT_EQ(after->PlatformData.Size, 0xD8u);
}

// Each foundation service the hook relies on fails for good: the hook returns, in
// bounded time, with the documented outcome.
struct SweptService {
  const char *what;
  pei::Service service;
  EFI_STATUS result;
  uint64_t control;  // MSR 0x110 on every processor afterwards
  bool hob;
  // False means the digest is not checked for that row, not that a computed one is expected.
  bool defaultDigestLoaded;
};

void PrintTo(const SweptService &c, std::ostream *os) { *os << c.what; }

class FlashProtectServiceSweepTest : public FlashProtectTest, public ::testing::WithParamInterface<SweptService> {};

TEST_P(FlashProtectServiceSweepTest, TheHookEndsAsDocumented) {
  const SweptService &c = GetParam();
  Arrange({});
  StartFirmware();
  // The memory-init core's own LocatePpi of MemoryInitHooks comes first.
  pei::PeiFailService(&pei(), c.service, EFI_DEVICE_ERROR, c.service == pei::Service::LocatePpi ? 1 : 0);
  ASSERT_EQ(RunHook(), sim::BootEnd::None);
  // Lifts the fault before the checks, which look for the HOB and need working services
  // themselves.
  pei().Faults[static_cast<uint32_t>(c.service)] = {};
  EXPECT_EQ(hookResult, c.result);
  for (uint32_t cpu = 0; cpu < Processors(); ++cpu) EXPECT_EQ(Msr(cpu, 0x110), c.control) << cpu;
  EXPECT_EQ(Hob() != nullptr, c.hob);
  if (c.defaultDigestLoaded) {
    // Applies to the AllocatePool and InstallPpi rows. In the latter the HOB is still built, yet
    // the registers get the default digest because no record could be found through the PPI.
    EXPECT_EQ(Msr(0, 0x111), DigestMsrValue(FLASH_PROTECT_DEFAULT_DIGEST, 0)) << "no PPI, no digest";
  }
}

// A failing GetHobList ends like a missing required HOB, with success and no lock. A failing
// GetBootMode costs nothing here: the lock and the HOB are as usual.
INSTANTIATE_TEST_SUITE_P(
    Foundation, FlashProtectServiceSweepTest,
    ::testing::Values(SweptService{"LocatePpi", pei::Service::LocatePpi, EFI_DEVICE_ERROR, 0, false, false},
                      SweptService{"GetVariable", pei::Service::GetVariable, EFI_DEVICE_ERROR, 0, false, false},
                      SweptService{"GetHobList", pei::Service::GetHobList, EFI_SUCCESS, 0, false, false},
                      SweptService{"GetBootMode", pei::Service::GetBootMode, EFI_SUCCESS, 3, true, false},
                      SweptService{"AllocatePool", pei::Service::AllocatePool, EFI_SUCCESS, 3, false, true},
                      SweptService{"InstallPpi", pei::Service::InstallPpi, EFI_SUCCESS, 3, true, true},
                      SweptService{"CreateHob", pei::Service::CreateHob, EFI_SUCCESS, 3, false, false}),
    [](const auto &info) { return std::string(info.param.what); });

}  // namespace
