// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board data module stand-in: what its GetData hands a caller.
#include "BoardFixture.h"
#include "BoardData.h"
#include "services/PeiServicesAccess.h"

namespace {

// The board data PPI's own GUID, which names no data set.
constexpr EFI_GUID BOARD_DATA_PPI_NAME = Guid("c1176733-159f-42d5-bcb9-320660b17310");

// Ppi() looks the module up afresh at each call, so it is called after StartFirmware and returns
// null when the module is not installed.
class BoardDataPpiTest : public BoardTest {
 protected:
  const BOARD_DATA_PPI *Ppi() { return static_cast<const BOARD_DATA_PPI *>(LocatePpiOrNull(BOARD_DATA_PPI_NAME)); }
};

TEST_F(BoardDataPpiTest, HandsOutWhereTheTablesLieAndHowLongTheyAre) {
  // The lengths differ, and 300 does not fit in one byte, so swapped or truncated lengths would
  // show.
  firmwareSetup.boardData.tableA.assign(23, 0xA1);
  firmwareSetup.boardData.tableB.assign(300, 0xB1);
  StartFirmware();
  const BOARD_DATA_PPI *ppi = Ppi();
  ASSERT_NE(ppi, nullptr);
  BOARD_DATA_DESCRIPTOR d{};
  uint32_t size = sizeof d;
  ASSERT_EQ(ppi->GetData(ppi, &BOARD_CONFIG_TABLES_GUID, &d, &size), EFI_SUCCESS);
  EXPECT_EQ(size, 24u);
  // Addresses are compared, not contents: the caller gets pointers to the tables, not copies.
  EXPECT_EQ(d.TableA, session().setup().boardData.tableA.data());
  EXPECT_EQ(d.LengthA, 23u);
  EXPECT_EQ(d.TableB, session().setup().boardData.tableB.data());
  EXPECT_EQ(d.LengthB, 300u);
}

TEST_F(BoardDataPpiTest, RefusesOtherDataAndShortBuffers) {
  StartFirmware();
  const BOARD_DATA_PPI *ppi = Ppi();
  ASSERT_NE(ppi, nullptr);
  BOARD_DATA_DESCRIPTOR d{};
  uint32_t size = sizeof d;
  EXPECT_EQ(ppi->GetData(ppi, &BOARD_DATA_PPI_NAME, &d, &size), EFI_NOT_FOUND);
  // Four bytes short of the 24 that the descriptor takes.
  size = 20;
  EXPECT_EQ(ppi->GetData(ppi, &BOARD_CONFIG_TABLES_GUID, &d, &size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 24u) << "the caller learns the size it needs";
}

TEST_F(BoardDataPpiTest, FaultPlanRemovesTheModuleOrFailsEveryCall) {
  firmwareSetup.boardData.absent = true;
  StartFirmware();
  EXPECT_EQ(Ppi(), nullptr);

  // The fixture's own firmware has already started without the module, so the failing plan needs a
  // second board and session. Ppi() takes no session, yet after this start it finds the new one's
  // module.
  sim::Board other;
  sim::FirmwareSetup failing;
  failing.boardData.callStatus = EFI_DEVICE_ERROR;
  sim::FirmwareSession firmware(other, failing);
  firmware.StartFirmware();
  const BOARD_DATA_PPI *ppi = Ppi();
  ASSERT_NE(ppi, nullptr);
  BOARD_DATA_DESCRIPTOR d{};
  uint32_t size = sizeof d;
  EXPECT_EQ(ppi->GetData(ppi, &BOARD_CONFIG_TABLES_GUID, &d, &size), EFI_DEVICE_ERROR);
}

}  // namespace
