// SPDX-License-Identifier: BSD-2-Clause-Patent
// The FlashProtectConfig record: the platform data table as the processor is given
// it, its digest, the publication as a PPI and the flash size from the descriptor.
#include "FlashProtectFixture.h"

namespace {

class FlashProtectConfigTest : public FlashProtectTest {
 protected:
  void SetUp() override { StartFirmware(); }

  // A record in pool, as the hook places it: pool reads 0x5A until written.
  FlashProtectConfig *NewRecord() {
    const EFI_PEI_SERVICES **ps = GetPeiServices();
    void *p = nullptr;
    EXPECT_EQ((*ps)->AllocatePool(ps, sizeof(FlashProtectConfig), &p), EFI_SUCCESS);
    return static_cast<FlashProtectConfig *>(p);
  }
  static std::vector<uint8_t> TableOf(const FlashProtectConfig *c) {
    const auto *b = reinterpret_cast<const uint8_t *>(c) + 0x30;
    return {b, b + 0xD8};
  }
  static Digest DigestOf(const FlashProtectConfig *c) {
    Digest d;
    std::memcpy(d.data(), c->Digest, 32);
    return d;
  }
  static Digest DefaultDigest() {
    Digest d;
    std::memcpy(d.data(), FLASH_PROTECT_DEFAULT_DIGEST, 32);
    return d;
  }
};

TEST_F(FlashProtectConfigTest, TheTableHashedIsTheBoardsSixRangesAndTheDigestIsItsSha256) {
  for (uint8_t subOption : {0, 1, 0x80}) {
    SCOPED_TRACE(int{subOption});
    FlashProtectConfig *c = NewRecord();
    BuildFlashProtectConfig(c, subOption);
    const std::vector<uint8_t> expected = ExpectedPlatformTable(subOption);
    EXPECT_EQ(TableOf(c), expected);
    const Digest digest = Sha256Of(expected.data(), expected.size());
    // The first record published keeps receiving the digest; check the first one only.
    if (subOption == 0) {
      EXPECT_EQ(DigestOf(c), digest);
    }
    // Everything past range 5 is outside the hash and cleared.
    const auto *room = reinterpret_cast<const uint8_t *>(c) + 0x30;
    EXPECT_TRUE(IsZeroMem(room + 0xD8, 0x2A8 - 0xD8));
  }
}

TEST_F(FlashProtectConfigTest, TheSubOptionChangesTheFlagsAndSoTheDigest) {
  const std::vector<uint8_t> off = ExpectedPlatformTable(0), on = ExpectedPlatformTable(1);
  EXPECT_NE(Sha256Of(off.data(), off.size()), Sha256Of(on.data(), on.size()));
  FlashProtectConfig *c = NewRecord();
  BuildFlashProtectConfig(c, 1);
  EXPECT_EQ(c->PlatformData.AttributeFlags, 0x30u);
  EXPECT_EQ(DigestOf(c), Sha256Of(on.data(), on.size()));
}

TEST_F(FlashProtectConfigTest, HeaderExtensionRegionSizeAndTheUnsetFieldAreWhatLaterPhasesRead) {
  FlashProtectConfig *c = NewRecord();
  BuildFlashProtectConfig(c, 0);
  const auto *b = reinterpret_cast<const uint8_t *>(c);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 0x30), ExpectedHeader());
  EXPECT_EQ(b[0x2F8], 17);
  const uint8_t extension[24] = {1, 0, 0x1D, 0, 0x3F, 0, 0, 0};
  EXPECT_EQ(std::memcmp(b + 0x2FC, extension, 24), 0);
  EXPECT_TRUE(IsZeroMem(b + 0x318, 8)) << "the field nobody sets is cleared, not left as pool held it";
  uint32_t flashSize;
  std::memcpy(&flashSize, b + 0x320, 4);
  EXPECT_EQ(flashSize, 32u << 20) << "the board's one 32 MiB part";
  EXPECT_EQ(b[0x2F9], pei::POOL_FILL) << "the pads are not written";
}

