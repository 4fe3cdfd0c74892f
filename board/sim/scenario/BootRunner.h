// SPDX-License-Identifier: BSD-2-Clause-Patent
// Booting the simulated board: the PEI foundation in the board's memory, the module
// and the memory-init core dispatched on it, and the machine's unwinding (reset,
// dead loop, fault) caught and recorded as the end of that boot.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MemoryInitHooks.h"
#include "scenario/Board.h"
#include "scenario/MemoryRegion.h"
#include "pei/PeiFoundation.h"
#include "ppis/BoardDataPpi.h"

namespace sim {

// A GUID HOB another module has built before this module runs.
struct HobSetting {
  EFI_GUID name;
  std::vector<uint8_t> data;
};

struct VariableSetting {
  std::u16string name;
  EFI_GUID guid;
  uint32_t attributes;
  std::vector<uint8_t> data;
};

// The board data module of one firmware build, and how it misbehaves.
struct BoardDataSetup {
  bool absent = false;
  std::vector<uint8_t> tableA;
  std::vector<uint8_t> tableB;
  EFI_STATUS callStatus = EFI_SUCCESS;  // an error: every GetData call fails with it
};

// Cache-as-RAM (before migration) or memory the foundation handed out.
struct FoundationUse {
  uint32_t poolBytes = 0;
  uint32_t pageBytes = 0;
  uint32_t hobBytes = 0;
  void Add(const FoundationUse &other) {
    poolBytes += other.poolBytes;
    pageBytes += other.pageBytes;
    hobBytes += other.hobBytes;
  }
};

// When the module's code ran, in virtual time: its entry point or one hook call
// the memory-init core made (hooks may call hooks: depth 1 inside another call).
struct CodeSpan {
  static constexpr uint32_t ENTRY_POINT = ~0u;
  uint32_t slot;  // ENTRY_POINT for the module's entry point
  uint64_t startNs;
  uint64_t endNs;
  uint32_t depth;
  bool returned;  // false: the boot ended inside it
};

// What the firmware side of one boot starts from.
// A foundation service that fails in this boot: calls 1..skip succeed, the next
// `count` (0: all later ones) return `status`. Calls are counted from the start.
struct ServiceFaultSetting {
  pei::Service service;
  uint32_t skip;
  uint32_t count;
  EFI_STATUS status;
};

struct FirmwareSetup {
  EFI_BOOT_MODE bootMode = BOOT_WITH_FULL_CONFIGURATION;
  // The foundation's fault plan for this boot, and PPIs LocatePpi never finds.
  std::vector<ServiceFaultSetting> faults;
  std::vector<EFI_GUID> absentPpis;
  pei::MpServicesInstall mpServices = pei::MpServicesInstall::AfterMemoryDiscovered;
  std::vector<pei::PcdEntry> pcds;
  std::vector<VariableSetting> variables;
  // Other modules dispatched before this one: the BMC's IPMI transport, the ME's
  // message and location PPIs.
  bool ipmiTransport = true;
  bool meMessage = true;
  bool meLocation = false;
  // HOBs other modules left (the ME's saved status, the environment information).
  std::vector<HobSetting> hobs;
  // The platform module that leaves the 1e2acc41 HOB flash protection requires is
  // dispatched before this module.
  bool flashProtectRequiredHob = true;
  // The TPM driver module (starts the TPM, publishes TpmReadyPpi and, for TPM 2.0,
  // the device interface HOB), and the TpmInstancePcd it and this module read: the
  // family's GUID, or no PCD at all.
  bool tpmDriver = false;
  std::optional<EFI_GUID> tpmInstance;
  uint32_t temporaryMemorySize = 2u << 20;   // cache-as-RAM
  uint32_t permanentMemorySize = 16u << 20;  // what training hands to PEI
  // The board data module: present unless told otherwise, with the board's two
  // configuration record tables (the bytes as its flash holds them).
  BoardDataSetup boardData;
  // PlatformSettings bytes the memory-init core's policy carries on top of its
  // defaults (offset -> value), e.g. 0xE8D = 1 for the board configuration HOB.
  std::map<uint32_t, uint8_t> platformSettings;
  // MemorySettings bytes of the core's setup record on top of its defaults (offset ->
  // value), e.g. 0x8AA, the recovery switch: 1 (the core's default) lets the fatal
  // error handler recover, anything else not.
  std::map<uint32_t, uint8_t> memorySettings;
  // The HOB the setup cache is built in is refused: the first CreateHob of the boot's
  // first slot 0 call fails with EFI_OUT_OF_RESOURCES, as a full HOB list does.
  bool setupCacheHobRefused = false;

