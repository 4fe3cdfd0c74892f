// SPDX-License-Identifier: BSD-2-Clause-Patent
// Firmware file system writer: sections, FFS files and FFSv2 firmware volumes in the
// layouts of the UEFI PI standard (volume 3: firmware storage), so that a module built
// here can be handed to a firmware build, or checked by tools that read real flash
// images. Host code; every function returns the bytes it built, or an error text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fvtool {

using Bytes = std::vector<uint8_t>;

// A GUID as stored: the first three fields little endian, then eight bytes.
struct FfsGuid {
  std::array<uint8_t, 16> bytes{};
  bool operator==(const FfsGuid &) const = default;
};
// "8-4-4-4-12" registry form; nothing on a malformed text.
std::optional<FfsGuid> ParseGuid(const std::string &text);
std::string FormatGuid(const FfsGuid &guid);

// The file system of an FFSv2 volume, 8c8ce578-8a3d-4f1c-9935-896185c32dd3.
extern const FfsGuid FFS2_FILE_SYSTEM_GUID;

// File types (EFI_FV_FILETYPE_*).
inline constexpr uint8_t FILETYPE_PEIM = 0x06;
inline constexpr uint8_t FILETYPE_PAD = 0xF0;

// Section types (EFI_SECTION_*).
inline constexpr uint8_t SECTION_PE32 = 0x10;
inline constexpr uint8_t SECTION_USER_INTERFACE = 0x15;
inline constexpr uint8_t SECTION_RAW = 0x19;
inline constexpr uint8_t SECTION_PEI_DEPEX = 0x1B;

// File attributes and states.
inline constexpr uint8_t FFS_ATTRIB_DATA_ALIGNMENT_SHIFT = 3;  // 3-bit code, bits 5:3
inline constexpr uint8_t FFS_ATTRIB_CHECKSUM = 0x40;
inline constexpr uint8_t FFS_FIXED_CHECKSUM = 0xAA;
inline constexpr uint8_t EFI_FILE_HEADER_CONSTRUCTION = 0x01;
inline constexpr uint8_t EFI_FILE_HEADER_VALID = 0x02;
inline constexpr uint8_t EFI_FILE_DATA_VALID = 0x04;
inline constexpr size_t FFS_FILE_HEADER_SIZE = 24;
inline constexpr size_t SECTION_HEADER_SIZE = 4;
inline constexpr uint32_t MAX_FFS_FILE_SIZE = 0xFFFFFF;  // larger files need the FFSv3 header

// Volume attributes (EFI_FVB2_*).
inline constexpr uint32_t FVB2_ERASE_POLARITY = 0x00000800;
inline constexpr uint32_t FVB2_ALIGNMENT_SHIFT = 16;
inline constexpr uint32_t FV_SIGNATURE = 0x4856465F;  // "_FVH"
inline constexpr uint8_t FVH_REVISION = 2;

// PEI dependency expression opcodes.
inline constexpr uint8_t DEPEX_PUSH = 0x02;
inline constexpr uint8_t DEPEX_AND = 0x03;
inline constexpr uint8_t DEPEX_TRUE = 0x06;
inline constexpr uint8_t DEPEX_END = 0x08;

// A PEI dependency expression that holds once every PPI listed is installed
// (PUSH a PUSH b AND ... END); with no PPI, TRUE END: dispatch at once.
Bytes PeiDepexRequiringPpis(const std::vector<FfsGuid> &ppis);

// One section: the 4-byte common header (24-bit size, type) and its body. The body
// must leave the section under 16 MiB.
Bytes BuildSection(uint8_t type, const Bytes &body);

// A user-interface section body: the name in UCS-2, NUL-terminated. ASCII only.
Bytes UserInterfaceBody(const std::string &name);

// The section alignment a PE32 image asks for (OptionalHeader.SectionAlignment), or
// nothing, with the reason, when `image` is not a PE32 image for IA32.
std::optional<uint32_t> PeImageSectionAlignment(const Bytes &image, std::string &error);

// The smallest alignment an FFS file can promise its data (1, 16, 128, 512, 1K, 4K,
// 32K, 64K) that is at least `required`, as the 3-bit attribute code; nothing above 64K.
std::optional<uint8_t> FileAlignmentCode(uint32_t required);
uint32_t FileAlignmentFromCode(uint8_t code);

// An FFS file: header with name, type, attributes (data alignment code, checksum on),
// 24-bit size, header and data checksums, and the state "header and data valid" in
// the volume's erase polarity. `sections` is the file's data, sections laid out.
std::optional<Bytes> BuildFfsFile(const FfsGuid &name, uint8_t type, uint8_t alignmentCode, const Bytes &sections,
                                  bool erasePolarity, std::string &error);

// What a PEIM file holds.
struct PeimFile {
  FfsGuid name;
  Bytes depex;         // PEI dependency expression; empty for no dependency section
  Bytes image;         // PE32 image
  std::string uiName;  // the user-interface section; empty for none
  bool erasePolarity = true;
};

// The PEIM file: PEI dependency section, image section, user-interface section, in
// that order. The image section is placed (behind a raw pad section where needed) so
// that the image starts on its own section alignment, and the file's data alignment is
// chosen to keep it there wherever a volume puts the file.
std::optional<Bytes> BuildPeimFile(const PeimFile &file, std::string &error);

// A parsed FFS file header, for placing files and for checks.
struct FfsHeader {
  FfsGuid name;
  uint8_t type = 0;
  uint8_t attributes = 0;
  uint32_t size = 0;
  uint32_t dataAlignment = 1;
};
std::optional<FfsHeader> ReadFfsHeader(const Bytes &file, std::string &error);

// An FFSv2 firmware volume holding `files` in order: 72-byte header (no extended
// header) with one block-map entry of `blockSize` blocks, header checksum, the erase
// polarity given, and volume alignment that covers every file's data alignment. Each
// file starts 8-byte aligned; where its data alignment needs it, a pad file goes in
// front. The rest of the volume is erased flash, to a whole number of blocks.
std::optional<Bytes> BuildFirmwareVolume(const std::vector<Bytes> &files, uint32_t blockSize, bool erasePolarity,
                                         std::string &error);

inline constexpr size_t FV_HEADER_SIZE = 72;  // 56 bytes, one block-map entry, terminator

}  // namespace fvtool
