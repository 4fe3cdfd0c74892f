// SPDX-License-Identifier: BSD-2-Clause-Patent
// The FlashProtectConfig record: the platform data table that the processor's flash
// write protection is given the SHA-256 digest of, with its companion header, the
// digest itself and the fields the hand-over HOB copies. Its layout is an interface:
// the record is what the PPI FLASH_PROTECT_CONFIG_PPI_GUID publishes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FlashProtectGuids.h"

inline constexpr uint32_t FLASH_PROTECT_IDENTIFIER_SIZE = 16;
inline constexpr uint32_t FLASH_PROTECT_VERIFICATION_VALUE_SIZE = 32;
inline constexpr uint32_t FLASH_PROTECT_DIGEST_SIZE = 32;
inline constexpr uint32_t FLASH_PROTECT_MAX_RANGES = 64;

// The fields whose meaning belongs to the processor and to the table's later
// readers are named by their offset; this module only stores their values.
struct FlashProtectHeader {
  uint16_t Word00;  // 2
  uint16_t Word02;  // 0
  uint8_t Identifier[FLASH_PROTECT_IDENTIFIER_SIZE];
  uint16_t Word14;   // 0
  uint16_t Word16;   // 0
  uint16_t Word18;   // 2
  uint16_t Word1A;   // 0
  uint32_t Dword1C;  // 0
  uint32_t Dword20;  // 0
  uint32_t Dword24;  // FLASH_PROTECT_DWORD_0064
  uint32_t Dword28;  // 0
  uint32_t Tag;      // FLASH_PROTECT_HEADER_TAG
};
static_assert(sizeof(FlashProtectHeader) == 0x30);
static_assert(offsetof(FlashProtectHeader, Word18) == 0x18);
static_assert(offsetof(FlashProtectHeader, Dword24) == 0x24);
static_assert(offsetof(FlashProtectHeader, Tag) == 0x2C);

// One flash range as it is mapped below 4 GiB; Last is inclusive.
struct FlashProtectRange {
  uint32_t First;
  uint32_t Last;
};
static_assert(sizeof(FlashProtectRange) == 8);

struct FlashProtectPlatformData {
  uint32_t Size;    // bytes hashed: 0xB0 + 8 x LastRange, offset 0 through range LastRange
  uint16_t Word04;  // 2
  uint16_t Word06;  // 0
  uint8_t Identifier[FLASH_PROTECT_IDENTIFIER_SIZE];
  uint8_t VerificationValue[3][FLASH_PROTECT_VERIFICATION_VALUE_SIZE];
  uint32_t Dword78;  // 1
  uint32_t Dword7C;  // FLASH_PROTECT_DWORD_0064
  uint32_t Dword80;  // 0
  uint32_t AttributeFlags;
  uint8_t Reserved88[28];
  uint8_t LastRange;  // index of the last entry in use: LastRange + 1 entries
  uint8_t ReservedA5[3];
  FlashProtectRange Range[FLASH_PROTECT_MAX_RANGES];
};
static_assert(offsetof(FlashProtectPlatformData, VerificationValue) == 0x18);
static_assert(offsetof(FlashProtectPlatformData, Dword78) == 0x78);
static_assert(offsetof(FlashProtectPlatformData, AttributeFlags) == 0x84);
static_assert(offsetof(FlashProtectPlatformData, LastRange) == 0xA4);
static_assert(offsetof(FlashProtectPlatformData, Range) == 0xA8);
// The room the record and the HOB reserve for the table: 64 ranges.
inline constexpr uint32_t FLASH_PROTECT_PLATFORM_DATA_ROOM = 0x2A8;
static_assert(sizeof(FlashProtectPlatformData) == FLASH_PROTECT_PLATFORM_DATA_ROOM);

struct FlashProtectExtension {
  uint16_t Word00;   // 1
  uint16_t Word02;   // 0x1D
  uint32_t Dword04;  // 0x3F
  uint8_t Zero[16];
};
static_assert(sizeof(FlashProtectExtension) == 24);

