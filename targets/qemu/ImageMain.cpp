// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the board's boot firmware does around the module, for the QEMU image: start
// the PEI foundation in temporary memory, dispatch the module and the memory-init
// core, install permanent memory, make the core's hook calls, and report the boot
// on the debug console. It is the firmware counterpart of the simulated board's
// boot runner, on real (emulated) devices.
#include "Arch.h"
#include "BaseMemory.h"
#include "Guid.h"
#include "Hob.h"
#include "core/ModuleEntry.h"
#include "memerror/VgaTextRegs.h"
#include "memcore/BootFlow.h"
#include "memcore/MemoryInitCore.h"
#include "memcore/MemoryTraining.h"
#include "PlatformPolicy.h"
#include "ppis/BoardDataPpi.h"
#include "ppis/FlashProtectRequiredHob.h"
#include "ppis/IpmiKcsTransport.h"
#include "ppis/MeMessage.h"
#include "ppis/TpmDriver.h"
#include "pei/PeiFoundation.h"
#include "qemu/ImageLayout.h"
#include "qemu/MmioStandIns.h"
#include "qemu/QemuPortsRegs.h"
#include "qemu/RunReport.h"
#include "qemu/ScenarioLoader.h"
#include "qemu/SelReadBack.h"
#include "qemu/VgaCrtcRegs.h"
#include "serial/UartRegs.h"
#include "services/CmosAccess.h"

extern "C" const uint32_t ImageFaultStubs[32];

namespace {

using ScenarioFormat::BootStep;
using ScenarioFormat::Peim;

// Survives a warm reset in RAM: which boot this is, and whether the last one got
// to its end (one that did not was cut short by a reset).
struct RunRecord {
  uint32_t Magic;
  uint32_t BootsStarted;
  uint32_t BootsEnded;
};
constexpr uint32_t RUN_RECORD_MAGIC = 0x4E55524D;  // "MRUN"
static_assert(sizeof(RunRecord) <= ImageLayout::RUN_RECORD_SIZE);
static_assert(ImageLayout::BOARD_DATA_MODULE + sizeof(ppis::BoardDataModule) <= ImageLayout::SCENARIO_TABLES);
static_assert(sizeof(image::ImageScenario) <= ImageLayout::SCENARIO_TABLES_SIZE);
static_assert(ImageLayout::SCENARIO_BUFFER + ImageLayout::SCENARIO_BUFFER_SIZE < ImageLayout::STACK_TOP);
static_assert(sizeof(pei::PeiCoreInstance) <
                  (ImageLayout::STACK_TOP - ImageLayout::SCENARIO_BUFFER - ImageLayout::SCENARIO_BUFFER_SIZE) / 4,
              "the foundation instance lives on the stack");

// Reads of the keyboard controller's status while the runner waits for the screen
// to be captured: some 75 ns each under TCG, so about five seconds before a run
// that nobody watches ends anyway; scripts/qemu-boot answers within a fraction of
// a second (it holds the machine still while it reads the screen).
constexpr uint32_t SCREEN_CAPTURED_WAIT_READS = 60000000;

// The PCH's reset control register: a system reset (0x06), with the power cycle of a
// full reset on top (0x0E).
constexpr uint16_t RESET_CONTROL_PORT = 0xCF9;
constexpr uint8_t RESET_WARM = 0x06;
constexpr uint8_t RESET_FULL = 0x0E;

// Interrupt gate, present, ring 0, 32-bit, through the image's code selector.
constexpr uint64_t IDT_GATE_FLAGS = 0x8E00;
constexpr uint32_t CODE_SELECTOR = 0x08;
constexpr uint32_t EXCEPTION_VECTORS = 32;
// Vectors whose exceptions push an error code (double fault, invalid TSS, segment
// not present, stack, general protection, page fault, alignment check).
constexpr uint32_t ERROR_CODE_VECTORS =
    (1u << 8) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 13) | (1u << 14) | (1u << 17);

RunRecord *Record() { return static_cast<RunRecord *>(Arch::AddressToPointer(ImageLayout::RUN_RECORD)); }

[[noreturn]] void ExitRun(uint8_t code) {
  Arch::IoWrite8(QemuPorts::DEBUG_EXIT, code);
  Arch::CpuDeadLoop();
}

uint64_t InterruptGate(uint32_t handler) {
  return (uint64_t{handler} & 0xFFFF) | uint64_t{CODE_SELECTOR} << 16 | IDT_GATE_FLAGS << 32 |
         (uint64_t{handler} >> 16) << 48;
}

