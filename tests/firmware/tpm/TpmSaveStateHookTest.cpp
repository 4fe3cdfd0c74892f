// SPDX-License-Identifier: BSD-2-Clause-Patent
// Hook slot 4 on the board: when it quiets the power-management events, when it
// talks to the TPM, and what the TPM received and how it was left.
#include <gtest/gtest.h>

#include "TpmFixture.h"
#include "memcore/CoreRecordLayout.h"
#include "scenario/Scenario.h"
#include "pei/PeiFoundation.h"
#include "tpm/TpmSaveState.h"

namespace {

// The TPM driver's ready PPI.
constexpr EFI_GUID TPM_READY_PPI_NAME = Guid("e9db0d58-d48d-47f6-9c6e-6f40e86c7b41");

using sim::TpmFamily;
using sim::TpmInterfaceKind;

constexpr uint32_t SLOT_TPM_SAVE_STATE = 4;

// The TPM driver has run; only what the hook does is seen from here on.
void BootToSlot4(TpmRig &t, EFI_BOOT_MODE mode = BOOT_WITH_FULL_CONFIGURATION, uint8_t resetRequest = 0) {
  t.firmwareSetup.bootMode = mode;
  if (mode == BOOT_ON_S3_RESUME) t.board().tpm().model()->SetStateSaved(true);
  ASSERT_EQ(t.StartWithTpmDriver(), EFI_SUCCESS);
  ASSERT_NE(LocatePpiOrNull(TPM_READY_PPI_NAME), nullptr);
  t.SetResetRequest(resetRequest);
  t.ForgetTraffic();
}
// What the TPM took since the driver started it.
std::vector<std::vector<uint8_t>> CommandsAfterDriver(TpmRig &t) {
  auto all = t.board().tpm().Commands();
  if (all.empty()) return {};
  return {all.begin() + 1, all.end()};
}

class TpmSaveStateHookTest : public TpmBoardTest {
 protected:
};

TEST_F(TpmSaveStateHookTest, NormalBootWithoutPendingResetTouchesNothing) {
  UseTpm20();
  BootToSlot4(*this);
  EXPECT_EQ(CallHook(SLOT_TPM_SAVE_STATE), 0u);
  EXPECT_TRUE(PmWrites().empty());
  EXPECT_TRUE(TpmAccesses().empty());
  EXPECT_TRUE(CommandsAfterDriver(*this).empty());
  EXPECT_TRUE(machine().TraceOf(sim::AccessKind::MmioRead, TPM_ROUTING_REGISTER).empty());
}

TEST_F(TpmSaveStateHookTest, PendingResetQuietsPowerEventsThenShutsTpm20DownClear) {
  UseTpm20();
  boardConfig.tpmRouting = 0x00030000;
  BootToSlot4(*this, BOOT_WITH_FULL_CONFIGURATION, 4);
  board().acpiPm().LatchStatus(sim::AcpiPmIo::PM1_STS_PWRBTN | sim::AcpiPmIo::PM1_STS_RTC);
  board().acpiPm().SetRegister32(sim::AcpiPmIo::PM1_EN, 0x0120);
  board().acpiPm().SetRegister32(0x7C, 0xFFFFFFFF);

  CallHook(SLOT_TPM_SAVE_STATE);

  EXPECT_TRUE(SameWrites(PmWrites(), PM_QUIETING));
  EXPECT_EQ(board().acpiPm().Pm1Status(), sim::AcpiPmIo::PM1_STS_RTC) << "only the power-button status cleared";
  EXPECT_EQ(board().acpiPm().Pm1Enable(), 0u);
  EXPECT_EQ(board().acpiPm().Register32(0x7C), 0u);
  // The power-management block is quiet before the TPM hears anything.
  const auto &trace = machine().Trace();
  size_t lastPort = 0, firstTpm = trace.size();
  for (size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].kind == sim::AccessKind::PortWrite && trace[i].address >= 0x500 && trace[i].address < 0x580)
      lastPort = i;
    if (trace[i].kind == sim::AccessKind::MmioWrite && trace[i].address - sim::TpmTis::BASE < sim::TpmTis::SIZE &&
        firstTpm == trace.size())
      firstTpm = i;
  }
  EXPECT_LT(lastPort, firstTpm);

  EXPECT_EQ(CommandsAfterDriver(*this), std::vector<std::vector<uint8_t>>{Tpm2ShutdownBytes(0x00)});
  EXPECT_EQ(board().tpm().model()->shutdownType(), sim::TPM_SU_CLEAR);
  EXPECT_FALSE(board().tpm().model()->stateSaved());
  EXPECT_EQ(board().tpm().State(), sim::TisState::Ready);
}

TEST_F(TpmSaveStateHookTest, ResumeShutsTpm20DownWithStateAndWritesNoPort) {
  for (EFI_BOOT_MODE mode : {BOOT_ON_S3_RESUME, BOOT_ON_S4_RESUME}) {
    TpmRig t;
    t.UseTpm20();
    BootToSlot4(t, mode);
    t.CallHook(SLOT_TPM_SAVE_STATE);
    EXPECT_TRUE(t.PmWrites().empty()) << "boot mode " << mode;
    EXPECT_EQ(CommandsAfterDriver(t), std::vector<std::vector<uint8_t>>{Tpm2ShutdownBytes(0x01)}) << mode;
    EXPECT_TRUE(t.board().tpm().model()->stateSaved()) << mode;
  }
}