  // ---- after the core's boot ----------------------------------------------------
  // Slots the core calls once more after its boot, each with arguments (0, 0), in
  // order (the hook-table scenario shows the table's defaults this way).
  std::vector<uint32_t> slotsAfterBoot;
};

// One boot's firmware: owns the memory regions and the foundation instance, and runs
// the dispatch steps a boot is made of. Keeps the board's machine current while it
// lives, so firmware functions may be called directly in between.
class FirmwareSession {
 public:
  // With HandOut::WithLeftovers the board's memory comes with what the thread's last
  // boots left in it, and the owner calls SettleLeftovers once the boot has ended,
  // before anyone looks at memory (RunScenario does).
  FirmwareSession(Board &board, FirmwareSetup setup, MemoryRegion::HandOut handOut = MemoryRegion::HandOut::Cleared);
  ~FirmwareSession();
  FirmwareSession(const FirmwareSession &) = delete;
  FirmwareSession &operator=(const FirmwareSession &) = delete;

  // The foundation, with the setup's fault plan and absent PPIs.
  void StartFoundation();
  // The HOBs of the setup, created as the modules that own them would, in order.
  // The foundation rounds each length up to a multiple of 8; a HOB too long for
  // CreateHob is left out.
  void CreateSetupHobs();
  EFI_STATUS RunIpmiTransportEntry();
  EFI_STATUS RunModuleEntry();
  EFI_STATUS RunMemoryInitCoreEntry();
  // Calls a MemoryInitHooks slot the way the memory-init core does. The MM7/EMMS rule
  // is checked when the hook returns.
  uint32_t CallHook(uint32_t slot, const std::array<uint32_t, 6> &args = {});
  // InstallPeiMemory over the permanent region, then the foundation's migration.
  void InstallPermanentMemory();
  // The memory-init core's boot after its entry: slots 0, 1 and 4, training (with the
  // fatal path on a failing DIMM), then permanent memory and the migration. Ends the
  // boot the way the firmware does (a reset or a halt unwinds from here).
  void RunMemoryInit();
  // The setup's slotsAfterBoot, called as the core's boot flow calls slots: each
  // with arguments (0, 0); a slot the core cannot reach is skipped, as there.
  void RunSlotsAfterBoot();
  // What the operating system does before it suspends to RAM: its TPM driver saves
  // the TPM's state (TPM2_Shutdown(SU_STATE), TPM_SaveState) for the resume.
  EFI_STATUS RunOsSuspendToRam();

  // The board data module's PPI, as the setup describes it.
  void StartBoardDataModule();
  // The setup's PlatformSettings and MemorySettings bytes, written over the core's
  // defaults.
  void ApplyPlatformSettings();

  // Foundation start, the board data module, the IPMI transport (when the setup has
  // it), module entry, memory-init core entry and its policy: the module is ready
  // for hook calls. Returns the module entry's status.
  EFI_STATUS StartFirmware();

  Board &board() { return board_; }
  pei::PeiCoreInstance &pei() { return *pei_; }
  ppis::BoardDataModule &boardData() { return boardData_; }
  const FirmwareSetup &setup() const { return setup_; }
  // The setup, moved out, once the boot is over, for a caller that boots it again
  // (a fuzz harness, input after input, keeps its storage): afterwards the session
  // is only destroyed.
  FirmwareSetup TakeSetup() { return std::move(setup_); }
  bool started() const { return started_; }
  EFI_STATUS moduleEntryStatus() const { return moduleEntryStatus_; }
  // The TPM driver module's entry status, when the setup dispatched it.
  std::optional<EFI_STATUS> tpmDriverStatus() const { return tpmDriverStatus_; }