// The foundation's IDT holds only its services pointer below it; the exception
// gates are the starter's, as on the board.
void InstallFaultHandlers(pei::PeiCoreInstance *instance) {
  for (uint32_t v = 0; v < EXCEPTION_VECTORS && v < pei::IDT_ENTRIES; ++v)
    instance->Idt[v] = InterruptGate(ImageFaultStubs[v]);
}

void ReportStatus(const char *label, EFI_STATUS status) {
  image::ReportBegin(label);
  image::ReportText(" ");
  const char *name = EfiStatusName(status);
  if (name != nullptr) {
    image::ReportText(name);
  } else {
    image::ReportText("0x");
    image::ReportHex(status, 8);
  }
  image::ReportEnd();
}

void ApplyFirstPowerOnCmos(const image::ImageScenario &scenario) {
  for (uint32_t i = 0; i < scenario.CmosCount; ++i) CmosWrite(scenario.Cmos[i].Index, scenario.Cmos[i].Value);
}

// The board's screen holds nothing but what its firmware writes: the text SeaBIOS
// left (its banner, the boot line) and its blinking cursor are cleared away, so the
// screen QEMU shows can be held against the simulated board's.
void BlankScreen() {
  for (uint32_t row = 0; row < VgaRegs::ROWS; ++row)
    for (uint32_t column = 0; column < VgaRegs::COLUMNS; ++column)
      Arch::MmioWrite16(VgaRegs::CellAddress(column, row), VgaCrtcRegs::BLANK_CELL);
  Arch::IoWrite8(VgaCrtcRegs::INDEX_PORT, VgaCrtcRegs::CURSOR_START);
  Arch::IoWrite8(VgaCrtcRegs::DATA_PORT,
                 static_cast<uint8_t>(Arch::IoRead8(VgaCrtcRegs::DATA_PORT) | VgaCrtcRegs::CURSOR_START_DISABLE));
}

// The console UART's settings as the boot left them: divisor, line control, FIFOs.
// The divisor latch is opened and closed again around the read; the line control
// reported is the one the module left.
void ReportUart() {
  const uint8_t lcr = Arch::IoRead8(UartRegs::Port(UartRegs::LCR));
  const bool fifos =
      (Arch::IoRead8(UartRegs::Port(UartRegs::IIR)) & UartRegs::IIR_FIFOS_ENABLED) == UartRegs::IIR_FIFOS_ENABLED;
  Arch::IoWrite8(UartRegs::Port(UartRegs::LCR), static_cast<uint8_t>(lcr | UartRegs::LCR_DLAB));
  const uint32_t divisor =
      Arch::IoRead8(UartRegs::Port(UartRegs::DLM)) << 8 | Arch::IoRead8(UartRegs::Port(UartRegs::DLL));
  Arch::IoWrite8(UartRegs::Port(UartRegs::LCR), lcr);
  image::ReportBegin("uart ");
  image::ReportDecimal(divisor);
  image::ReportText(" ");
  image::ReportDecimal(lcr);
  image::ReportText(fifos ? " 1" : " 0");
  image::ReportEnd();
}

void WaitForScreenCaptured() {
  for (uint32_t reads = 0; reads < SCREEN_CAPTURED_WAIT_READS; ++reads) {
    if ((Arch::IoRead8(QemuPorts::KBC_STATUS) & QemuPorts::KBC_STATUS_OUTPUT_FULL) != 0) {
      (void)Arch::IoRead8(QemuPorts::KBC_DATA);
      return;
    }
  }
}

// The hook calls the memory-init core made in its own boot, from its log:
// "core-hook <slot> <a1> <a2> <result> <returned>".
void ReportCoreHookCalls() {
  memcore::HookCallRecord calls[memcore::HOOK_CALL_LOG_ENTRIES];
  const uint32_t made = memcore::MemCoreHookCalls(calls, memcore::HOOK_CALL_LOG_ENTRIES);
  for (uint32_t i = 0; i < made && i < memcore::HOOK_CALL_LOG_ENTRIES; ++i) {
    image::ReportBegin("core-hook ");
    image::ReportDecimal(calls[i].Slot);
    image::ReportText(" ");
    image::ReportDecimal(calls[i].A1);
    image::ReportText(" ");
    image::ReportDecimal(calls[i].A2);
    image::ReportText(" ");
    image::ReportDecimal(calls[i].Result);
    image::ReportText(calls[i].Returned != 0 ? " 1" : " 0");
    image::ReportEnd();
  }
}

