// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI base types and status values as the 32-bit UEFI platform defines them.
#pragma once

#include <cstddef>
#include <cstdint>

// EFIAPI marks every function that crosses a UEFI/PI calling boundary: what the
// foundation, the memory-init core or another module calls (PPIs, hook slots,
// notifications, entry points) and what this module calls of theirs. On IA32 that
// is the standard cdecl convention, arguments on the stack. The firmware build
// passes arguments of its own calls in registers (-mregparm=3), so there EFIAPI
// spells the standard convention out; a function of the other convention stored in
// an EFIAPI pointer is then a type error. The hosted builds use cdecl throughout.
#if __STDC_HOSTED__ == 0 && defined(__i386__)
#define EFIAPI __attribute__((regparm(0)))
#else
#define EFIAPI
#endif

using EFI_STATUS = uint32_t;  // UINTN on IA32
using UINTN = uint32_t;
using BOOLEAN = uint8_t;
using CHAR16 = char16_t;
using EFI_PHYSICAL_ADDRESS = uint64_t;
using EFI_BOOT_MODE = uint32_t;

inline constexpr BOOLEAN TRUE = 1;
inline constexpr BOOLEAN FALSE = 0;

inline constexpr EFI_STATUS EFI_ERROR_BIT = 0x80000000u;
inline constexpr EFI_STATUS EFI_SUCCESS = 0;
inline constexpr EFI_STATUS EFI_INVALID_PARAMETER = EFI_ERROR_BIT | 2;
inline constexpr EFI_STATUS EFI_UNSUPPORTED = EFI_ERROR_BIT | 3;
inline constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = EFI_ERROR_BIT | 5;
inline constexpr EFI_STATUS EFI_DEVICE_ERROR = EFI_ERROR_BIT | 7;
inline constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = EFI_ERROR_BIT | 9;
inline constexpr EFI_STATUS EFI_NOT_FOUND = EFI_ERROR_BIT | 14;
inline constexpr EFI_STATUS EFI_TIMEOUT = EFI_ERROR_BIT | 18;
inline constexpr EFI_STATUS EFI_ABORTED = EFI_ERROR_BIT | 21;

constexpr bool EFI_ERROR(EFI_STATUS status) { return (status & EFI_ERROR_BIT) != 0; }

// Name of a status value as UEFI writes it, for tools and test messages.
constexpr const char *EfiStatusName(EFI_STATUS status) {
  switch (status) {
    case EFI_SUCCESS:
      return "EFI_SUCCESS";
    case EFI_INVALID_PARAMETER:
      return "EFI_INVALID_PARAMETER";
    case EFI_UNSUPPORTED:
      return "EFI_UNSUPPORTED";
    case EFI_BUFFER_TOO_SMALL:
      return "EFI_BUFFER_TOO_SMALL";
    case EFI_DEVICE_ERROR:
      return "EFI_DEVICE_ERROR";
    case EFI_OUT_OF_RESOURCES:
      return "EFI_OUT_OF_RESOURCES";
    case EFI_NOT_FOUND:
      return "EFI_NOT_FOUND";
    case EFI_TIMEOUT:
      return "EFI_TIMEOUT";
    case EFI_ABORTED:
      return "EFI_ABORTED";
    default:
      return nullptr;
  }
}

// Boot modes the module distinguishes.
inline constexpr EFI_BOOT_MODE BOOT_WITH_FULL_CONFIGURATION = 0x00;
inline constexpr EFI_BOOT_MODE BOOT_ON_S4_RESUME = 0x05;
inline constexpr EFI_BOOT_MODE BOOT_ON_S3_RESUME = 0x11;

enum EFI_RESET_TYPE : uint32_t {
  EfiResetCold = 0,
  EfiResetWarm = 1,
  EfiResetShutdown = 2,
  EfiResetPlatformSpecific = 3,
};

enum EFI_MEMORY_TYPE : uint32_t {
  EfiBootServicesData = 4,
};

static_assert(sizeof(void *) == 4, "memhooks is IA32 code: build with -m32");
