// SPDX-License-Identifier: BSD-2-Clause-Patent
// The scenario blob that reaches the QEMU image through fw_cfg (file
// "opt/memhooks/scenario"): the board and what the firmware of each of its boots
// starts from, so that one image runs every scenario without being rebuilt. boardsim writes it
// (--fw-cfg FILE) from the same scenario it boots; the image's start-up reads it.
//
// All fields little-endian. A header, then records; every record starts with its
// type and its whole length (header included), a multiple of 4, so that the UTF-16
// variable names and 32-bit fields in a blob copied to a 4-aligned buffer are
// aligned as the firmware reads them.
#pragma once

#include <cstdint>

namespace ScenarioFormat {

inline constexpr uint32_t MAGIC = 0x4353484D;  // "MHSC"
inline constexpr uint16_t VERSION = 1;
inline constexpr char FW_CFG_NAME[] = "opt/memhooks/scenario";
// The image copies the blob into a buffer of this size; a larger one is refused.
inline constexpr uint32_t MAX_SIZE = 256u * 1024u;

inline constexpr uint32_t HEADER_SIZE = 12;        // u32 magic, u16 version, u16 records, u32 total size
inline constexpr uint32_t RECORD_HEADER_SIZE = 4;  // u16 type, u16 length

enum class RecordType : uint16_t {
  // u32 boot mode, u8 MP services install (pei::MpServicesInstall), 3 pad
  BootMode = 1,
  // u8 index, u8 value, 2 pad: a byte CMOS holds when the board is first powered
  Cmos = 2,
  // u32 token, u8 size, u8 has token space, u16 data length, GUID[16] token space,
  // u64 value, then data length bytes for a pointer PCD (size not 1, 2, 4 or 8)
  Pcd = 3,
  // GUID[16], u32 attributes, u16 name bytes (UTF-16LE with its NUL), u16 pad,
  // u32 data size, the name, padding to 4, the data
  Variable = 4,
  // u32 step kind (BootStep), u32 operand, u32 args[6], u8 has result, 3 pad: one
  // step of the boot, in order
  Step = 5,
  // u32 temporary memory size, u32 permanent memory size
  MemorySizes = 6,
  // u32 address, u32 value: a register of a board device that QEMU lacks, as the
  // board's hardware reports it (DIMM slots, power management)
  MmioValue = 7,
  // GUID[16] name, u32 data size, then the data: a GUID HOB another module left
  // before this one
  Hob = 8,
  // u8 absent, 3 pad, u32 call status, u32 length A, u32 length B, table A padded
  // to 4, table B: the board data module and the two tables its flash holds
  BoardData = 9,
  // u32 offset, u8 value, 3 pad: a PlatformSettings byte of the core's policy
  PlatformSetting = 10,
  // u32 service (pei::Service), u32 skip, u32 count, u32 status: the foundation's
  // fault plan
  ServiceFault = 11,
  // GUID[16]: a PPI LocatePpi never finds
  AbsentPpi = 12,
  // u32 CPUID leaf 1 EAX of the board's processors: scripts/qemu-boot gives QEMU's
  // processor that signature (-cpu qemu32,family=,model=,stepping=); the image reports
  // the one it finds
  Cpuid = 13,
  // u32 boot number (from 1), u32 what follows the boot should it run to its end
  // (AfterCompletedBoot): the records after it, up to the next BootBegin, are that
  // boot's firmware setup; the records before the first one are the board's
  BootBegin = 14,
};

enum class AfterCompletedBoot : uint32_t {
  PowerCycle = 0,   // a cold reset
  WarmRestart = 1,  // an operating system's warm restart, or the way back from S3
};

inline constexpr uint32_t BOOT_MODE_PAYLOAD = 8;
inline constexpr uint32_t CMOS_PAYLOAD = 4;
inline constexpr uint32_t PCD_FIXED_PAYLOAD = 32;
inline constexpr uint32_t VARIABLE_FIXED_PAYLOAD = 28;
inline constexpr uint32_t STEP_PAYLOAD = 36;
inline constexpr uint32_t MEMORY_SIZES_PAYLOAD = 8;
inline constexpr uint32_t MMIO_VALUE_PAYLOAD = 8;
inline constexpr uint32_t HOB_FIXED_PAYLOAD = 20;  // GUID[16], u32 data size
inline constexpr uint32_t BOARD_DATA_FIXED_PAYLOAD = 16;
inline constexpr uint32_t PLATFORM_SETTING_PAYLOAD = 8;
inline constexpr uint32_t SERVICE_FAULT_PAYLOAD = 16;
inline constexpr uint32_t ABSENT_PPI_PAYLOAD = 16;
inline constexpr uint32_t BOOT_BEGIN_PAYLOAD = 8;

// What a boot is made of, as the simulated board's boot runner does it.
enum class BootStep : uint32_t {
  Dispatch = 1,       // operand: Peim; the status is reported
  InstallMemory = 2,  // InstallPeiMemory over the permanent region, then migration
  CallHook = 3,       // operand: slot, with args; the result when has result is set
  TrainMemory = 4,    // the core derives its channel state and trains the DIMMs
  CreateHobs = 5,     // the scenario's HOBs, created as the modules that own them would
  // The memory-init core's own boot (slots 0, 1, 4 and 16, training, permanent
  // memory over the permanent region), then migration: FirmwareSession::RunMemoryInit
  RunMemoryInit = 6,
  ApplyPlatformSettings = 7,  // the scenario's PlatformSettings bytes, after the core's entry
  ApplyFoundationFaults = 8,  // the fault plan and absent PPIs, right after the foundation starts
  // What the operating system does before it suspends to RAM: it saves the TPM's
  // state for the resume (TPM2_Shutdown(SU_STATE), TPM_SaveState)
  OsSuspendToRam = 9,
};

// PEIMs the image carries, for BootStep::Dispatch.
enum class Peim : uint32_t {
  IpmiTransport = 1,
  MemHooks = 2,
  MemoryInitCore = 3,
  MeMessage = 4,
  MeLocation = 5,
  FlashProtectRequiredHob = 6,
  BoardData = 7,
  TpmDriver = 8,
};

constexpr uint32_t RoundUp4(uint32_t n) { return (n + 3u) & ~3u; }

}  // namespace ScenarioFormat