// Every GUID HOB the boot left: "hob <name> <HobLength> <data in hexadecimal>".
void ReportGuidHobs(void *hobList) {
  auto *hob = static_cast<EFI_HOB_GENERIC_HEADER *>(hobList);
  while (hob != nullptr && hob->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST && hob->HobLength != 0) {
    if (hob->HobType == EFI_HOB_TYPE_GUID_EXTENSION && hob->HobLength >= GUID_HOB_HEADER_SIZE) {
      auto *guidHob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(hob);
      char name[GUID_STRING_LENGTH + 1];
      FormatGuid(guidHob->Name, name);
      image::ReportBegin("hob ");
      image::ReportText(name);
      image::ReportText(" ");
      image::ReportDecimal(hob->HobLength);
      image::ReportText(" ");
      const auto *data = static_cast<const uint8_t *>(GuidHobData(guidHob));
      for (uint32_t i = 0; i < GuidHobDataSize(guidHob); ++i) image::ReportHex(data[i], 2);
      image::ReportEnd();
    }
    hob = NextHob(hob);
  }
}

void ReportHook(const image::BootStepPlan &call, EFI_STATUS status, uint32_t result) {
  image::ReportBegin("hook ");
  image::ReportDecimal(call.Operand);
  image::ReportText(" ");
  if (EFI_ERROR(status)) {
    image::ReportText("not-called");
  } else if (call.HasResult) {
    image::ReportDecimal(result);
  } else {
    image::ReportText("-");
  }
  image::ReportEnd();
}

// The board data module keeps its state in the dispatcher's memory for the boot, as
// the module's own instance data would be; here a block of fixed RAM.
EFI_STATUS StartBoardData(pei::PeiCoreInstance *, const image::ImageScenario &scenario) {
  const image::BoardDataPlan &b = scenario.BoardData;
  ppis::BoardDataConfig config{};
  config.Absent = b.Absent;
  config.TableA = b.LengthA == 0 ? nullptr : b.TableA;
  config.LengthA = b.LengthA;
  config.TableB = b.LengthB == 0 ? nullptr : b.TableB;
  config.LengthB = b.LengthB;
  config.CallStatus = b.CallStatus;
  auto *module = static_cast<ppis::BoardDataModule *>(Arch::AddressToPointer(ImageLayout::BOARD_DATA_MODULE));
  return ppis::BoardDataModuleStart(module, config);
}

void ApplyPlatformSettings(const image::ImageScenario &scenario) {
  memcore::CoreRecords records{};
  if (EFI_ERROR(memcore::MemCoreLocateRecords(&records)) || records.PlatformSettings == nullptr) return;
  for (uint32_t i = 0; i < scenario.PlatformSettingCount; ++i) {
    const image::PlatformSettingPlan &p = scenario.PlatformSettings[i];
    if (p.Offset < PLATFORM_SETTINGS_SIZE) records.PlatformSettings[p.Offset] = p.Value;
  }
}

void ApplyFoundationFaults(pei::PeiCoreInstance *instance, const image::ImageScenario &scenario) {
  for (uint32_t i = 0; i < scenario.FaultCount; ++i) {
    const pei::ServiceFault &f = scenario.Faults[i];
    pei::PeiFailService(instance, scenario.FaultServices[i], f.status, f.skip, f.count);
  }
  for (uint32_t i = 0; i < scenario.AbsentPpiCount; ++i) pei::PeiMakePpiAbsent(instance, &scenario.AbsentPpis[i]);
}

void Dispatch(pei::PeiCoreInstance *instance, const image::ImageScenario &scenario, uint32_t peim) {
  switch (static_cast<Peim>(peim)) {
    case Peim::IpmiTransport:
      ReportStatus("ipmi-transport-entry", pei::PeiDispatchModule(instance, ppis::IpmiTransportEntryPoint));
      return;
    case Peim::MemHooks:
      ReportStatus("module-entry", pei::PeiDispatchModule(instance, MemHooksEntryPoint));
      return;
    case Peim::MemoryInitCore:
      ReportStatus("core-entry", pei::PeiDispatchModule(instance, memcore::MemCoreEntryPoint));
      return;
    case Peim::MeMessage:
      ReportStatus("me-message-entry", pei::PeiDispatchModule(instance, ppis::MeMessageEntryPoint));
      return;
    case Peim::MeLocation:
      ReportStatus("me-location-entry", pei::PeiDispatchModule(instance, ppis::MeLocationEntryPoint));
      return;
    case Peim::TpmDriver:
      ReportStatus("tpm-driver-entry", pei::PeiDispatchModule(instance, ppis::TpmDriverEntryPoint));
      return;
    case Peim::BoardData:
      ReportStatus("board-data-entry", StartBoardData(instance, scenario));
      return;
    case Peim::FlashProtectRequiredHob:
      ReportStatus("flash-protect-hob-entry",
                   pei::PeiDispatchModule(instance, ppis::FlashProtectRequiredHobEntryPoint));
      return;
  }
  ReportStatus("dispatch", EFI_NOT_FOUND);
}

