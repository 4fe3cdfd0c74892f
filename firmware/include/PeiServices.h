// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PI PEI services table and PPI descriptors, 32-bit layout, as the PI
// standard (volume 1) defines them. The FFS and PCI services are carried as
// untyped entries: nothing on this board calls them.
#pragma once

#include "Hob.h"

struct EFI_PEI_SERVICES;
struct EFI_PEI_CPU_IO_PPI;

inline constexpr uint32_t EFI_PEI_PPI_DESCRIPTOR_PIC = 0x00000001;
inline constexpr uint32_t EFI_PEI_PPI_DESCRIPTOR_PPI = 0x00000010;
inline constexpr uint32_t EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK = 0x00000020;
inline constexpr uint32_t EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH = 0x00000040;
inline constexpr uint32_t EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES = 0x00000060;
inline constexpr uint32_t EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST = 0x80000000;

struct EFI_PEI_PPI_DESCRIPTOR {
  uint32_t Flags;
  const EFI_GUID *Guid;
  void *Ppi;
};
static_assert(sizeof(EFI_PEI_PPI_DESCRIPTOR) == 12);

struct EFI_PEI_NOTIFY_DESCRIPTOR;
using EFI_PEIM_NOTIFY_ENTRY_POINT = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                         const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, void *Ppi);

struct EFI_PEI_NOTIFY_DESCRIPTOR {
  uint32_t Flags;
  const EFI_GUID *Guid;
  EFI_PEIM_NOTIFY_ENTRY_POINT Notify;
};
static_assert(sizeof(EFI_PEI_NOTIFY_DESCRIPTOR) == 12);

using EFI_PEIM_ENTRY_POINT2 = EFI_STATUS(EFIAPI *)(void *FileHandle, const EFI_PEI_SERVICES **PeiServices);

using EFI_STATUS_CODE_TYPE = uint32_t;
using EFI_STATUS_CODE_VALUE = uint32_t;
struct EFI_STATUS_CODE_DATA {
  uint16_t HeaderSize;
  uint16_t Size;
  EFI_GUID Type;
};

struct EFI_TABLE_HEADER {
  uint64_t Signature;
  uint32_t Revision;
  uint32_t HeaderSize;
  uint32_t CRC32;
  uint32_t Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24);

inline constexpr uint64_t PEI_SERVICES_SIGNATURE = 0x5652455320494550ull;  // "PEI SERV"

struct EFI_PEI_SERVICES {
  EFI_TABLE_HEADER Hdr;
  EFI_STATUS(EFIAPI *InstallPpi)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_PPI_DESCRIPTOR *PpiList);
  EFI_STATUS(EFIAPI *ReInstallPpi)
  (const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_PPI_DESCRIPTOR *OldPpi, const EFI_PEI_PPI_DESCRIPTOR *NewPpi);
  EFI_STATUS(EFIAPI *LocatePpi)
  (const EFI_PEI_SERVICES **PeiServices, const EFI_GUID *Guid, UINTN Instance, EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor,
   void **Ppi);
  EFI_STATUS(EFIAPI *NotifyPpi)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList);
  EFI_STATUS(EFIAPI *GetBootMode)(const EFI_PEI_SERVICES **PeiServices, EFI_BOOT_MODE *BootMode);
  EFI_STATUS(EFIAPI *SetBootMode)(const EFI_PEI_SERVICES **PeiServices, EFI_BOOT_MODE BootMode);
  EFI_STATUS(EFIAPI *GetHobList)(const EFI_PEI_SERVICES **PeiServices, void **HobList);
  EFI_STATUS(EFIAPI *CreateHob)(const EFI_PEI_SERVICES **PeiServices, uint16_t Type, uint16_t Length, void **Hob);
  void *FfsFindNextVolume;
  void *FfsFindNextFile;
  void *FfsFindSectionData;
  EFI_STATUS(EFIAPI *InstallPeiMemory)
  (const EFI_PEI_SERVICES **PeiServices, EFI_PHYSICAL_ADDRESS MemoryBegin, uint64_t MemoryLength);
  EFI_STATUS(EFIAPI *AllocatePages)
  (const EFI_PEI_SERVICES **PeiServices, EFI_MEMORY_TYPE MemoryType, UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory);
  EFI_STATUS(EFIAPI *AllocatePool)(const EFI_PEI_SERVICES **PeiServices, UINTN Size, void **Buffer);
  void(EFIAPI *CopyMem)(void *Destination, void *Source, UINTN Length);
  void(EFIAPI *SetMem)(void *Buffer, UINTN Size, uint8_t Value);
  EFI_STATUS(EFIAPI *ReportStatusCode)
  (const EFI_PEI_SERVICES **PeiServices, EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, uint32_t Instance,
   const EFI_GUID *CallerId, const EFI_STATUS_CODE_DATA *Data);
  EFI_STATUS(EFIAPI *ResetSystem)(const EFI_PEI_SERVICES **PeiServices);
  EFI_PEI_CPU_IO_PPI *CpuIo;
  void *PciCfg;
  void *FfsFindFileByName;
  void *FfsGetFileInfo;
  void *FfsGetVolumeInfo;
  void *RegisterForShadow;
  void *FindSectionData3;
  void *FfsGetFileInfo2;
  void(EFIAPI *ResetSystem2)(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, void *ResetData);
  EFI_STATUS(EFIAPI *FreePages)(const EFI_PEI_SERVICES **PeiServices, EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
};
static_assert(offsetof(EFI_PEI_SERVICES, InstallPpi) == 0x18);
static_assert(offsetof(EFI_PEI_SERVICES, CreateHob) == 0x34);
static_assert(offsetof(EFI_PEI_SERVICES, ReportStatusCode) == 0x58);
static_assert(offsetof(EFI_PEI_SERVICES, CpuIo) == 0x60);
static_assert(offsetof(EFI_PEI_SERVICES, ResetSystem2) == 0x80);
static_assert(sizeof(EFI_PEI_SERVICES) == 0x88);

