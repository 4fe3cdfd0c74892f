// SPDX-License-Identifier: BSD-2-Clause-Patent
// The ME's registers as the module reads them: the records it hands the platform's
// PciAccessTable, the saved copies it falls back on, and the decoded fields.
#include "firmware/me/MeFixture.h"
#include "me/MeStatus.h"
#include "services/PeiServicesAccess.h"

namespace {

// The ME module's location PPI.
constexpr EFI_GUID ME_LOCATION_PPI_NAME = Guid("6c7d2e2c-c2b9-4c87-bfcc-a0bee677c154");

class MeStatusTest : public MeTest {};

bool SameRecord(const PciAccessRecord &a, const PciAccessRecord &b) {
  return a.Address == b.Address && a.Segment == b.Segment && a.Access == b.Access && a.Reserved == b.Reserved;
}

TEST_F(MeStatusTest, ReadersBuildTheRecordOfTheirRegister) {
  Boot();
  UseFakeRegisters();
  MeReadStatus1();
  MeReadSecondStatus1();
  MeReadVendorId();
  ASSERT_EQ(Records().size(), 3u);
  EXPECT_TRUE(SameRecord(Records()[0], {0x000B0040, 0, 0x200, 0}));
  EXPECT_TRUE(SameRecord(Records()[1], {0x000B1040, 0, 0x200, 0}));
  EXPECT_TRUE(SameRecord(Records()[2], {0x000B0000, 0, 0x100, 0}));
}

// A location PPI of another board: segment 1, bus 0x80, device 22.
EFI_STATUS EFIAPI ElsewhereLocation(const ME_LOCATION_PPI *, uint32_t *segment, uint32_t *bus, uint32_t *device,
                                    void *) {
  if (segment) *segment = 1;
  if (bus) *bus = 0x80;
  if (device) *device = 22;
  return EFI_SUCCESS;
}

TEST_F(MeStatusTest, TheLocationPpiMovesTheDevice) {
  Boot();
  UseFakeRegisters();
  static const ME_LOCATION_PPI elsewhere = {{}, ElsewhereLocation};
  static const EFI_PEI_PPI_DESCRIPTOR descriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                                    &ME_LOCATION_PPI_NAME, const_cast<ME_LOCATION_PPI *>(&elsewhere)};
  const EFI_PEI_SERVICES **ps = GetPeiServices();
  ASSERT_EQ((*ps)->InstallPpi(ps, &descriptor), EFI_SUCCESS);
  SetRegister(0x080B0060, 0x8F, 1);
  EXPECT_EQ(MeRegisterAddress(0, 0x60), 0x1'080B0060ull);
  EXPECT_EQ(MeReadStatus3(), 0x8Fu);
  EXPECT_TRUE(SameRecord(Records().back(), {0x080B0060, 1, 0x200, 0}));
  EXPECT_TRUE(MeStatus3FieldIsZero()) << "0x8F: bits 6:4 are 0";
}

TEST_F(MeStatusTest, AnUnreadableStatusRegister3FallsBackOnTheSavedCopy) {
  struct Case {
    const char *name;
    bool hob;
    uint32_t saved;
    EFI_STATUS status;
    uint8_t field;
  };
  const Case cases[] = {
      {"saved 0x20", true, 0x20, EFI_SUCCESS, 2},
      {"saved 0", true, 0, EFI_DEVICE_ERROR, 0xEE},
      {"no HOB", false, 0, EFI_DEVICE_ERROR, 0xEE},
  };
  for (const auto &c : cases) {
    sim::BoardConfig board;
    board.me.present = false;  // hidden: every register reads all ones
    sim::FirmwareSetup setup = sim::DefaultFirmwareSetup();
    if (c.hob) {
      firmwareSetup = setup;
      SavedStatus(0x60, c.saved);
      setup = firmwareSetup;
    }
    sim::Board b(board);
    sim::FirmwareSession firmware(b, setup);
    firmware.StartFirmware();
    uint8_t field = 0xEE;
    EXPECT_EQ(MeGetStatus3Field(&field), c.status) << c.name;
    EXPECT_EQ(field, c.field) << c.name << ": written only on success";
  }
  Boot();
  EXPECT_EQ(MeGetStatus3Field(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(MeStatusTest, OperatingModeFromStatusRegister1) {
  Boot();
  UseFakeRegisters();
  SetRegister(0x000B0000, 0x1BE08086);
  struct Case {
    uint32_t status1, mode;
  };
  const Case cases[] = {{0x0005000F, 0x0F}, {0x00050005, 4}, {0x000F0005, 0}, {0x00010000, 6}, {0x00080000, 6},
                        {0x00020000, 2},    {0x00030000, 3}, {0x00070000, 7}, {0x00060000, 6}, {0x00000000, 0}};
  for (const auto &c : cases) {
    SetRegister(0x000B0040, c.status1);
    uint32_t mode = 0xEE;
    EXPECT_EQ(MeGetOperatingMode(&mode), EFI_SUCCESS);
    EXPECT_EQ(mode, c.mode) << std::hex << c.status1;
  }
  // Vendor ID right, status register 1 unreadable; then vendor ID wrong, and status
  // register 1 is not even read.
  SetRegister(0x000B0040, 0xFFFFFFFF);
  uint32_t mode = 0xEE;
  EXPECT_EQ(MeGetOperatingMode(&mode), EFI_DEVICE_ERROR);
  SetRegister(0x000B0000, 0xFFFFFFFF);
  Records().clear();
  EXPECT_EQ(MeGetOperatingMode(&mode), EFI_DEVICE_ERROR);
  EXPECT_EQ(Records().size(), 1u);
  EXPECT_EQ(mode, 0xEEu);
  // Another vendor's device answers, with a status register 1 that reads well.
  SetRegister(0x000B0000, 0x1BE01022);
  SetRegister(0x000B0040, 0x00050005);
  EXPECT_EQ(MeGetOperatingMode(&mode), EFI_DEVICE_ERROR);
  EXPECT_EQ(mode, 0xEEu);
  EXPECT_EQ(MeGetOperatingMode(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(MeStatusTest, StateTwoIncludesAnUnreadableRegister) {
  Boot();
  UseFakeRegisters();
  for (const auto &[status1, two] : std::vector<std::pair<uint32_t, BOOLEAN>>{
           {0x00000002, TRUE}, {0x00000005, FALSE}, {0xFFFFFFFF, TRUE}, {0x00000012, TRUE}}) {
    SetRegister(0x000B0040, status1);
    EXPECT_EQ(MeStatus1StateIsTwo(), two) << std::hex << status1;
  }
}

}  // namespace
