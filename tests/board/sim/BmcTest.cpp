// SPDX-License-Identifier: BSD-2-Clause-Patent
// The BMC behind its KCS interface, driven by the IPMI transport PPI: a request and
// its response, the SEL, and the three ways a BMC lets firmware down, each ending in
// bounded time.
#include "Arch.h"
#include "BoardFixture.h"
#include "Ipmi.h"
#include "ppis/IpmiKcsTransport.h"

namespace {

using sim::AccessKind;

class BmcTest : public BoardTest {
 protected:
  void SetUp() override { board(); }
  EFI_STATUS AddSel(const std::vector<uint8_t> &record, std::vector<uint8_t> &response, uint8_t room = 10) {
    response.assign(15, 0xEE);
    uint8_t size = room;
    const EFI_STATUS status =
        ppis::KCS_IPMI_TRANSPORT.IpmiSubmitCommand(&ppis::KCS_IPMI_TRANSPORT, 0x0A, 0, 0x44, record.data(),
                                                   static_cast<uint32_t>(record.size()), response.data(), &size);
    response.resize(size);
    return status;
  }
  const std::vector<uint8_t> record = {0, 0, 2, 0, 0, 0, 0, 1, 0, 4, 0x0C, 0x08, 0x6F, 0xA1, 0x00, 0x00};
};

TEST_F(BmcTest, AddSelEntryIsStoredWithTheBmcsRecordIdAndTime) {
  board().machine().clock().Advance(90'000'000'000ull);  // 90 s after power-on
  std::vector<uint8_t> response;
  ASSERT_EQ(AddSel(record, response), EFI_SUCCESS);
  EXPECT_EQ(response, (std::vector<uint8_t>{0x00, 0x01, 0x00})) << "completion code, then record ID 1";
  ASSERT_EQ(AddSel(record, response), EFI_SUCCESS);
  EXPECT_EQ(response, (std::vector<uint8_t>{0x00, 0x02, 0x00}));

  const auto &sel = board().bmc().StoredSelRecords();
  ASSERT_EQ(sel.size(), 2u);
  const uint32_t stamp =
      sel[0].bytes[3] | sel[0].bytes[4] << 8 | sel[0].bytes[5] << 16 | uint32_t{sel[0].bytes[6]} << 24;
  EXPECT_EQ(stamp, sim::Bmc::CLOCK_AT_POWER_ON + 90);
  for (unsigned i = 7; i < 16; ++i) EXPECT_EQ(sel[0].bytes[i], record[i]) << "byte " << i;
  // The request crossed the interface as NetFn/LUN, command, data.
  EXPECT_EQ(board().bmc().Requests()[0][0], 0x28);
  EXPECT_EQ(board().bmc().Requests()[0][1], 0x44);
  EXPECT_EQ(board().bmc().Status() & (0x02 | 0x01 | 0xC0), 0) << "the interface is idle again";
}

// The BMC's clock keeps running while the host restarts: the record of the boot
// after a warm reset is 3 s later on its clock, after a power cycle 8 s, though each
// boot starts a few milliseconds after the last one ended on the board's clock.
TEST_F(BmcTest, RecordsOfSuccessiveBootsCarryTheTimeTheHostTookToRestart) {
  std::vector<uint32_t> stamps;
  for (sim::BootEnd reset : {sim::BootEnd::WarmReset, sim::BootEnd::ColdReset, sim::BootEnd::None}) {
    std::vector<uint8_t> response;
    ASSERT_EQ(AddSel(record, response), EFI_SUCCESS);
    const auto &r = board().bmc().StoredSelRecords().back().bytes;
    stamps.push_back(r[3] | r[4] << 8 | r[5] << 16 | uint32_t{r[6]} << 24);
    if (reset != sim::BootEnd::None) board().Reset(reset);
  }
  EXPECT_EQ(stamps, (std::vector<uint32_t>{0x676A3C00, 0x676A3C00 + 3, 0x676A3C00 + 3 + 8}));
}

TEST_F(BmcTest, ARecordOfTheWrongLengthOrAnUnknownCommandIsRefusedByTheBmc) {
  std::vector<uint8_t> response;
  ASSERT_EQ(AddSel({1, 2, 3}, response), EFI_SUCCESS);
  EXPECT_EQ(response, (std::vector<uint8_t>{0xC7}));
  uint8_t size = 10;
  uint8_t out[10];
  ASSERT_EQ(
      ppis::KCS_IPMI_TRANSPORT.IpmiSubmitCommand(&ppis::KCS_IPMI_TRANSPORT, 0x06, 0, 0x99, nullptr, 0, out, &size),
      EFI_SUCCESS);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(out[0], 0xC1);
  EXPECT_TRUE(board().bmc().StoredSelRecords().empty());
}

TEST_F(BmcTest, AResponseLongerThanTheRoomGivenIsCutAndSaidSo) {
  std::vector<uint8_t> response;
  EXPECT_EQ(AddSel(record, response, 2), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(response, (std::vector<uint8_t>{0x00, 0x01}));
}

// A completion code of 0 in the fault plan is the answer of a BMC that did store the
// record: a scenario that writes "completion_code": 0 keeps its SEL.
TEST_F(BmcTest, APlannedSuccessCodeStoresTheRecord) {
  sim::BoardConfig config;
  config.bmcFaults.selCompletionCode = 0x00;
  sim::Board board(config);
  sim::ScopedMachine scoped(board.machine());
  std::vector<uint8_t> response(15);
  uint8_t size = 10;
  ASSERT_EQ(ppis::KCS_IPMI_TRANSPORT.IpmiSubmitCommand(&ppis::KCS_IPMI_TRANSPORT, 0x0A, 0, 0x44, record.data(), 16,
                                                       response.data(), &size),
            EFI_SUCCESS);
  EXPECT_EQ(response[0], 0x00);
  EXPECT_EQ(board.bmc().StoredSelRecords().size(), 1u);
}

TEST_F(BmcTest, FailuresOfTheBmcEndInBoundedTime) {
  struct Case {
    const char *name;
    void (*fault)(sim::BmcFaults &);
    EFI_STATUS status;
    uint8_t completion;  // for a delivered answer
  };
  const Case cases[] = {
      {"no BMC", [](sim::BmcFaults &f) { f.absent = true; }, EFI_NOT_FOUND, 0},
      {"never idle", [](sim::BmcFaults &f) { f.neverIdle = true; }, EFI_TIMEOUT, 0},
      {"error completion code", [](sim::BmcFaults &f) { f.selCompletionCode = 0xC0; }, EFI_SUCCESS, 0xC0},
  };
  for (const auto &c : cases) {
    sim::BoardConfig config;
    c.fault(config.bmcFaults);
    sim::Board board(config);
    sim::ScopedMachine scoped(board.machine());
    const uint64_t start = board.machine().clock().NowNs();
    std::vector<uint8_t> response(15);
    uint8_t size = 10;
    const EFI_STATUS status = ppis::KCS_IPMI_TRANSPORT.IpmiSubmitCommand(&ppis::KCS_IPMI_TRANSPORT, 0x0A, 0, 0x44,
                                                                         record.data(), 16, response.data(), &size);
    EXPECT_EQ(status, c.status) << c.name;
    if (status == EFI_SUCCESS) {
      EXPECT_EQ(response[0], c.completion) << c.name;
    }
    EXPECT_TRUE(board.bmc().StoredSelRecords().empty()) << c.name;
    // A hung interface costs the wait's bound, twice at most (the step and the abort).
    EXPECT_LE(board.machine().clock().NowNs() - start, 2 * ppis::KCS_WAIT_READS * 1000ull + 1'000'000) << c.name;
  }
}

// Boards built one after another (a fuzz harness builds one per input) pass their
// devices' and processors' storage on: what the last board's BMC and ACPI ports were
// sent, and its processors' MSRs, are never the next one's.
TEST(BoardAfterBoardTest, ANewBoardsDevicesHoldNothingTheLastOneWasSent) {
  const std::vector<uint8_t> record = {0, 0, 2, 0, 0, 0, 0, 1, 0, 4, 0x0C, 0x08, 0x6F, 0xA1, 0x00, 0x00};
  for (int built = 0; built < 2; ++built) {
    sim::Board board;
    sim::ScopedMachine current(board.machine());
    EXPECT_TRUE(board.bmc().Requests().empty()) << built;
    EXPECT_TRUE(board.bmc().StoredSelRecords().empty()) << built;
    EXPECT_TRUE(board.acpiPm().Writes().empty()) << built;
    ASSERT_EQ(board.machine().Processors().size(), 4u) << built;
    EXPECT_EQ(board.machine().Processors()[0].msrs.count(0x1234), 0u) << built;
    board.machine().Processors()[0].msrs[0x1234] = 7;
    uint8_t response[10];
    uint8_t size = sizeof(response);
    ASSERT_EQ(ppis::KCS_IPMI_TRANSPORT.IpmiSubmitCommand(&ppis::KCS_IPMI_TRANSPORT, 0x0A, 0, 0x44, record.data(),
                                                         static_cast<uint32_t>(record.size()), response, &size),
              EFI_SUCCESS);
    ASSERT_EQ(size, 3);
    EXPECT_EQ(response[1], 1) << "each board's BMC numbers its records from 1";
    Arch::IoWrite8(sim::AcpiPmIo::BASE, 0);
    EXPECT_EQ(board.bmc().Requests().size(), 1u);
    EXPECT_EQ(board.acpiPm().Writes().size(), 1u);
  }
}

}  // namespace
