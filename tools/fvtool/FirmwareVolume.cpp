// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FirmwareVolume.h"

#include <cstdio>

namespace fvtool {

// Builds a firmware volume from the inside out and checks each layer on the way. BuildPeimFile
// reads the alignment a PE image needs, lays out its sections so that the image lands on it, and
// wraps them through BuildFfsFile; BuildFirmwareVolume then reads each finished file back with
// ReadFfsHeader and places it where that alignment holds. Failures come back as an empty optional
// with the reason in `error`. Files and volume have to be built with the same erase polarity,
// since ReadFfsHeader does not compare a file's state byte with it.
const FfsGuid FFS2_FILE_SYSTEM_GUID = *ParseGuid("8c8ce578-8a3d-4f1c-9935-896185c32dd3");

namespace {

// Stores the low 16 bits, low byte first, as the flash formats and PE have them. The wider writers
// build on this one. None of them grows the buffer, so the bytes have to exist already.
void Put16(Bytes &b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put24(Bytes &b, size_t at, uint32_t v) {
  Put16(b, at, v);
  b[at + 2] = static_cast<uint8_t>(v >> 16);
}
void Put32(Bytes &b, size_t at, uint32_t v) {
  Put16(b, at, v);
  Put16(b, at + 2, v >> 16);
}
void Put64(Bytes &b, size_t at, uint64_t v) {
  Put32(b, at, static_cast<uint32_t>(v));
  Put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}
uint32_t Get16(const Bytes &b, size_t at) { return b[at] | b[at + 1] << 8; }
// Get16 returns an unsigned 32-bit value, so shifting the upper half by 16 cannot overflow a
// signed int. Neither reader checks bounds; callers test the size first.
uint32_t Get32(const Bytes &b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }

// The 8-bit value that makes `bytes` sum to zero.
uint8_t Checksum8(const uint8_t *bytes, size_t count) {
  // Bytes 0x10 and 0xF5 add up to 0x105, kept as 0x05, which gives 0xFB; 0x05 + 0xFB is 0x100,
  // zero in eight bits. A sum of zero, or no bytes at all, gives 0.
  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return static_cast<uint8_t>(0x100 - sum);
}

// Divides instead of masking, so it works for any alignment but 0. With 8, 13 becomes 16 and 16
// stays 16.
size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Flash bits that are set read as the erased value when the polarity is 1: a state
// bit is "set" by programming it to the opposite of the erased value.
uint8_t StateByte(uint8_t state, bool erasePolarity) { return erasePolarity ? static_cast<uint8_t>(~state) : state; }

// The index is the 3-bit alignment code of a file's attributes. The values have to stay in rising
// order, because FileAlignmentCode takes the first that is large enough.
constexpr uint32_t FILE_ALIGNMENTS[8] = {1, 16, 128, 512, 1024, 4096, 32768, 65536};

// Header fields of an FFS file.
constexpr size_t FFS_CHECKSUM_HEADER = 16;
constexpr size_t FFS_CHECKSUM_FILE = 17;
constexpr size_t FFS_TYPE = 18;
constexpr size_t FFS_ATTRIBUTES = 19;
constexpr size_t FFS_SIZE = 20;
constexpr size_t FFS_STATE = 23;
// ReadFfsHeader refuses files with this bit or the next: the first moves the size into a longer
// header, the second gives the alignment codes other meanings.
constexpr uint8_t FFS_ATTRIB_LARGE_FILE = 0x01;
constexpr uint8_t FFS_ATTRIB_DATA_ALIGNMENT_2 = 0x02;

// Volume header fields.
constexpr size_t FV_FILE_SYSTEM = 16;
constexpr size_t FV_LENGTH = 32;
constexpr size_t FV_SIGNATURE_AT = 40;
constexpr size_t FV_ATTRIBUTES = 44;
constexpr size_t FV_HEADER_LENGTH = 48;
constexpr size_t FV_CHECKSUM = 50;
constexpr size_t FV_REVISION = 55;
// Pairs of 32-bit values, a block count and a block size, follow from here until a pair of zeros.
constexpr size_t FV_BLOCK_MAP = 56;
// Read, write and lock capabilities and their status bits all set, sticky write and
// memory mapped: a volume in flash that the firmware reads in place.
constexpr uint32_t FVB2_CAPABILITIES_AND_STATUS = 0x0000F6FF;

// PE32 fields.
constexpr uint32_t DOS_MAGIC = 0x5A4D;         // "MZ"
constexpr uint32_t PE_SIGNATURE = 0x00004550;  // "PE\0\0"
constexpr uint32_t MACHINE_I386 = 0x014C;
constexpr uint32_t PE32_MAGIC = 0x010B;
constexpr size_t DOS_LFANEW = 0x3C;
constexpr size_t PE_OPTIONAL_HEADER = 24;  // after signature and file header
// Counted from the optional header, so the field lies 24 + 32 = 56 bytes after the PE signature.
constexpr size_t OPTIONAL_SECTION_ALIGNMENT = 32;

}  // namespace

// Takes just the 36-character form with its four dashes, in either case and without braces. The
// first three groups are stored low byte first and the last eight bytes as written:
// "8c8ce578-8a3d" becomes 78 e5 8c 8c 3d 8a.
std::optional<FfsGuid> ParseGuid(const std::string &text) {
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
  auto hex = [&](size_t at, size_t digits, uint32_t &out) {
    out = 0;
    for (size_t i = 0; i < digits; ++i) {
      const char c = text[at + i];
      uint32_t d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return false;
      // No call asks for more than 8 digits, so the value fits in 32 bits.
      out = out << 4 | d;
    }
    return true;
  };
  FfsGuid g;
  Bytes b(16);
  uint32_t v;
  if (!hex(0, 8, v)) return std::nullopt;
  Put32(b, 0, v);
  if (!hex(9, 4, v)) return std::nullopt;
  Put16(b, 4, v);
  if (!hex(14, 4, v)) return std::nullopt;
  Put16(b, 6, v);
  // Text positions of the last eight bytes; the step from 21 to 24 jumps the dash at 23.
  const size_t tail[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t i = 0; i < 8; ++i) {
    if (!hex(tail[i], 2, v)) return std::nullopt;
    b[8 + i] = static_cast<uint8_t>(v);
  }
  std::copy(b.begin(), b.end(), g.bytes.begin());
  return g;
}

// Undoes the byte order of ParseGuid by printing the first three groups from their highest byte
// down. The output is lower case, and the buffer holds 36 characters and the closing zero.
std::string FormatGuid(const FfsGuid &guid) {
  const auto &b = guid.bytes;
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[3], b[2],
                b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

// The expression is postfix: push A, push B, AND, push C, AND, end. For no PPIs it is simply true,
// so that the module may run at once.
Bytes PeiDepexRequiringPpis(const std::vector<FfsGuid> &ppis) {
  Bytes depex;
  if (ppis.empty()) return {DEPEX_TRUE, DEPEX_END};
  for (size_t i = 0; i < ppis.size(); ++i) {
    depex.push_back(DEPEX_PUSH);
    depex.insert(depex.end(), ppis[i].bytes.begin(), ppis[i].bytes.end());
    // AND takes two operands, and after the first push there is only one on the stack.
    if (i > 0) depex.push_back(DEPEX_AND);
  }
  depex.push_back(DEPEX_END);
  return depex;
}

Bytes BuildSection(uint8_t type, const Bytes &body) {
  Bytes section(SECTION_HEADER_SIZE);
  // The size counts the header and the body but not the filler up to the next section. It has 24
  // bits, so the total has to stay below 16 MiB.
  Put24(section, 0, static_cast<uint32_t>(SECTION_HEADER_SIZE + body.size()));
  section[3] = type;
  section.insert(section.end(), body.begin(), body.end());
  return section;
}

// Widens each byte to a 16-bit character, low byte first, and ends with a 16-bit zero, so a
// 4-character name takes 10 bytes. This gives the right text for ASCII names only.
Bytes UserInterfaceBody(const std::string &name) {
  Bytes body;
  for (char c : name) {
    body.push_back(static_cast<uint8_t>(c));
    body.push_back(0);
  }
  body.push_back(0);
  body.push_back(0);
  return body;
}

std::optional<uint32_t> PeImageSectionAlignment(const Bytes &image, std::string &error) {
  // The 0x40 bytes asked for here are what lets the offset at 0x3C be read in full.
  if (image.size() < 0x40 || Get16(image, 0) != DOS_MAGIC) {
    error = "not a PE image: no MZ header";
    return std::nullopt;
  }
  const uint32_t pe = Get32(image, DOS_LFANEW);
  // The first test keeps the subtraction from wrapping below zero. After it 60 bytes have to
  // remain, enough to reach the end of the section alignment field: with 512 bytes and the
  // signature at 464, only 48 are left and the image is refused.
  if (pe > image.size() || image.size() - pe < PE_OPTIONAL_HEADER + OPTIONAL_SECTION_ALIGNMENT + 4 ||
      Get32(image, pe) != PE_SIGNATURE) {
    error = "not a PE image: no PE signature";
    return std::nullopt;
  }
  if (Get16(image, pe + 4) != MACHINE_I386 || Get16(image, pe + PE_OPTIONAL_HEADER) != PE32_MAGIC) {
    error = "not a PE32 image for IA32";
    return std::nullopt;
  }
  const uint32_t alignment = Get32(image, pe + PE_OPTIONAL_HEADER + OPTIONAL_SECTION_ALIGNMENT);
  // A power of two shares no bit with the number below it: 0x1000 & 0xFFF is 0, while 0x60 & 0x5F
  // is 0x40. Zero needs its own test, as BuildPeimFile divides by this value.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    error = "PE section alignment is not a power of two";
    return std::nullopt;
  }
  return alignment;
}

// Picks the smallest alignment that covers the need: 32 gives code 2 (128), 4096 gives code 5, and
// anything above 65536 has no code.
std::optional<uint8_t> FileAlignmentCode(uint32_t required) {
  for (uint8_t code = 0; code < 8; ++code)
    if (FILE_ALIGNMENTS[code] >= required) return code;
  return std::nullopt;
}

// The mask matters because ReadFfsHeader passes the attributes shifted but not masked, with higher
// bits still above the code.
uint32_t FileAlignmentFromCode(uint8_t code) { return FILE_ALIGNMENTS[code & 7]; }

namespace {

// An FFS file header. The header checksum counts the header with the file checksum
// and the state as zero: both are written after the rest of the header.
Bytes FileHeader(const FfsGuid &name, uint8_t type, uint8_t attributes, uint32_t size, uint8_t fileChecksum,
                 bool erasePolarity) {
  Bytes header(FFS_FILE_HEADER_SIZE, 0);
  std::copy(name.bytes.begin(), name.bytes.end(), header.begin());
  header[FFS_TYPE] = type;
  header[FFS_ATTRIBUTES] = attributes;
  Put24(header, FFS_SIZE, size);
  // Has to stay between the fields above, which it covers, and the two below, which must still be
  // zero when it is taken. Otherwise ReadFfsHeader would reject the file.
  header[FFS_CHECKSUM_HEADER] = Checksum8(header.data(), FFS_FILE_HEADER_SIZE);
  header[FFS_CHECKSUM_FILE] = fileChecksum;
  header[FFS_STATE] =
      StateByte(EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID, erasePolarity);
  return header;
}

}  // namespace

std::optional<Bytes> BuildFfsFile(const FfsGuid &name, uint8_t type, uint8_t alignmentCode, const Bytes &sections,
                                  bool erasePolarity, std::string &error) {
  const size_t size = FFS_FILE_HEADER_SIZE + sections.size();
  if (size > MAX_FFS_FILE_SIZE) {
    error = "file of " + std::to_string(size) + " bytes needs the large-file header";
    return std::nullopt;
  }
  // The checksum bit and the checksum byte go together: a file with data sets the bit and stores a
  // real sum, an empty one clears it and stores the fixed value. ReadFfsHeader chooses its test by
  // this bit.
  const uint8_t attributes = static_cast<uint8_t>((alignmentCode & 7) << FFS_ATTRIB_DATA_ALIGNMENT_SHIFT) |
                             (sections.empty() ? 0 : FFS_ATTRIB_CHECKSUM);
  const uint8_t fileChecksum = sections.empty() ? FFS_FIXED_CHECKSUM : Checksum8(sections.data(), sections.size());
  Bytes file = FileHeader(name, type, attributes, static_cast<uint32_t>(size), fileChecksum, erasePolarity);
  file.insert(file.end(), sections.begin(), sections.end());
  return file;
}

// Section offsets are counted from the start of the file's data, not from its header. The image is
// aligned within that data here, and BuildFirmwareVolume aligns the data within the volume, so
// both are needed.
std::optional<Bytes> BuildPeimFile(const PeimFile &peim, std::string &error) {
  const auto imageAlignment = PeImageSectionAlignment(peim.image, error);
  if (!imageAlignment) return std::nullopt;
  const auto code = FileAlignmentCode(*imageAlignment);
  if (!code) {
    error = "image section alignment " + std::to_string(*imageAlignment) + " is more than a file can promise";
    return std::nullopt;
  }
  Bytes data;
  auto append = [&](const Bytes &section) {
    data.resize(AlignUp(data.size(), 4), 0);  // sections start on 4-byte boundaries
    data.insert(data.end(), section.begin(), section.end());
  };
  if (!peim.depex.empty()) append(BuildSection(SECTION_PEI_DEPEX, peim.depex));
  // The image starts right after its section header; a raw section in front takes up
  // the distance to the image's alignment (a header alone is the smallest, 4 bytes).
  data.resize(AlignUp(data.size(), 4), 0);
  // With 24 bytes so far and an alignment of 32, the image would start at 28. The gap of 4 is
  // filled by a raw section that is only a header, the PE32 header follows at 28 and the image
  // lands at 32. The gap is a multiple of 4 here, so append adds no filler of its own before the
  // PE32 section.
  const size_t misalignment = (data.size() + SECTION_HEADER_SIZE) % *imageAlignment;
  if (misalignment != 0) {
    size_t pad = *imageAlignment - misalignment;
    if (pad < SECTION_HEADER_SIZE) pad += *imageAlignment;
    append(BuildSection(SECTION_RAW, Bytes(pad - SECTION_HEADER_SIZE, 0)));
  }
  append(BuildSection(SECTION_PE32, peim.image));
  // Comes after the image, where its varying length cannot move it.
  if (!peim.uiName.empty()) append(BuildSection(SECTION_USER_INTERFACE, UserInterfaceBody(peim.uiName)));
  return BuildFfsFile(peim.name, FILETYPE_PEIM, *code, data, peim.erasePolarity, error);
}

std::optional<FfsHeader> ReadFfsHeader(const Bytes &file, std::string &error) {
  if (file.size() < FFS_FILE_HEADER_SIZE) {
    error = "shorter than an FFS file header";
    return std::nullopt;
  }
  FfsHeader h;
  std::copy(file.begin(), file.begin() + 16, h.name.bytes.begin());
  h.type = file[FFS_TYPE];
  h.attributes = file[FFS_ATTRIBUTES];
  h.size = file[FFS_SIZE] | file[FFS_SIZE + 1] << 8 | file[FFS_SIZE + 2] << 16;
  if (h.attributes & (FFS_ATTRIB_LARGE_FILE | FFS_ATTRIB_DATA_ALIGNMENT_2)) {
    error = "large files and alignments above 64 KiB are not supported";
    return std::nullopt;
  }
  // The buffer has to hold exactly one file: trailing bytes are refused just as a cut-off file is.
  if (h.size < FFS_FILE_HEADER_SIZE || h.size != file.size()) {
    error =
        "file size field " + std::to_string(h.size) + " does not match its " + std::to_string(file.size()) + " bytes";
    return std::nullopt;
  }
  // Works on a copy so that the two bytes left out of the sum can be cleared. The stored header
  // checksum stays in, which is why a good header adds up to zero.
  Bytes header(file.begin(), file.begin() + FFS_FILE_HEADER_SIZE);
  header[FFS_CHECKSUM_FILE] = 0;
  header[FFS_STATE] = 0;
  if (Checksum8(header.data(), header.size()) != 0) {
    error = "header checksum is wrong";
    return std::nullopt;
  }
  // Checksum8 returns the negated sum, so taking it from 0x100 again gives back the plain sum of
  // the data.
  const uint8_t dataSum =
      static_cast<uint8_t>(0x100 - Checksum8(file.data() + FFS_FILE_HEADER_SIZE, file.size() - FFS_FILE_HEADER_SIZE));
  if (h.attributes & FFS_ATTRIB_CHECKSUM ? static_cast<uint8_t>(dataSum + file[FFS_CHECKSUM_FILE]) != 0
                                         : file[FFS_CHECKSUM_FILE] != FFS_FIXED_CHECKSUM) {
    error = "data checksum is wrong";
    return std::nullopt;
  }
  h.dataAlignment = FileAlignmentFromCode(h.attributes >> FFS_ATTRIB_DATA_ALIGNMENT_SHIFT);
  return h;
}

std::optional<Bytes> BuildFirmwareVolume(const std::vector<Bytes> &files, uint32_t blockSize, bool erasePolarity,
                                         std::string &error) {
  // Zero is refused as well, since the length is later divided by the block size.
  if (blockSize == 0 || (blockSize & (blockSize - 1)) != 0) {
    error = "block size must be a power of two";
    return std::nullopt;
  }
  const uint8_t erased = erasePolarity ? 0xFF : 0x00;
  Bytes body;  // the volume from offset 0, header filled in last
  // Keeping room for the header from the start makes each index into `body` an offset in the
  // volume.
  body.resize(FV_HEADER_SIZE, 0);
  uint32_t volumeAlignment = 8;
  for (const Bytes &file : files) {
    const auto header = ReadFfsHeader(file, error);
    if (!header) return std::nullopt;
    // The volume has to be aligned at least as strictly as its most demanding file, or offsets
    // aligned inside it would not be aligned in flash.
    if (header->dataAlignment > volumeAlignment) volumeAlignment = header->dataAlignment;
    size_t at = AlignUp(body.size(), 8);
    // A file's data is aligned relative to the volume, which the volume's own
    // alignment keeps in place in flash.
    while ((at + FFS_FILE_HEADER_SIZE) % header->dataAlignment != 0) {
      // At offset 72 with alignment 4096 the data would start at 96. The next boundary is 4096, so
      // the file has to begin at 4072, and the pad file takes up the 4000 bytes between, 3976 of
      // them after its header. One pass is enough to end the loop.
      size_t next = AlignUp(at + FFS_FILE_HEADER_SIZE, header->dataAlignment) - FFS_FILE_HEADER_SIZE;
      // At offset 88 with alignment 128 the file would begin at 104, a gap of 16, too short for a
      // 24-byte header. It moves on to 232, which puts the data at 256.
      if (next - at < FFS_FILE_HEADER_SIZE) next += header->dataAlignment;  // a pad file needs room for its header
      const size_t padData = next - at - FFS_FILE_HEADER_SIZE;
      // A pad file is a header alone; its data area stays erased flash.
      const Bytes pad = FileHeader(FfsGuid{}, FILETYPE_PAD, 0, static_cast<uint32_t>(FFS_FILE_HEADER_SIZE + padData),
                                   FFS_FIXED_CHECKSUM, erasePolarity);
      body.resize(at, erased);
      body.insert(body.end(), pad.begin(), pad.end());
      body.resize(next, erased);
      at = next;
    }
    body.resize(at, erased);
    body.insert(body.end(), file.begin(), file.end());
  }
  // With 4096-byte blocks a body of 8180 bytes rounds up to 8192 and leaves 12 free, less than a
  // file header, so the volume grows to 12288. A body that fills its last block exactly stays as
  // it is.
  size_t length = AlignUp(body.size(), blockSize);
  // Free space too short for a file header reads to a volume parser as a truncated
  // file: give it a whole block more instead.
  if (length > body.size() && length - body.size() < FFS_FILE_HEADER_SIZE) length += blockSize;
  body.resize(length, erased);

  for (size_t i = 0; i < FV_HEADER_SIZE; ++i) body[i] = 0;
  std::copy(FFS2_FILE_SYSTEM_GUID.bytes.begin(), FFS2_FILE_SYSTEM_GUID.bytes.end(), body.begin() + FV_FILE_SYSTEM);
  Put64(body, FV_LENGTH, length);
  Put32(body, FV_SIGNATURE_AT, FV_SIGNATURE);
  // The header stores the alignment as a power of two: 8 becomes 3 and 4096 becomes 12.
  uint32_t alignmentLog2 = 0;
  while ((1u << alignmentLog2) < volumeAlignment) ++alignmentLog2;
  Put32(
      body, FV_ATTRIBUTES,
      FVB2_CAPABILITIES_AND_STATUS | (erasePolarity ? FVB2_ERASE_POLARITY : 0) | alignmentLog2 << FVB2_ALIGNMENT_SHIFT);
  Put16(body, FV_HEADER_LENGTH, FV_HEADER_SIZE);
  body[FV_REVISION] = FVH_REVISION;
  // The length is a whole number of blocks, so this division leaves no remainder and one entry
  // describes the volume.
  Put32(body, FV_BLOCK_MAP, static_cast<uint32_t>(length / blockSize));
  Put32(body, FV_BLOCK_MAP + 4, blockSize);
  // The terminating {0, 0} entry is already zero. The checksum makes the header's
  // 16-bit words sum to zero.
  uint16_t sum = 0;
  // Has to come after the other header fields are written and while the checksum field is still
  // zero. A sum of 0x1234 gives 0xEDCC, and the two add up to 0x10000, zero in 16 bits.
  for (size_t i = 0; i < FV_HEADER_SIZE; i += 2) sum = static_cast<uint16_t>(sum + Get16(body, i));
  Put16(body, FV_CHECKSUM, static_cast<uint16_t>(0x10000 - sum));
  return body;
}

}  // namespace fvtool
