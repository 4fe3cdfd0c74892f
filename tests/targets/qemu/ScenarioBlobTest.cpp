// SPDX-License-Identifier: BSD-2-Clause-Patent
// The scenario as it travels to the QEMU image: boardsim writes the board it boots
// into the fw_cfg blob, and the image's reader must find that same board in it, or
// refuse the blob whole.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Arch.h"
#include "Guid.h"
#include "TpmInterfaces.h"
#include "scenario/Scenario.h"
#include "scenario/Scenarios.h"
#include "boardsim/FwCfgScenario.h"
#include "memcore/DimmSlotRegs.h"
#include "qemu/ScenarioFormat.h"
#include "qemu/ScenarioLoader.h"

namespace {

using ScenarioFormat::RecordType;

constexpr EFI_GUID VARIABLE_GUID = Guid("4b3082a3-80c6-4d7e-9cd0-583917265df1");

// The image reads the blob from a 4-aligned buffer.
struct AlignedBlob {
  explicit AlignedBlob(const std::vector<uint8_t> &bytes) : words((bytes.size() + 3) / 4), size(bytes.size()) {
    std::memcpy(words.data(), bytes.data(), bytes.size());
  }
  const uint8_t *data() const { return reinterpret_cast<const uint8_t *>(words.data()); }
  std::vector<uint32_t> words;
  size_t size;
};

// The scenario points into the blob, so both live as long as the test looks.
struct Parsed {
  explicit Parsed(const std::vector<uint8_t> &bytes, uint32_t boot = 1) : blob(bytes) {
    status = image::ScenarioParse(blob.data(), static_cast<uint32_t>(blob.size), boot, &scenario);
  }
  AlignedBlob blob;
  image::ImageScenario scenario;
  EFI_STATUS status;
};

TEST(ScenarioBlob, TheImageReadsBackTheBoardBoardsimBoots) {
  sim::Scenario scenario;
  scenario.board.cmos[0x76] = 1;
  scenario.board.cmos[0x77] = 3;
  sim::Dimm &failing = scenario.board.dimms[(1 * sim::DimmSlots::CHANNELS + 5) * sim::DimmSlots::SLOTS + 1];
  failing.failing = true;
  failing.major = 0xE8;
  failing.minor = 0x01;
  scenario.board.meDisabled = true;

  sim::FirmwareSetup setup = sim::DefaultFirmwareSetup();
  setup.bootMode = BOOT_ON_S3_RESUME;
  const uint8_t pointerPcd[5] = {'O', 'r', 'v', 'e', 'x'};
  setup.pcds.push_back(pei::PcdEntry{nullptr, 0x6F, 5, reinterpret_cast<uintptr_t>(pointerPcd)});
  setup.variables.push_back(sim::VariableSetting{u"SocketMemoryConfig", VARIABLE_GUID, 7, {0x11, 0x22, 0x33}});
  setup.platformSettings[0xE8D] = 1;
  setup.faults.push_back(sim::ServiceFaultSetting{pei::Service::AllocatePool, 2, 1, EFI_OUT_OF_RESOURCES});
  setup.absentPpis.push_back(VARIABLE_GUID);

  // Boot 2 starts from the shipped setup: what the image reads for boot 1 is boot 1's.
  scenario.boots = {setup, sim::DefaultFirmwareSetup()};
  scenario.afterCompletedBoot = sim::BootEnd::WarmReset;
  const Parsed parsed(boardsim::FwCfgScenarioBlob(scenario));
  ASSERT_EQ(parsed.status, EFI_SUCCESS);
  const image::ImageScenario &s = parsed.scenario;
  EXPECT_EQ(s.BootCount, 2u);
  EXPECT_TRUE(s.ThisBootFound);
  EXPECT_EQ(s.AfterCompleted, ScenarioFormat::AfterCompletedBoot::WarmRestart);

  EXPECT_EQ(s.BootMode, BOOT_ON_S3_RESUME);
  EXPECT_EQ(s.TemporarySize, setup.temporaryMemorySize);
  EXPECT_EQ(s.PermanentSize, setup.permanentMemorySize);

  ASSERT_EQ(s.CmosCount, 2u);
  EXPECT_EQ(s.Cmos[0].Index, 0x76);
  EXPECT_EQ(s.Cmos[0].Value, 1);
  EXPECT_EQ(s.Cmos[1].Index, 0x77);
  EXPECT_EQ(s.Cmos[1].Value, 3);

  // The board's switches in its token space first, then the pointer PCD in the
  // default space, its bytes copied with it; last the TpmInstancePcd the boot adds as
  // its foundation starts, holding the TPM family's GUID, so the image's TPM driver
  // finds the TPM as the simulated board's does.
  ASSERT_EQ(s.PcdCount, setup.pcds.size() + 1);
  ASSERT_NE(s.Pcds[0].TokenSpace, nullptr);
  EXPECT_TRUE(GuidEqual(*s.Pcds[0].TokenSpace, Guid("a7852dc8-1688-1707-1688-978014978014")));
  EXPECT_EQ(s.Pcds[0].Token, 0x16800011u);
  EXPECT_EQ(s.Pcds[0].Size, 1);
  EXPECT_EQ(s.Pcds[0].Value, 1u);
  const pei::PcdEntry &pointer = s.Pcds[s.PcdCount - 2];
  EXPECT_EQ(pointer.TokenSpace, nullptr);
  EXPECT_EQ(pointer.Token, 0x6Fu);
  EXPECT_EQ(pointer.Size, 5);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(static_cast<uintptr_t>(pointer.Value)), pointerPcd, 5), 0);
  const pei::PcdEntry &tpm = s.Pcds[s.PcdCount - 1];
  ASSERT_NE(tpm.TokenSpace, nullptr);
  EXPECT_TRUE(GuidEqual(*tpm.TokenSpace, Guid("0d3fb176-9569-4d51-a3ef-7d61c64feaba")));
  EXPECT_EQ(tpm.Token, 0x1000Fu);
  ASSERT_EQ(tpm.Size, sizeof(EFI_GUID));
  EXPECT_TRUE(GuidEqual(*static_cast<const EFI_GUID *>(Arch::AddressToPointer(tpm.Value)),
                        Guid("286bf25a-c2c3-408c-b3b4-25e6758b7317")));

  // The board's setup variables, then the one added here.
  ASSERT_EQ(s.VariableCount, setup.variables.size());
  for (uint32_t i = 0; i < s.VariableCount; ++i) {
    EXPECT_EQ(std::u16string(s.Variables[i].Name), setup.variables[i].name);
    ASSERT_EQ(s.Variables[i].Size, setup.variables[i].data.size());
    EXPECT_EQ(std::memcmp(s.Variables[i].Data, setup.variables[i].data.data(), s.Variables[i].Size), 0);
  }
  const pei::VariableEntry &added = s.Variables[s.VariableCount - 1];
  EXPECT_TRUE(GuidEqual(added.Guid, VARIABLE_GUID));
  EXPECT_EQ(added.Attributes, 7u);

  // Every slot register as the board's slots report it, the failing DIMM with its
  // code; the power-management page with the ME-disable bit.
  bool sawFailing = false, sawMeDisabled = false;
  uint32_t slotRegisters = 0;
  for (uint32_t i = 0; i < s.MmioCount; ++i) {
    const image::MmioValue &m = s.Mmio[i];
    if (m.Address >= DimmSlotRegs::BASE && m.Address < DimmSlotRegs::BASE + DimmSlotRegs::SIZE) ++slotRegisters;
    if (m.Address == DimmSlotRegs::Address(1, 5, 1)) {
      sawFailing = true;
      EXPECT_EQ(m.Value, DimmSlotRegs::Failing(0xE8, 0x01, 1));
    }
    if (m.Address == sim::PchPowerManagement::BASE + sim::PchPowerManagement::ME_STATUS)
      sawMeDisabled = (m.Value & sim::PchPowerManagement::ME_DISABLED_BIT) != 0;
  }
  EXPECT_EQ(slotRegisters, 32u);
  EXPECT_TRUE(sawFailing);
  EXPECT_TRUE(sawMeDisabled);

  // The board data module with the two tables its flash holds, the policy byte, the
  // foundation's fault plan and the PPI it never finds.
  ASSERT_TRUE(s.BoardData.Present);
  EXPECT_EQ(s.BoardData.Absent, setup.boardData.absent);
  ASSERT_EQ(s.BoardData.LengthA, setup.boardData.tableA.size());
  ASSERT_EQ(s.BoardData.LengthB, setup.boardData.tableB.size());
  EXPECT_EQ(std::memcmp(s.BoardData.TableA, setup.boardData.tableA.data(), s.BoardData.LengthA), 0);
  EXPECT_EQ(std::memcmp(s.BoardData.TableB, setup.boardData.tableB.data(), s.BoardData.LengthB), 0);
  ASSERT_EQ(s.PlatformSettingCount, 1u);
  EXPECT_EQ(s.PlatformSettings[0].Offset, 0xE8Du);
  EXPECT_EQ(s.PlatformSettings[0].Value, 1);
  ASSERT_EQ(s.FaultCount, 1u);
  EXPECT_EQ(s.FaultServices[0], pei::Service::AllocatePool);
  EXPECT_EQ(s.Faults[0].skip, 2u);
  EXPECT_EQ(s.Faults[0].count, 1u);
  EXPECT_EQ(s.Faults[0].status, EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(s.AbsentPpiCount, 1u);
  EXPECT_TRUE(GuidEqual(s.AbsentPpis[0], VARIABLE_GUID));

  // boardsim's boot: the setup's HOBs, the neighbour modules it has, the module and
  // the core, permanent memory, then every slot once, slot 16 with its sample byte.
  using ScenarioFormat::BootStep;
  using ScenarioFormat::Peim;
  ASSERT_EQ(s.HobCount, setup.hobs.size());
  for (uint32_t i = 0; i < s.HobCount; ++i) {
    EXPECT_TRUE(GuidEqual(s.Hobs[i].Name, setup.hobs[i].name));
    ASSERT_EQ(s.Hobs[i].Size, setup.hobs[i].data.size());
    EXPECT_EQ(std::memcmp(s.Hobs[i].Data, setup.hobs[i].data.data(), s.Hobs[i].Size), 0);
  }
  std::vector<std::pair<BootStep, uint32_t>> start = {{BootStep::ApplyFoundationFaults, 0},
                                                      {BootStep::CreateHobs, 0},
                                                      {BootStep::Dispatch, static_cast<uint32_t>(Peim::BoardData)}};
  if (setup.ipmiTransport) start.push_back({BootStep::Dispatch, static_cast<uint32_t>(Peim::IpmiTransport)});
  if (setup.meMessage) start.push_back({BootStep::Dispatch, static_cast<uint32_t>(Peim::MeMessage)});
  if (setup.meLocation) start.push_back({BootStep::Dispatch, static_cast<uint32_t>(Peim::MeLocation)});
  if (setup.flashProtectRequiredHob)
    start.push_back({BootStep::Dispatch, static_cast<uint32_t>(Peim::FlashProtectRequiredHob)});
  if (setup.tpmDriver) start.push_back({BootStep::Dispatch, static_cast<uint32_t>(Peim::TpmDriver)});
  start.push_back({BootStep::Dispatch, static_cast<uint32_t>(Peim::MemHooks)});
  start.push_back({BootStep::Dispatch, static_cast<uint32_t>(Peim::MemoryInitCore)});
  start.push_back({BootStep::ApplyPlatformSettings, 0});
  start.push_back({BootStep::RunMemoryInit, 0});
  ASSERT_EQ(s.StepCount, start.size());
  for (uint32_t i = 0; i < start.size(); ++i) {
    EXPECT_EQ(s.Steps[i].Kind, start[i].first) << "step " << i;
    EXPECT_EQ(s.Steps[i].Operand, start[i].second) << "step " << i;
  }

  // Boot 2's own setup, the board's records again; a third boot is not there.
  const Parsed second(boardsim::FwCfgScenarioBlob(scenario), 2);
  ASSERT_EQ(second.status, EFI_SUCCESS);
  EXPECT_TRUE(second.scenario.ThisBootFound);
  EXPECT_EQ(second.scenario.BootMode, BOOT_WITH_FULL_CONFIGURATION);
  EXPECT_EQ(second.scenario.FaultCount, 0u);
  EXPECT_EQ(second.scenario.CmosCount, 2u);
  const Parsed third(boardsim::FwCfgScenarioBlob(scenario), 3);
  ASSERT_EQ(third.status, EFI_SUCCESS);
  EXPECT_FALSE(third.scenario.ThisBootFound);
  EXPECT_EQ(third.scenario.StepCount, 0u);
}