TEST_F(TpmSaveStateHookTest, ResumeWithPendingResetStillSavesState) {
  UseTpm20();
  BootToSlot4(*this, BOOT_ON_S3_RESUME, 1);
  CallHook(SLOT_TPM_SAVE_STATE);
  EXPECT_TRUE(SameWrites(PmWrites(), PM_QUIETING));
  EXPECT_EQ(CommandsAfterDriver(*this), std::vector<std::vector<uint8_t>>{Tpm2ShutdownBytes(0x01)});
}

TEST_F(TpmSaveStateHookTest, RoutingRegisterDecidesWhetherTpm20IsReached) {
  struct Case {
    uint32_t routing;
    bool sent;
  };
  for (const Case &c : {Case{0x00070000, false}, Case{0xFFFFFFFF, false}, Case{0x00060000, true},
                        Case{0xFFF8FFFF, true}, Case{0x00030000, true}}) {
    TpmRig t;
    t.UseTpm20();
    t.boardConfig.tpmRouting = c.routing;
    BootToSlot4(t, BOOT_WITH_FULL_CONFIGURATION, 4);
    t.CallHook(SLOT_TPM_SAVE_STATE);
    EXPECT_TRUE(SameWrites(t.PmWrites(), PM_QUIETING)) << std::hex << c.routing;
    EXPECT_EQ(CommandsAfterDriver(t).size(), c.sent ? 1u : 0u) << std::hex << c.routing;
  }
}

TEST_F(TpmSaveStateHookTest, PendingResetSavesTpm12State) {
  UseTpm12();
  BootToSlot4(*this, BOOT_WITH_FULL_CONFIGURATION, 4);
  CallHook(SLOT_TPM_SAVE_STATE);
  EXPECT_TRUE(SameWrites(PmWrites(), PM_QUIETING));
  EXPECT_EQ(CommandsAfterDriver(*this), std::vector<std::vector<uint8_t>>{TPM12_SAVE_STATE_BYTES});
  EXPECT_TRUE(board().tpm().model()->stateSaved());
  EXPECT_EQ(board().tpm().State(), sim::TisState::Ready);
  EXPECT_EQ(StatusWrites().back(), tis::STS_COMMAND_READY);
  EXPECT_TRUE(WritesTo(tis::ACCESS).empty());
  EXPECT_TRUE(machine().TraceOf(sim::AccessKind::MmioRead, TPM_ROUTING_REGISTER).empty());
}

// The TPM-ready PPI and the family PCD gate every command; the power-management
// writes of a pending reset happen regardless.
TEST_F(TpmSaveStateHookTest, NoCommandWithoutReadyPpiOrKnownFamily) {
  struct Case {
    const char *what;
    bool driver;
    std::optional<EFI_GUID> family;
  };
  const Case cases[] = {
      {"no TPM driver", false, board_pcd::TPM_INSTANCE_TPM20},
      {"no TpmInstancePcd", true, std::nullopt},
      {"another family", true, Guid("7f8e9d0c-1b2a-4c3d-8e5f-60718293a4b5")},
  };
  for (const auto &c : cases) {
    TpmRig t;
    t.boardConfig.tpm.family = TpmFamily::Tpm20;
    t.board().tpm().model()->SetStarted();
    if (c.family) t.NameTpmFamily(*c.family);
    t.session().StartFirmware();
    if (c.driver) {
      // The driver itself wants a family it knows: publish its PPI as it would.
      static const uint32_t ready = 1;
      static const EFI_PEI_PPI_DESCRIPTOR descriptor = {
          EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &TPM_READY_PPI_NAME,
          const_cast<uint32_t *>(&ready)};
      const EFI_PEI_SERVICES **ps = GetPeiServices();
      ASSERT_EQ((*ps)->InstallPpi(ps, &descriptor), EFI_SUCCESS);
    }
    t.SetResetRequest(4);
    t.ForgetTraffic();
    t.CallHook(SLOT_TPM_SAVE_STATE);
    EXPECT_TRUE(SameWrites(t.PmWrites(), PM_QUIETING)) << c.what;
    EXPECT_TRUE(t.TpmAccesses().empty()) << c.what;
    EXPECT_TRUE(t.board().tpm().Commands().empty()) << c.what;
  }
}