// GUID HOBs that other modules would have left, created through the foundation as
// they would. Returns the first CreateHob failure, else EFI_SUCCESS.
EFI_STATUS CreateHobs(pei::PeiCoreInstance *instance, const image::ImageScenario &scenario) {
  const EFI_PEI_SERVICES **ps = &instance->ServicesPointer;
  for (uint32_t i = 0; i < scenario.HobCount; ++i) {
    const image::HobPlan &h = scenario.Hobs[i];
    void *hob = nullptr;
    const auto length = static_cast<uint16_t>(sizeof(EFI_HOB_GUID_TYPE) + h.Size);
    const EFI_STATUS status = (*ps)->CreateHob(ps, EFI_HOB_TYPE_GUID_EXTENSION, length, &hob);
    if (EFI_ERROR(status)) return status;
    auto *guidHob = static_cast<EFI_HOB_GUID_TYPE *>(hob);
    guidHob->Name = h.Name;
    CopyMem(GuidHobData(guidHob), h.Data, h.Size);
  }
  return EFI_SUCCESS;
}

// One step of the boot, as the simulated board's boot runner takes it.
void RunStep(pei::PeiCoreInstance *instance, const pei::FoundationConfig &config, const image::ImageScenario &scenario,
             const image::BootStepPlan &step) {
  switch (step.Kind) {
    case BootStep::Dispatch:
      Dispatch(instance, scenario, step.Operand);
      return;
    case BootStep::InstallMemory:
      ReportStatus("install-memory",
                   memcore::MemCoreInstallMemory(ImageLayout::PERMANENT_MEMORY, config.PermanentSize));
      pei::PeiMigrateToPermanentMemory(instance);
      return;
    case BootStep::CallHook: {
      uint32_t result = 0;
      const EFI_STATUS status = memcore::MemCoreCallHook(step.Operand, step.Args, &result);
      ReportHook(step, status, result);
      return;
    }
    case BootStep::RunMemoryInit:
      ReportStatus("memory-init", memcore::MemCoreRunBoot(ImageLayout::PERMANENT_MEMORY, config.PermanentSize));
      pei::PeiMigrateToPermanentMemory(instance);
      return;
    case BootStep::ApplyPlatformSettings:
      ApplyPlatformSettings(scenario);
      return;
    case BootStep::ApplyFoundationFaults:
      ApplyFoundationFaults(instance, scenario);
      return;
    case BootStep::CreateHobs:
      ReportStatus("hobs", CreateHobs(instance, scenario));
      return;
    case BootStep::OsSuspendToRam:
      ReportStatus("os-suspend-tpm", ppis::TpmOsSuspend());
      return;
    case BootStep::TrainMemory: {
      memcore::CoreRecords records{};
      EFI_STATUS status = memcore::MemCoreLocateRecords(&records);
      if (!EFI_ERROR(status)) status = memcore::MemCoreTrainMemory(records);
      ReportStatus("train-memory", status);
      return;
    }
  }
}

void RunBoot(const image::ImageScenario &scenario) {
  pei::FoundationConfig config{};
  config.TemporaryMemory = static_cast<uint8_t *>(Arch::AddressToPointer(ImageLayout::TEMPORARY_MEMORY));
  config.TemporarySize = scenario.TemporarySize;
  config.PermanentMemory = static_cast<uint8_t *>(Arch::AddressToPointer(ImageLayout::PERMANENT_MEMORY));
  config.PermanentSize = scenario.PermanentSize;
  config.BootMode = scenario.BootMode;
  config.MpServices = scenario.MpServices;
  config.Variables = scenario.Variables;
  config.VariableCount = scenario.VariableCount;
  config.Pcds = scenario.Pcds;
  config.PcdCount = scenario.PcdCount;
  // RAM is not cleared by a reset; the board's cache-as-RAM starts out with no
  // trace of an earlier boot either.
  ZeroMem(config.TemporaryMemory, config.TemporarySize);
  ZeroMem(config.PermanentMemory, config.PermanentSize);

  // On the board the foundation's instance lives on its stack, as here.
  pei::PeiCoreInstance instance;
  if (pei::PeiCoreStartup(&instance, config) == nullptr) {
    ReportStatus("foundation", EFI_OUT_OF_RESOURCES);
    return;
  }
  InstallFaultHandlers(&instance);
  for (uint32_t i = 0; i < scenario.StepCount; ++i) RunStep(&instance, config, scenario, scenario.Steps[i]);
  ReportCoreHookCalls();
  ReportGuidHobs(instance.HobList);
}

}  // namespace