// Field318 is the record's one 64-bit field. IA32 code aligns it to 4 bytes, but
// EDK II builds IA32 modules with -malign-double, which aligns it to 8 and pads the
// record to 808 bytes: the record's room would then differ between this module and a
// platform module that reads it. Packed to 4, it is 804 bytes under either rule, with
// the same offsets.
#pragma pack(push, 4)
struct FlashProtectConfig {
  FlashProtectHeader Header;
  FlashProtectPlatformData PlatformData;
  uint8_t Digest[FLASH_PROTECT_DIGEST_SIZE];  // SHA-256 output order
  uint8_t RegionSize;                         // MiB
  uint8_t Unwritten2F9[3];
  FlashProtectExtension Extension;
  uint8_t Unwritten314[4];
  uint64_t Field318;   // set by no one on this board: cleared with the record
  uint32_t FlashSize;  // bytes, all flash parts
};
#pragma pack(pop)
static_assert(offsetof(FlashProtectConfig, PlatformData) == 0x030);
static_assert(offsetof(FlashProtectConfig, Digest) == 0x2D8);
static_assert(offsetof(FlashProtectConfig, RegionSize) == 0x2F8);
static_assert(offsetof(FlashProtectConfig, Extension) == 0x2FC);
static_assert(offsetof(FlashProtectConfig, Field318) == 0x318);
static_assert(offsetof(FlashProtectConfig, FlashSize) == 0x320);
static_assert(sizeof(FlashProtectConfig) == 0x324);

// Byte offsets into a record, for a record this module did not build (one that
// another module installed under the PPI's GUID), which is read and written only
// through these.
namespace FlashProtectConfigField {
inline constexpr uint32_t PlatformData = offsetof(FlashProtectConfig, PlatformData);
inline constexpr uint32_t Size = PlatformData + offsetof(FlashProtectPlatformData, Size);
inline constexpr uint32_t Digest = offsetof(FlashProtectConfig, Digest);
}  // namespace FlashProtectConfigField

inline constexpr char FLASH_PROTECT_IDENTIFIER[] = "KORVANT";
inline constexpr uint32_t FLASH_PROTECT_DWORD_0064 = 0x00640000;
inline constexpr uint32_t FLASH_PROTECT_HEADER_TAG = 0x808655AA;
inline constexpr uint32_t FLASH_PROTECT_ATTRIBUTE_ALWAYS = 1u << 5;
inline constexpr uint32_t FLASH_PROTECT_ATTRIBUTE_SUB_OPTION = 1u << 4;
// Size of a table whose last range entry is `lastRange`: through the end of that
// entry, 0xB0 + 8 x lastRange.
constexpr uint32_t FlashProtectTableSize(uint32_t lastRange) {
  return offsetof(FlashProtectPlatformData, Range) + sizeof(FlashProtectRange) * (lastRange + 1);
}
// The protected region, 0x1100000 bytes, in MiB.
inline constexpr uint8_t FLASH_PROTECT_REGION_SIZE_MIB = 0x1100000 >> 20;

// This board's flash as the processor protects it, in the order the table lists it:
// not sorted and not merged (entry 5 lies inside entry 4).
inline constexpr FlashProtectRange FLASH_PROTECT_BOARD_RANGES[] = {
    {0xFF210000, 0xFF73EFFF}, {0xFF73F000, 0xFF97EFFF}, {0xFFB90000, 0xFFEC7FFF},
    {0xFFA7F000, 0xFFABFFFF}, {0xFF820000, 0xFFA1FFFF}, {0xFF97F000, 0xFF9BEFFF},
};
inline constexpr uint32_t FLASH_PROTECT_BOARD_LAST_RANGE =
    sizeof FLASH_PROTECT_BOARD_RANGES / sizeof(FlashProtectRange) - 1;
static_assert(FlashProtectTableSize(FLASH_PROTECT_BOARD_LAST_RANGE) == 0xD8);

// The size of all flash parts in bytes, from the flash descriptor as the SPI
// controller's descriptor window shows it: the first part, plus the second when the
// component count says two parts (counts of three or four count the first only).
// The controller is reached through the PciAccessTable of PlatformHost and taken to
// be present; without PlatformHost or the table's entry 3 the size is not known and
// reads 0. The sum wraps at 32 bits.
uint32_t ReadFlashSizeFromDescriptor();

// Fills `config` (every byte it defines; the unwritten pads are left alone),
// publishes it as the FLASH_PROTECT_CONFIG_PPI_GUID PPI, then hashes the table of
// the record that LocatePpi finds under that GUID (`config` unless another record
// was installed first) into that record's digest. The hash covers the record's
// `Size` bytes, never more than FLASH_PROTECT_PLATFORM_DATA_ROOM. When the hash
// context or the descriptor cannot be allocated, or InstallPpi or LocatePpi fails,
// the digest stays the build's default. `config` must outlive the PEI phase.
void BuildFlashProtectConfig(FlashProtectConfig *config, uint8_t subOption);