// A TPM the hook could reach (1.2 over TIS; 2.0 through the driver's device
// interface) gets no command while the driver has not said it is ready.
TEST_F(TpmSaveStateHookTest, AReachableTpmGetsNoCommandWithoutTheReadyPpi) {
  for (const bool tpm20 : {false, true}) {
    TpmRig t;
    if (tpm20) {
      t.UseTpm20();
      t.session().StartFirmware();
      // The driver builds the device interface, then cannot install its PPI.
      pei::PeiFailService(&t.pei(), pei::Service::InstallPpi, EFI_OUT_OF_RESOURCES, 0, 1);
      (void)pei::PeiDispatchModule(&t.pei(), ppis::TpmDriverEntryPoint);
      ASSERT_NE(t.session().FindHob(Guid("349cf818-c0ba-4c43-929a-c8a1b1b3d255")), nullptr);
    } else {
      t.UseTpm12();
      t.board().tpm().model()->SetStarted();
      t.session().StartFirmware();
    }
    ASSERT_EQ(LocatePpiOrNull(TPM_READY_PPI_NAME), nullptr);
    const size_t before = t.board().tpm().Commands().size();
    t.SetResetRequest(4);
    t.ForgetTraffic();
    t.CallHook(SLOT_TPM_SAVE_STATE);
    EXPECT_TRUE(SameWrites(t.PmWrites(), PM_QUIETING)) << (tpm20 ? "2.0" : "1.2");
    EXPECT_EQ(t.board().tpm().Commands().size(), before) << (tpm20 ? "2.0" : "1.2");
  }
}

TEST_F(TpmSaveStateHookTest, WithoutTheCoreAnEmptyPlatformHostSlotMeansNoReset) {
  for (EFI_BOOT_MODE mode : {BOOT_WITH_FULL_CONFIGURATION, BOOT_ON_S4_RESUME}) {
    TpmRig t;
    t.UseTpm20();
    t.firmwareSetup.bootMode = mode;
    t.session().StartFoundation();
    t.session().RunModuleEntry();
    ASSERT_EQ(pei::PeiDispatchModule(&t.pei(), ppis::TpmDriverEntryPoint), EFI_SUCCESS);
    t.ForgetTraffic();
    // Called as the core would, straight through the published table.
    const auto *hooks =
        static_cast<const MemoryInitHooks *>(LocatePpiOrNull(Guid("e7a19242-a532-210f-7d3a-42bc17189421")));
    ASSERT_NE(hooks, nullptr);
    hooks->Slot[SLOT_TPM_SAVE_STATE](0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(t.PmWrites().empty()) << mode;
    EXPECT_EQ(CommandsAfterDriver(t).size(), mode == BOOT_ON_S4_RESUME ? 1u : 0u) << mode;
  }
}

// Each foundation service the hook uses, failing: the hook ends without a command
// (or, for the boot mode, acts on the pending reset alone).
TEST_F(TpmSaveStateHookTest, FailingServicesEndTheHookQuietly) {
  struct Case {
    pei::Service service;
    size_t commands;
  };
  for (const Case &c :
       {Case{pei::Service::GetBootMode, 1}, Case{pei::Service::LocatePpi, 0}, Case{pei::Service::GetHobList, 0}}) {
    TpmRig t;
    t.UseTpm20();
    BootToSlot4(t, BOOT_ON_S3_RESUME, 4);
    // The core's own LocatePpi of MemoryInitHooks comes first.
    pei::PeiFailService(&t.pei(), c.service, EFI_DEVICE_ERROR, c.service == pei::Service::LocatePpi ? 1 : 0);
    EXPECT_EQ(sim::Catch([&] { t.CallHook(SLOT_TPM_SAVE_STATE); }).end, sim::BootEnd::None)
        << pei::ServiceName(c.service);
    EXPECT_EQ(CommandsAfterDriver(t).size(), c.commands) << pei::ServiceName(c.service);
    if (c.commands == 1) {
      EXPECT_EQ(CommandsAfterDriver(t)[0], Tpm2ShutdownBytes(0x00)) << "no boot mode: clear";
    }
  }
}

}  // namespace

namespace {

// The whole road: the platform init hook (slot 0) finds the CMOS copy of the
// processor setting out of step with setup, corrects it and asks for a reset; slot 4
// then quiets the PM events and shuts the TPM down before that reset.
TEST(TpmSaveStateOnTheBoard, ASettingChangeInSlot0LeadsToAnOrderlyTpmShutdown) {
  TpmRig t;
  t.boardConfig.cmos[0x7D] = 0x30;  // on in CMOS, off in setup
  t.firmwareSetup = sim::DefaultFirmwareSetup();
  t.UseTpm20();
  ASSERT_EQ(t.StartWithTpmDriver(), EFI_SUCCESS);
  t.CallHook(0);
  memcore::CoreRecords records{};
  ASSERT_EQ(memcore::MemCoreLocateRecords(&records), EFI_SUCCESS);
  ASSERT_EQ(records.PlatformHost[core_records::PlatformHost::RESET_REQUEST], 4);
  EXPECT_EQ(t.board().rtc().Byte(0x7D), 0x00);

  t.ForgetTraffic();
  t.CallHook(4);
  EXPECT_TRUE(SameWrites(t.PmWrites(), PM_QUIETING));
  EXPECT_EQ(t.board().tpm().Commands().back(), Tpm2ShutdownBytes(0x00));
  EXPECT_EQ(t.board().tpm().model()->shutdownType(), sim::TPM_SU_CLEAR);
}

}  // namespace