TEST_F(FlashProtectConfigTest, APpiListenerSeesTheFinishedTableWithTheDefaultDigest) {
  static Digest seen;
  static uint32_t seenSize;
  static const EFI_PEI_NOTIFY_DESCRIPTOR listener = {
      EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &FLASH_PROTECT_CONFIG_PPI_GUID,
      [](const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *, void *ppi) -> EFI_STATUS {
        const auto *c = static_cast<const FlashProtectConfig *>(ppi);
        std::memcpy(seen.data(), c->Digest, 32);
        seenSize = c->PlatformData.Size;
        return EFI_SUCCESS;
      }};
  const EFI_PEI_SERVICES **ps = GetPeiServices();
  ASSERT_EQ((*ps)->NotifyPpi(ps, &listener), EFI_SUCCESS);
  FlashProtectConfig *c = NewRecord();
  BuildFlashProtectConfig(c, 0);
  EXPECT_EQ(seenSize, 0xD8u);
  EXPECT_EQ(seen, DefaultDigest());
  EXPECT_NE(DigestOf(c), DefaultDigest());
  EXPECT_EQ(Published(), c);
}

// Each foundation service the build uses fails in turn: the record is still
// complete, and its digest is the build's default.
struct ServiceFailure {
  const char *what;
  pei::Service service;
  uint32_t skip;  // calls of that service within the build that succeed first
  bool published;
};

void PrintTo(const ServiceFailure &f, std::ostream *os) { *os << f.what; }

class FlashProtectConfigFailureTest : public FlashProtectConfigTest,
                                      public ::testing::WithParamInterface<ServiceFailure> {};

TEST_P(FlashProtectConfigFailureTest, TheRecordIsCompleteAndKeepsTheDefaultDigest) {
  const ServiceFailure &k = GetParam();
  FlashProtectConfig *c = NewRecord();
  pei::PeiFailService(&pei(), k.service, EFI_OUT_OF_RESOURCES, k.skip, 1);
  BuildFlashProtectConfig(c, 0);
  EXPECT_EQ(DigestOf(c), DefaultDigest());
  EXPECT_EQ(TableOf(c), ExpectedPlatformTable(0));
  EXPECT_EQ(c->FlashSize, 32u << 20);
  EXPECT_EQ(Published() == c, k.published);
}

INSTANTIATE_TEST_SUITE_P(EachService, FlashProtectConfigFailureTest,
                         ::testing::Values(ServiceFailure{"HashContext", pei::Service::AllocatePool, 0, true},
                                           ServiceFailure{"Descriptor", pei::Service::AllocatePool, 1, false},
                                           ServiceFailure{"InstallPpi", pei::Service::InstallPpi, 0, false},
                                           ServiceFailure{"LocatePpi", pei::Service::LocatePpi, 0, true}),
                         [](const auto &info) { return std::string(info.param.what); });

TEST_F(FlashProtectConfigTest, ASecondBuildHashesTheFirstRecordItFindsAndKeepsItsOwnDefault) {
  FlashProtectConfig *first = NewRecord();
  BuildFlashProtectConfig(first, 0);
  FlashProtectConfig *second = NewRecord();
  BuildFlashProtectConfig(second, 1);
  const std::vector<uint8_t> t0 = ExpectedPlatformTable(0);
  EXPECT_EQ(DigestOf(first), Sha256Of(t0.data(), t0.size()));
  EXPECT_EQ(DigestOf(second), DefaultDigest());
  EXPECT_EQ(Published(), first);
}

// A record that another module installed under the GUID first, claiming a table
// larger than a record's room: only that room is hashed (ASan guards the edge).
TEST_F(FlashProtectConfigTest, AForeignRecordWithAnOversizedTableIsHashedOnlyUpToTheRoom) {
  auto *foreign = static_cast<uint8_t *>(static_cast<void *>(NewRecord()));
  std::memset(foreign, 0x33, sizeof(FlashProtectConfig));
  const uint32_t oversized = 0x10000;
  std::memcpy(foreign + 0x30, &oversized, 4);
  const EFI_PEI_PPI_DESCRIPTOR d = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                    &FLASH_PROTECT_CONFIG_PPI_GUID, foreign};
  const EFI_PEI_SERVICES **ps = GetPeiServices();
  ASSERT_EQ((*ps)->InstallPpi(ps, &d), EFI_SUCCESS);

  FlashProtectConfig *own = NewRecord();
  BuildFlashProtectConfig(own, 0);
  EXPECT_EQ(DigestOf(own), DefaultDigest());
  Digest stored;
  std::memcpy(stored.data(), foreign + 0x2D8, 32);
  EXPECT_EQ(stored, Sha256Of(foreign + 0x30, 0x2A8));
}

}  // namespace