  // Called as each hook call of the memory-init core starts (after = false) and once
  // it returned, for a tool that follows where in the boot the firmware is.
  void WatchHookCalls(std::function<void(uint32_t slot, bool after)> watcher) { hookWatcher_ = std::move(watcher); }

  // Sets (or adds) a PCD in the live foundation.
  void SetPcd(const EFI_GUID *tokenSpace, uint32_t token, uint8_t size, uint64_t value);

  // ---- what a person or a test inspects ----------------------------------------
  // What this module took from the foundation in its entry point and in each hook
  // slot called (a boot that ends inside a call still counts it).
  const FoundationUse &moduleEntryUse() const { return moduleEntryUse_; }
  // A call still open (the boot ended inside it) counts up to now.
  const std::map<uint32_t, FoundationUse> &hookUse();
  // The entry point and the hook calls in the order they started; a call still
  // open (the boot ended inside it) ends now.
  const std::vector<CodeSpan> &codeSpans();
  std::vector<const EFI_GUID *> InstalledPpiGuids() const;
  EFI_HOB_GUID_TYPE *FindHob(const EFI_GUID &name) const;
  // The HOB list as it stands, from the PHIT HOB to the end-of-list HOB inclusive.
  std::vector<uint8_t> HobListBytes() const;
  // Memory no one was given in this boot reads zero from now on, in both regions
  // as far as PEI has used them (see MemoryRegion::SettleLeftovers).
  void SettleLeftovers();

 private:
  std::array<MemoryRegion::Span, 2> TemporaryWritten() const;
  std::array<MemoryRegion::Span, 3> PermanentWritten() const;
  void MarkUsedMemory();
  void SettleMovedMemory();
  Board &board_;
  FirmwareSetup setup_;
  ScopedMachine scoped_;
  MemoryRegion::HandOut handOut_;
  bool movedSettled_ = false;
  MemoryRegion temporary_;
  MemoryRegion permanent_;
  std::unique_ptr<pei::PeiCoreInstance> pei_;
  std::vector<pei::VariableEntry> variables_;
  // The setup variables' bytes as the board's flash holds them, where the foundation
  // reads them (see StartFoundation).
  std::optional<MemoryRegion> variableStore_;
  EFI_GUID tpmInstance_{};  // the pointer PCD's buffer
  ppis::BoardDataModule boardData_{};
  FoundationUse moduleEntryUse_;
  std::map<uint32_t, FoundationUse> hookUse_;
  struct OpenCall {
    uint32_t slot;
    FoundationUse start;
    size_t span;  // in codeSpans_
  };
  std::vector<OpenCall> openCalls_;  // hooks may call hooks (slot 28 asks slot 15)
  std::vector<CodeSpan> codeSpans_;
  std::function<void(uint32_t slot, bool after)> hookWatcher_;
  bool setupCacheHobArmed_ = false;
  static void ObserveHookCall(void *session, uint32_t slot, bool after);
  void CloseHookCall(bool returned);
  void CloseOpenSpans();
  FoundationUse FoundationNow() const;
  bool started_ = false;
  EFI_STATUS moduleEntryStatus_ = EFI_SUCCESS;
  std::optional<EFI_STATUS> tpmDriverStatus_;
};

// How one boot ended.
struct BootOutcome {
  BootEnd end = BootEnd::None;
  std::string detail;
  uint64_t startNs = 0;
  uint64_t endNs = 0;
};

// Runs `body` as one boot of `board`: a reset, a dead loop or a fault unwinds to here
// and is recorded. `atEnd`, when given, then sees the board as the boot left it.
// Afterwards the reset (or, for a boot that ran to its end, `afterCompletion`: a power
// cycle, or the warm restart of an operating system or an S3 resume) is applied to
// the board, so the next boot starts as the hardware would.
BootOutcome RunBoot(Board &board, const std::function<void()> &body,
                    const std::function<void(const BootOutcome &)> &atEnd = {},
                    BootEnd afterCompletion = BootEnd::ColdReset);

// Runs `body`, returning how it ended (BootEnd::None when it returned) without
// touching the board: for a test that expects one call to halt or reset.
BootOutcome Catch(const std::function<void()> &body);

}  // namespace sim