extern "C" [[noreturn]] void START_S_LINKAGE ImageMain(uint32_t, uint32_t) {
  RunRecord *record = Record();
  const bool cold = record->Magic != RUN_RECORD_MAGIC;
  if (cold) {
    record->Magic = RUN_RECORD_MAGIC;
    record->BootsStarted = 0;
    record->BootsEnded = 0;
  } else if (record->BootsEnded < record->BootsStarted) {
    // The last boot did not reach its end: it reset the machine. What it left in
    // CMOS is what this boot starts from.
    image::ReportCmos("reset-cmos", record->BootsStarted);
    image::ReportSel(record->BootsStarted);
    record->BootsEnded = record->BootsStarted;
  }
  const uint32_t boot = ++record->BootsStarted;
  image::ReportBegin("boot ");
  image::ReportDecimal(boot);
  image::ReportText(cold ? " cold" : " warm");
  image::ReportEnd();
  image::ReportBegin("cpuid 0x");
  image::ReportHex(Arch::Cpuid(1).Eax, 8);
  image::ReportEnd();

  auto *scenario = static_cast<image::ImageScenario *>(Arch::AddressToPointer(ImageLayout::SCENARIO_TABLES));
  const EFI_STATUS loaded = image::ScenarioLoad(boot, scenario);
  ReportStatus("scenario", loaded);
  if (loaded != EFI_SUCCESS) ExitRun(QemuPorts::EXIT_SCENARIO_REFUSED);
  if (!scenario->ThisBootFound) {
    // The scenario's boots are all done: the last one reset into nothing further.
    image::ReportBegin("no-more-boots ");
    image::ReportDecimal(scenario->BootCount);
    image::ReportEnd();
    ExitRun(QemuPorts::EXIT_RUN_ENDED);
  }
  // QEMU's RTC has no backing file: the bytes the board arrives with are written
  // when the machine is first powered, and kept by CMOS across resets from then on.
  if (cold) ApplyFirstPowerOnCmos(*scenario);

  image::MmioStandInsEnable();
  for (uint32_t i = 0; i < scenario->MmioCount; ++i)
    Arch::MmioWrite32(scenario->Mmio[i].Address, scenario->Mmio[i].Value);
  BlankScreen();
  RunBoot(*scenario);

  record->BootsEnded = boot;
  ReportUart();
  image::ReportCmos("end-cmos", boot);
  image::ReportSel(boot);
  const bool more = boot < scenario->BootCount;
  const bool warm = scenario->AfterCompleted == ScenarioFormat::AfterCompletedBoot::WarmRestart;
  image::ReportBegin("end ");
  image::ReportDecimal(boot);
  image::ReportText(!more ? " exit" : warm ? " warm-restart" : " power-cycle");
  image::ReportEnd();
  WaitForScreenCaptured();
  if (!more) ExitRun(QemuPorts::EXIT_RUN_ENDED);
  // What follows a boot that ran to its end: the board's power cycle or the warm
  // restart, both through the reset control register.
  Arch::IoWrite8(RESET_CONTROL_PORT, warm ? RESET_WARM : RESET_FULL);
  Arch::CpuDeadLoop();
}

// Entered from Start.S's exception stubs with the stack as the processor left it,
// the vector pushed on top.
extern "C" [[noreturn]] void START_S_LINKAGE ImageFault(const uint32_t *frame) {
  const uint32_t vector = frame[0];
  const uint32_t eipIndex = (vector < EXCEPTION_VECTORS && (ERROR_CODE_VECTORS & (1u << vector)) != 0) ? 2 : 1;
  image::ReportBegin("fault vector ");
  image::ReportDecimal(vector);
  image::ReportText(" eip 0x");
  image::ReportHex(frame[eipIndex], 8);
  image::ReportEnd();
  ExitRun(QemuPorts::EXIT_FAULT);
}