// ---- CPU I/O PPI (pointed to by the services table) -----------------------------
enum EFI_PEI_CPU_IO_PPI_WIDTH : uint32_t {
  EfiPeiCpuIoWidthUint8 = 0,
  EfiPeiCpuIoWidthUint16 = 1,
  EfiPeiCpuIoWidthUint32 = 2,
  EfiPeiCpuIoWidthUint64 = 3,
};
using EFI_PEI_CPU_IO_PPI_IO_MEM = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                       const EFI_PEI_CPU_IO_PPI *This, EFI_PEI_CPU_IO_PPI_WIDTH Width,
                                                       uint64_t Address, UINTN Count, void *Buffer);
struct EFI_PEI_CPU_IO_PPI_ACCESS {
  EFI_PEI_CPU_IO_PPI_IO_MEM Read;
  EFI_PEI_CPU_IO_PPI_IO_MEM Write;
};
struct EFI_PEI_CPU_IO_PPI {
  EFI_PEI_CPU_IO_PPI_ACCESS Mem;
  EFI_PEI_CPU_IO_PPI_ACCESS Io;
  uint8_t(EFIAPI *IoRead8)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_CPU_IO_PPI *This, uint64_t Address);
  uint16_t(EFIAPI *IoRead16)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_CPU_IO_PPI *This, uint64_t Address);
  uint32_t(EFIAPI *IoRead32)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_CPU_IO_PPI *This, uint64_t Address);
  uint64_t(EFIAPI *IoRead64)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_CPU_IO_PPI *This, uint64_t Address);
  void(EFIAPI *IoWrite8)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_CPU_IO_PPI *This, uint64_t Address,
                         uint8_t Data);
  void(EFIAPI *IoWrite16)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_CPU_IO_PPI *This, uint64_t Address,
                          uint16_t Data);
  void(EFIAPI *IoWrite32)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_CPU_IO_PPI *This, uint64_t Address,
                          uint32_t Data);
  void(EFIAPI *IoWrite64)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_CPU_IO_PPI *This, uint64_t Address,
                          uint64_t Data);
  uint8_t(EFIAPI *MemRead8)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_CPU_IO_PPI *This, uint64_t Address);
  uint16_t(EFIAPI *MemRead16)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_CPU_IO_PPI *This, uint64_t Address);
  uint32_t(EFIAPI *MemRead32)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_CPU_IO_PPI *This, uint64_t Address);
  uint64_t(EFIAPI *MemRead64)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_CPU_IO_PPI *This, uint64_t Address);
  void(EFIAPI *MemWrite8)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_CPU_IO_PPI *This, uint64_t Address,
                          uint8_t Data);
  void(EFIAPI *MemWrite16)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_CPU_IO_PPI *This, uint64_t Address,
                           uint16_t Data);
  void(EFIAPI *MemWrite32)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_CPU_IO_PPI *This, uint64_t Address,
                           uint32_t Data);
  void(EFIAPI *MemWrite64)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_CPU_IO_PPI *This, uint64_t Address,
                           uint64_t Data);
};
static_assert(offsetof(EFI_PEI_CPU_IO_PPI, IoRead8) == 0x10);
static_assert(offsetof(EFI_PEI_CPU_IO_PPI, IoWrite8) == 0x20);
