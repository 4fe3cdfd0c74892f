// SPDX-License-Identifier: BSD-2-Clause-Patent
// The firmware file system writer: a PEIM file and a firmware volume laid out as the PI
// standard's firmware storage chapters lay them out, checked byte by byte where a
// firmware reader would look (checksums, sizes, states, alignment, erased flash).
#include <gtest/gtest.h>

#include <numeric>

#include "fvtool/FirmwareVolume.h"

namespace {

using fvtool::Bytes;

// Builds PEIM files and firmware volumes in memory and reads them back at fixed offsets, without
// the writer's help, so that a mistake in the writer cannot hide in a matching reader. TinyPe32
// supplies the input image, BuildPeimFile wraps it with its dependency expression and name, and
// BuildFirmwareVolume stores the finished file. Le, Sum8 and Sections are the small reader the
// checks share. Input that is malformed or damaged must be refused at the stage that receives it.
const fvtool::FfsGuid MEMHOOKS = *fvtool::ParseGuid("1ec80487-3d46-47ed-b7fe-9124b65a6f1b");
const fvtool::FfsGuid PCD_PPI = *fvtool::ParseGuid("01f34d25-4de2-23ad-3ff3-36353ff323f1");
const fvtool::FfsGuid HOOKS_PPI = *fvtool::ParseGuid("e7a19242-a532-210f-7d3a-42bc17189421");

// Reads up to four bytes, lowest first: 4C 01 gives 0x014C. Nothing checks the range, so at +
// bytes must stay within the buffer.
uint32_t Le(const Bytes &b, size_t at, unsigned bytes) {
  uint32_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

// Adds the bytes from from up to but not including to, modulo 256. A region that includes its own
// correct checksum byte therefore gives 0.
uint8_t Sum8(const Bytes &b, size_t from, size_t to) {
  return static_cast<uint8_t>(std::accumulate(b.begin() + from, b.begin() + to, 0u));
}

// The smallest PE32 image a reader accepts: DOS header pointing at the PE header, an
// IA32 file header and the optional header up to its section alignment; then a body.
Bytes TinyPe32(uint32_t sectionAlignment, size_t bodySize = 100) {
  // The 0x40-byte DOS header, 24 bytes of PE signature and file header, and 40 bytes of optional
  // header end at 0x80, where the body starts.
  Bytes image(0x40 + 24 + 40 + bodySize, 0);
  image[0] = 'M';
  image[1] = 'Z';
  image[0x3C] = 0x40;
  image[0x40] = 'P';
  image[0x41] = 'E';
  image[0x44] = 0x4C;  // IA32
  image[0x45] = 0x01;
  image[0x58] = 0x0B;  // PE32
  image[0x59] = 0x01;
  // The optional header starts at 0x58 and SectionAlignment is 32 bytes into it, stored little
  // endian.
  for (unsigned i = 0; i < 4; ++i) image[0x78 + i] = static_cast<uint8_t>(sectionAlignment >> (8 * i));
  // Neighbouring bytes differ, so an image stored a few bytes out of place fails the comparison.
  for (size_t i = 0x80; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  return image;
}

struct Section {
  size_t offset;  // in the file
  uint8_t type;
  uint32_t size;
};

// Walks the sections that follow the 24-byte file header. A section's size counts its own 4-byte
// header, and the next one starts on a multiple of 4: a 22-byte section at 24 ends at 46, so the
// next is at 48.
std::vector<Section> Sections(const Bytes &file) {
  std::vector<Section> sections;
  size_t at = 24;
  while (at + 4 <= file.size()) {
    const uint32_t size = Le(file, at, 3);
    sections.push_back({at, file[at + 3], size});
    // A size of 0 would leave the position where it is and loop forever. The bad entry stays in
    // the list, so the caller's checks still see it.
    if (size < 4) break;
    at = (at + size + 3) & ~size_t{3};
  }
  return sections;
}

TEST(FirmwareFiles, DependencyExpressionsAreEncodedForPei) {
  // With nothing to require, the expression is just TRUE (0x06) and END (0x08).
  EXPECT_EQ(fvtool::PeiDepexRequiringPpis({}), (Bytes{0x06, 0x08}));
  Bytes one = {0x02};
  one.insert(one.end(), PCD_PPI.bytes.begin(), PCD_PPI.bytes.end());
  one.push_back(0x08);
  EXPECT_EQ(fvtool::PeiDepexRequiringPpis({PCD_PPI}), one);
  const Bytes two = fvtool::PeiDepexRequiringPpis({PCD_PPI, HOOKS_PPI});
  // The expression is postfix: PUSH and a GUID take 17 bytes, twice, then AND at 34 and END at 35,
  // 36 bytes in all.
  ASSERT_EQ(two.size(), 1 + 16 + 1 + 16 + 1 + 1u);
  EXPECT_EQ(two[17], 0x02);
  EXPECT_EQ(two[34], 0x03) << "AND after the second PUSH";
  EXPECT_EQ(two[35], 0x08);
  // GUIDs are stored with their first three fields little endian.
  EXPECT_EQ(Bytes(HOOKS_PPI.bytes.begin(), HOOKS_PPI.bytes.begin() + 4), (Bytes{0x42, 0x92, 0xa1, 0xe7}));
  EXPECT_EQ(fvtool::FormatGuid(HOOKS_PPI), "e7a19242-a532-210f-7d3a-42bc17189421");
  // In turn: empty, one digit short, the right length of 36 but with the first hyphen missing, and
  // a last character that is not hex.
  for (const char *bad : {"", "e7a19242-a532-210f-7d3a-42bc1718942", "e7a19242a532-210f-7d3a-42bc171894211",
                          "e7a19242-a532-210f-7d3a-42bc1718942g"})
    EXPECT_FALSE(fvtool::ParseGuid(bad)) << bad;
}

TEST(FirmwareFiles, PeimFileHoldsItsSectionsWithValidChecksumsAndTheImageAligned) {
  struct Case {
    uint32_t imageAlignment;
    uint8_t alignmentCode;  // the file data alignment promised: 1 = 16, 2 = 128, 5 = 4K
    size_t ppis;
  } cases[] = {{32, 2, 1}, {32, 2, 0}, {32, 2, 2}, {4, 1, 1}, {16, 1, 0}, {4096, 5, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE("alignment " + std::to_string(c.imageAlignment) + ", " + std::to_string(c.ppis) + " PPIs");
    fvtool::PeimFile peim;
    peim.name = MEMHOOKS;
    peim.image = TinyPe32(c.imageAlignment);
    std::vector<fvtool::FfsGuid> ppis = {PCD_PPI, HOOKS_PPI};
    // The number of PPIs changes the length of the dependency section and so where the image would
    // fall. With one PPI its bytes would start 28 into the file data, which suits an alignment of
    // 4 but needs a pad for 32.
    ppis.resize(c.ppis);
    peim.depex = fvtool::PeiDepexRequiringPpis(ppis);
    peim.uiName = "memhooks";
    std::string error;
    const auto file = fvtool::BuildPeimFile(peim, error);
    ASSERT_TRUE(file) << error;

    EXPECT_EQ(Bytes(file->begin(), file->begin() + 16), Bytes(MEMHOOKS.bytes.begin(), MEMHOOKS.bytes.end()));
    EXPECT_EQ((*file)[18], fvtool::FILETYPE_PEIM);
    // The shift binds tighter than the OR, so code 2 gives 0x10 | 0x40 = 0x50.
    EXPECT_EQ((*file)[19], c.alignmentCode << 3 | 0x40) << "alignment code, data checksum on";
    EXPECT_EQ(Le(*file, 20, 3), file->size());
    EXPECT_EQ((*file)[23], 0xF8) << "header and data valid, erase polarity 1";
    Bytes header(file->begin(), file->begin() + 24);
    // The header checksum is defined with the data checksum (byte 17) and the state (byte 23)
    // taken as zero, so both are cleared in a copy before summing.
    header[17] = header[23] = 0;
    EXPECT_EQ(Sum8(header, 0, 24), 0) << "header checksum";
    EXPECT_EQ(static_cast<uint8_t>(Sum8(*file, 24, file->size()) + (*file)[17]), 0) << "data checksum";

    const auto sections = Sections(*file);
    std::vector<uint8_t> types;
    for (const auto &s : sections) types.push_back(s.type);
    const Section *image = nullptr;
    for (const auto &s : sections)
      if (s.type == fvtool::SECTION_PE32) image = &s;
    ASSERT_TRUE(image);
    EXPECT_EQ(types.front(), fvtool::SECTION_PEI_DEPEX);
    EXPECT_EQ(types.back(), fvtool::SECTION_USER_INTERFACE);
    EXPECT_LE(types.size(), 4u) << "depex, at most one raw pad, image, name";
    EXPECT_EQ(sections.back().offset + sections.back().size, file->size()) << "the file ends with its last section";
    EXPECT_EQ((image->offset + 4 - 24) % c.imageAlignment, 0u) << "image on its alignment within the file data";
    EXPECT_EQ(Bytes(file->begin() + image->offset + 4, file->begin() + image->offset + image->size), peim.image);
    const Section &ui = sections.back();
    EXPECT_EQ(Bytes(file->begin() + ui.offset + 4, file->end()),
              (Bytes{'m', 0, 'e', 0, 'm', 0, 'h', 0, 'o', 0, 'o', 0, 'k', 0, 's', 0, 0, 0}));
    const Section &depex = sections.front();
    EXPECT_EQ(Bytes(file->begin() + depex.offset + 4, file->begin() + depex.offset + depex.size), peim.depex);
  }
}

TEST(FirmwareFiles, WhatIsNotAPe32ImageOrCannotBeAlignedIsRefused) {
  Bytes truncated = TinyPe32(32);
  // The cut at 0x50 keeps both signatures but ends inside the file header, before the section
  // alignment can be read.
  truncated.resize(0x50);
  struct Case {
    const char *what;
    Bytes image;
  } cases[] = {
      {"no MZ", Bytes(200, 0)},
      {"alignment above 64K", TinyPe32(0x20000)},
      {"alignment not a power of two", TinyPe32(48)},
      {"truncated", truncated},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fvtool::PeimFile peim;
    peim.name = MEMHOOKS;
    peim.image = c.image;
    std::string error;
    EXPECT_FALSE(fvtool::BuildPeimFile(peim, error));
    EXPECT_FALSE(error.empty());
  }
  fvtool::PeimFile huge;
  // The body alone is 16 MiB, one byte more than the 24-bit size field can express.
  huge.image = TinyPe32(32, 0x1000000);
  std::string error;
  EXPECT_FALSE(fvtool::BuildPeimFile(huge, error)) << "a file over 16 MiB needs the large-file header";
}

TEST(FirmwareVolumes, VolumeHeaderBlockMapAndFilesAreWhereAReaderLooks) {
  for (bool polarity : {true, false}) {
    SCOPED_TRACE(polarity ? "erase polarity 1" : "erase polarity 0");
    fvtool::PeimFile peim;
    peim.name = MEMHOOKS;
    // The image is 5128 bytes, more than one 0x1000 block, so the size and block map checks cover
    // a volume of several blocks.
    peim.image = TinyPe32(32, 5000);
    peim.depex = fvtool::PeiDepexRequiringPpis({PCD_PPI});
    peim.uiName = "memhooks";
    // The file's state bits are stored relative to the erased value, so file and volume must be
    // built with the same polarity.
    peim.erasePolarity = polarity;
    std::string error;
    const auto file = fvtool::BuildPeimFile(peim, error);
    ASSERT_TRUE(file) << error;
    const auto fv = fvtool::BuildFirmwareVolume({*file}, 0x1000, polarity, error);
    ASSERT_TRUE(fv) << error;
    const uint8_t erased = polarity ? 0xFF : 0x00;

    EXPECT_EQ(Sum8(*fv, 0, 16), 0) << "zero vector";
    EXPECT_EQ(Bytes(fv->begin() + 16, fv->begin() + 32),
              Bytes(fvtool::FFS2_FILE_SYSTEM_GUID.bytes.begin(), fvtool::FFS2_FILE_SYSTEM_GUID.bytes.end()));
    EXPECT_EQ(Le(*fv, 32, 4), fv->size());
    EXPECT_EQ(Le(*fv, 36, 4), 0u);
    EXPECT_EQ(fv->size() % 0x1000, 0u);
    EXPECT_EQ(Le(*fv, 40, 4), 0x4856465Fu) << "_FVH";
    const uint32_t attributes = Le(*fv, 44, 4);
    EXPECT_EQ((attributes & 0x800) != 0, polarity);
    // The field holds a power of two: 7 means 128 bytes. A file's alignment only holds in memory
    // if the volume itself is aligned at least as strictly.
    EXPECT_EQ(attributes >> 16 & 0x1F, 7u) << "volume aligned for the file's 128-byte data alignment";
    // 56 fixed bytes plus two 8-byte block map entries, the second being the terminator.
    EXPECT_EQ(Le(*fv, 48, 2), 72u);
    uint16_t sum = 0;
    for (size_t i = 0; i < 72; i += 2) sum = static_cast<uint16_t>(sum + Le(*fv, i, 2));
    EXPECT_EQ(sum, 0) << "header checksum";
    EXPECT_EQ(Le(*fv, 52, 2), 0u) << "no extended header";
    EXPECT_EQ((*fv)[55], 2) << "revision";
    EXPECT_EQ(Le(*fv, 56, 4) * Le(*fv, 60, 4), fv->size()) << "block map covers the volume";
    EXPECT_EQ(Le(*fv, 64, 4) | Le(*fv, 68, 4), 0u) << "block map terminator";

    // A pad file first, so that the PEIM's data lands on 128 bytes; then the PEIM
    // unchanged; then erased flash to the end.
    ASSERT_EQ((*fv)[72 + 18], fvtool::FILETYPE_PAD);
    const size_t padSize = Le(*fv, 72 + 20, 3);
    const size_t peimAt = 72 + padSize;
    EXPECT_EQ(peimAt % 8, 0u);
    // It is the data after the 24-byte header that must be aligned, not the file. The first place
    // that leaves room for a pad header is 104, since 104 + 24 = 128, which makes a pad file of 32
    // bytes.
    EXPECT_EQ((peimAt + 24) % 128, 0u);
    Bytes padHeader(fv->begin() + 72, fv->begin() + 72 + 24);
    EXPECT_EQ(padHeader[17], 0xAA) << "no data checksum: the fixed value";
    EXPECT_EQ(padHeader[23], polarity ? 0xF8 : 0x07);
    padHeader[17] = padHeader[23] = 0;
    EXPECT_EQ(Sum8(padHeader, 0, 24), 0);
    // ASSERT stops at the first wrong byte instead of reporting thousands of them.
    for (size_t i = 72 + 24; i < peimAt; ++i) ASSERT_EQ((*fv)[i], erased) << "pad data is erased flash";
    EXPECT_EQ(Bytes(fv->begin() + peimAt, fv->begin() + peimAt + file->size()), *file);
    for (size_t i = peimAt + file->size(); i < fv->size(); ++i) ASSERT_EQ((*fv)[i], erased) << "free space at " << i;
  }
}

// A file that ends a few bytes short of a block boundary leaves free space no file
// header fits in; a volume parser would read it as a truncated file.
TEST(FirmwareVolumes, FreeSpaceIsNoneOrRoomForAFileHeader) {
  // Volume header, file header and section header take 72 + 24 + 4 = 100 bytes, so 3996 raw bytes
  // fill one block exactly. From 3973 to 3995 one block would leave 1 to 23 bytes, too few for a
  // header, and the volume has to grow.
  for (size_t rawBytes = 3900; rawBytes < 4000; ++rawBytes) {
    std::string error;
    const auto file =
        fvtool::BuildFfsFile(MEMHOOKS, 0x01, 0, fvtool::BuildSection(0x19, Bytes(rawBytes, 0x5A)), true, error);
    ASSERT_TRUE(file) << error;
    const auto fv = fvtool::BuildFirmwareVolume({*file}, 0x1000, true, error);
    ASSERT_TRUE(fv) << error;
    const size_t free = fv->size() - (fvtool::FV_HEADER_SIZE + file->size());
    EXPECT_TRUE(free == 0 || free >= fvtool::FFS_FILE_HEADER_SIZE) << rawBytes << " raw bytes leave " << free;
  }
}

TEST(FirmwareVolumes, ADamagedFileIsRefusedRatherThanStored) {
  fvtool::PeimFile peim;
  peim.name = MEMHOOKS;
  peim.image = TinyPe32(32);
  std::string error;
  const Bytes good = *fvtool::BuildPeimFile(peim, error);
  struct Case {
    const char *what;
    size_t at;  // byte changed; past the end: the file is cut short
  } cases[] = {{"header checksum", 16}, {"data checksum", 17}, {"a data byte", 40},
               {"the name", 3},         {"size field", 20},    {"cut short", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = good;
    // Offset 0 marks the case that is cut short, so it cannot also name a byte to change.
    // Elsewhere flipping one bit always alters the byte, whatever it held.
    if (c.at == 0)
      file.resize(file.size() - 4);
    else
      file[c.at] ^= 0x01;
    EXPECT_FALSE(fvtool::BuildFirmwareVolume({file}, 0x1000, true, error));
  }
  // The untouched file is accepted, which ties the refusals above to the damage. The same file
  // then fails on block size alone.
  EXPECT_TRUE(fvtool::BuildFirmwareVolume({good}, 0x1000, true, error)) << error;
  EXPECT_FALSE(fvtool::BuildFirmwareVolume({good}, 3000, true, error)) << "block size not a power of two";
}

}  // namespace