// A blob made by hand, record by record.
struct Record {
  RecordType type;
  std::vector<uint8_t> payload;
  int lengthAdjust = 0;  // added to the length field as written
};

std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

std::vector<uint8_t> Blob(const std::vector<Record> &records, int countAdjust = 0) {
  std::vector<uint8_t> body;
  for (const Record &r : records) {
    std::vector<uint8_t> payload = r.payload;
    while (payload.size() % 4 != 0) payload.push_back(0);
    const auto length = static_cast<uint16_t>(payload.size() + 4 + r.lengthAdjust);
    const auto type = static_cast<uint16_t>(r.type);
    body.insert(body.end(), {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(length),
                             static_cast<uint8_t>(length >> 8)});
    body.insert(body.end(), payload.begin(), payload.end());
  }
  std::vector<uint8_t> out = Le32(ScenarioFormat::MAGIC);
  const auto count = static_cast<uint16_t>(records.size() + countAdjust);
  out.insert(out.end(), {ScenarioFormat::VERSION, 0, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
  const std::vector<uint8_t> size = Le32(static_cast<uint32_t>(12 + body.size()));
  out.insert(out.end(), size.begin(), size.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Record Cmos(uint8_t index, uint8_t value) { return {RecordType::Cmos, {index, value, 0, 0}}; }
Record Mmio(uint32_t address) {
  std::vector<uint8_t> p = Le32(address);
  const std::vector<uint8_t> v = Le32(1);
  p.insert(p.end(), v.begin(), v.end());
  return {RecordType::MmioValue, p};
}
Record Variable(std::vector<uint8_t> name, uint32_t dataSize) {
  std::vector<uint8_t> p(16, 0xAB);
  const std::vector<uint8_t> attributes = Le32(7);
  p.insert(p.end(), attributes.begin(), attributes.end());
  p.insert(p.end(), {static_cast<uint8_t>(name.size()), 0, 0, 0});
  const std::vector<uint8_t> size = Le32(dataSize);
  p.insert(p.end(), size.begin(), size.end());
  p.insert(p.end(), name.begin(), name.end());
  while (p.size() % 4 != 0) p.push_back(0);
  p.insert(p.end(), dataSize, 0x5A);
  return {RecordType::Variable, p};
}
Record PointerPcd(uint8_t size, uint16_t dataLength) {
  std::vector<uint8_t> p = Le32(0x6F);
  p.insert(p.end(), {size, 0, static_cast<uint8_t>(dataLength), static_cast<uint8_t>(dataLength >> 8)});
  p.insert(p.end(), 24, 0);
  p.insert(p.end(), dataLength, 0x42);
  return {RecordType::Pcd, p};
}
Record Sizes(uint32_t temporary, uint32_t permanent) {
  std::vector<uint8_t> p = Le32(temporary);
  const std::vector<uint8_t> v = Le32(permanent);
  p.insert(p.end(), v.begin(), v.end());
  return {RecordType::MemorySizes, p};
}

struct MalformedCase {
  const char *name;
  std::vector<uint8_t> blob;
};

// What follows the core's boot reaches the image as steps: the hook-table scenario's
// slot calls with arguments (0, 0) and their results, and before an S3 resume the
// operating system's TPM state save, which only the boot before the resume has.
TEST(ScenarioBlob, TheStepsAfterTheCoreBootAreTheScenarios) {
  using ScenarioFormat::BootStep;
  const auto afterCoreBoot = [](const image::ImageScenario &s) {
    std::vector<std::pair<BootStep, uint32_t>> steps;
    bool after = false;
    for (uint32_t i = 0; i < s.StepCount; ++i) {
      if (after) {
        steps.push_back({s.Steps[i].Kind, s.Steps[i].Operand});
        EXPECT_EQ(s.Steps[i].Args[0] | s.Steps[i].Args[1], 0u) << "slot " << s.Steps[i].Operand;
        EXPECT_EQ(s.Steps[i].HasResult, s.Steps[i].Kind == BootStep::CallHook);
      }
      after = after || s.Steps[i].Kind == BootStep::RunMemoryInit;
    }
    return steps;
  };

  const Parsed hookTable(boardsim::FwCfgScenarioBlob(*sim::BuiltInScenario("hook-table")));
  ASSERT_EQ(hookTable.status, EFI_SUCCESS);
  std::vector<std::pair<BootStep, uint32_t>> calls;
  for (uint32_t slot : {2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 21, 22, 23, 24, 25, 27})
    calls.push_back({BootStep::CallHook, slot});
  EXPECT_EQ(afterCoreBoot(hookTable.scenario), calls);

  const sim::Scenario s3 = *sim::BuiltInScenario("s3-resume");
  const Parsed beforeResume(boardsim::FwCfgScenarioBlob(s3), 1), resume(boardsim::FwCfgScenarioBlob(s3), 2);
  ASSERT_EQ(beforeResume.status, EFI_SUCCESS);
  ASSERT_EQ(resume.status, EFI_SUCCESS);
  EXPECT_EQ(afterCoreBoot(beforeResume.scenario),
            (std::vector<std::pair<BootStep, uint32_t>>{{BootStep::OsSuspendToRam, 0}}));
  EXPECT_TRUE(afterCoreBoot(resume.scenario).empty());
}

TEST(ScenarioBlob, AMalformedBlobIsRefusedWholeAndLeavesTheDefaults) {
  std::vector<uint8_t> wrongMagic = Blob({Cmos(0x76, 1)});
  wrongMagic[0] ^= 0xFF;
  std::vector<uint8_t> laterVersion = Blob({Cmos(0x76, 1)});
  laterVersion[4] = ScenarioFormat::VERSION + 1;
  std::vector<uint8_t> sizeFieldTooLarge = Blob({Cmos(0x76, 1)});
  sizeFieldTooLarge[8] += 4;
  Record dataPastRecord = Variable({'A', 0, 0, 0}, 2);
  dataPastRecord.payload.resize(dataPastRecord.payload.size() - 4);
  std::vector<uint8_t> trailingBytes = Blob({Cmos(0x76, 1)});
  trailingBytes.insert(trailingBytes.end(), 4, 0);
  trailingBytes[8] += 4;

  const MalformedCase cases[] = {
      {"wrong magic", wrongMagic},
      {"a later version", laterVersion},
      {"size field larger than the blob", sizeFieldTooLarge},
      {"bytes after the last record", trailingBytes},
      {"shorter than its header", {0x4D, 0x48, 0x53}},
      {"more records counted than present", Blob({Cmos(0x76, 1)}, 1)},
      {"a record running past the blob", Blob({Cmos(0x76, 1), {RecordType::Cmos, {1, 2, 0, 0}, 8}})},
      {"a record length below its header", Blob({{RecordType::Cmos, {}, -4}})},
      {"a record length not a multiple of 4", Blob({Cmos(0x76, 1), {RecordType::Cmos, {1, 2, 0, 0}, -1}})},
      {"a CMOS index past the RTC's 128 bytes", Blob({Cmos(0x80, 1)})},
      {"a CMOS record cut short", Blob({{RecordType::Cmos, {}}})},
      {"a pointer PCD with fewer bytes than its size", Blob({PointerPcd(16, 8)})},
      {"a variable name without its NUL", Blob({Variable({'A', 0, 'B', 0}, 2)})},
      {"a variable name of odd length", Blob({Variable({'A', 0, 0}, 2)})},
      {"a variable whose data runs past its record", Blob({dataPastRecord})},
      {"a register outside the stand-in pages", Blob({Mmio(0xFED40000u)})},
      {"an unaligned register", Blob({Mmio(DimmSlotRegs::BASE + 2)})},
      {"a step of no known kind", Blob({{RecordType::Step, std::vector<uint8_t>(36, 0)}})},
      {"board data tables longer than their record",
       Blob({{RecordType::BoardData, {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}}})},
      {"boot sections out of order", Blob({{RecordType::BootBegin, {2, 0, 0, 0, 0, 0, 0, 0}}})},
      {"a fault for no service",
       Blob({{RecordType::ServiceFault, {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}})},
      {"a HOB whose data runs past its record",
       Blob({{RecordType::Hob, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 1, 2, 3, 4}}})},
      {"permanent memory smaller than temporary", Blob({Sizes(2u << 20, 1u << 20)})},
      {"temporary memory larger than its region", Blob({Sizes(32u << 20, 32u << 20)})},
  };
  for (const MalformedCase &c : cases) {
    const Parsed parsed(c.blob);
    const image::ImageScenario &s = parsed.scenario;
    EXPECT_EQ(parsed.status, EFI_INVALID_PARAMETER) << c.name;
    EXPECT_EQ(s.CmosCount + s.PcdCount + s.VariableCount + s.MmioCount + s.StepCount, 0u) << c.name;
    EXPECT_EQ(s.BootMode, BOOT_WITH_FULL_CONFIGURATION) << c.name;
    EXPECT_EQ(s.TemporarySize, 2u << 20) << c.name;
  }
}

TEST(ScenarioBlob, MoreEntriesThanTheTablesHoldAreRefused) {
  std::vector<Record> cmos;
  for (uint32_t i = 0; i <= image::MAX_CMOS_SETTINGS; ++i) cmos.push_back(Cmos(static_cast<uint8_t>(i % 128), 1));
  EXPECT_EQ(Parsed(Blob(cmos)).status, EFI_INVALID_PARAMETER);
  cmos.pop_back();
  const Parsed parsed(Blob(cmos));
  EXPECT_EQ(parsed.status, EFI_SUCCESS);
  EXPECT_EQ(parsed.scenario.CmosCount, image::MAX_CMOS_SETTINGS);
}

TEST(ScenarioBlob, RecordsOfALaterKindAreSkipped) {
  const Parsed parsed(Blob({{static_cast<RecordType>(99), {1, 2, 3, 4, 5}}, Cmos(0x7D, 0x30)}));
  ASSERT_EQ(parsed.status, EFI_SUCCESS);
  ASSERT_EQ(parsed.scenario.CmosCount, 1u);
  EXPECT_EQ(parsed.scenario.Cmos[0].Value, 0x30);
}

}  // namespace
