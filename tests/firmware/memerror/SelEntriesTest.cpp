// SPDX-License-Identifier: BSD-2-Clause-Patent
// SEL entries of the memory error path, as the BMC stored them after they crossed the
// KCS interface: the record bytes, the location code, the fixed channel-disable
// record, and a transport that fails.
#include "Ipmi.h"
#include "firmware/memerror/RecoveryFixture.h"
#include "memerror/SelEntries.h"
#include "ppis/IpmiKcsTransport.h"

namespace {

using Bytes = std::vector<uint8_t>;

class SelEntriesTest : public RecoveryTest {
 protected:
  void SetUp() override { Boot(); }
  const IPMI_TRANSPORT_PPI *transport() { return &ppis::KCS_IPMI_TRANSPORT; }
};

TEST_F(SelEntriesTest, MemoryErrorRecordsCarryTheErrorKindAndLocation) {
  struct Case {
    uint8_t major, socket, channel, dimm;
    Bytes sent;
  };
  const Case cases[] = {
      {0x31, 0, 0, 0, {0, 0, 2, 0, 0, 0, 0, 1, 0, 4, 0x0C, 0x08, 0x6F, 0xA1, 0x00, 0x00}},
      {0x0A, 1, 7, 1, {0, 0, 2, 0, 0, 0, 0, 1, 0, 4, 0x0C, 0x08, 0x6F, 0xA1, 0xCC, 0xF1}},
      {0x30, 0, 2, 1, {0, 0, 2, 0, 0, 0, 0, 1, 0, 4, 0x0C, 0x08, 0x6F, 0xA0, 0x00, 0x21}},
      {0x31, 1, 6, 0xFF, {0, 0, 2, 0, 0, 0, 0, 1, 0, 4, 0x0C, 0x08, 0x6F, 0xA1, 0x00, 0xE7}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SelLogMemoryError(transport(), c.major, c.socket, c.channel, c.dimm), EFI_SUCCESS);
  const auto stored = SelAsSent();
  ASSERT_EQ(stored.size(), std::size(cases));
  for (size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(stored[i], cases[i].sent) << "record " << i;

  // The BMC numbered them and stamped them with its clock.
  const auto &records = board().bmc().StoredSelRecords();
  EXPECT_EQ(records[0].bytes[0], 1);
  EXPECT_EQ(records[3].bytes[0], 4);
  EXPECT_NE(records[0].bytes[6], 0);
}

TEST_F(SelEntriesTest, LocationCodeCountsChannelsAcrossSockets) {
  struct Case {
    uint8_t socket, channel, dimm, code;
  };
  const Case cases[] = {
      {0, 0, 0, 0x00}, {0, 2, 1, 0x21}, {1, 6, 0xFF, 0xE7}, {1, 7, 1, 0xF1},
      {2, 0, 0, 0x08}, {3, 1, 0, 0x00}, {3, 1, 0xFF, 0x07},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SelLocationCode(c.socket, c.channel, c.dimm), c.code) << int(c.socket) << "/" << int(c.channel);
}

TEST_F(SelEntriesTest, TheChannelDisableRecordIsAlwaysTheSame) {
  EXPECT_EQ(SelLogChannelDisable(transport()), EFI_SUCCESS);
  EXPECT_EQ(SelLogChannelDisable(transport()), EFI_SUCCESS);
  const Bytes expected = {0, 0, 2, 0, 0, 0, 0, 1, 0, 4, 0x0E, 0x00, 0x6F, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(SelAsSent(), (std::vector<Bytes>{expected, expected}));
}

// What the transport is handed for an Add SEL Entry, as the IPMI transport PPI's
// callers agree it: Storage (0x0A), LUN 0, command 0x44, the 16-byte record, and
// 10 bytes of room offered for the answer.
struct SubmitCall {
  uint32_t netFunction, lun, command, requestSize;
  uint8_t roomOnEntry;
};
std::vector<SubmitCall> submitCalls;

EFI_STATUS EFIAPI RecordSubmit(const IPMI_TRANSPORT_PPI *, uint32_t netFunction, uint32_t lun, uint32_t command,
                               const uint8_t *, uint32_t requestSize, uint8_t *responseData,
                               uint8_t *responseDataSize) {
  submitCalls.push_back({netFunction, lun, command, requestSize, *responseDataSize});
  // Answer as a BMC that has room to say more: completion code, record ID.
  const uint8_t answer[] = {0x00, 0x01, 0x00};
  for (uint8_t i = 0; i < sizeof answer && i < *responseDataSize; ++i) responseData[i] = answer[i];
  *responseDataSize = sizeof answer;
  return EFI_SUCCESS;
}

TEST_F(SelEntriesTest, EveryEntryIsOneAddSelEntryWithTenBytesOfRoom) {
  const IPMI_TRANSPORT_PPI recording = {1, 1, RecordSubmit};
  submitCalls.clear();
  EXPECT_EQ(SelLogMemoryError(&recording, 0x0A, 1, 7, 1), EFI_SUCCESS);
  EXPECT_EQ(SelLogChannelDisable(&recording), EFI_SUCCESS);
  ASSERT_EQ(submitCalls.size(), 2u);
  for (const SubmitCall &c : submitCalls) {
    EXPECT_EQ(c.netFunction, 0x0Au);
    EXPECT_EQ(c.lun, 0u);
    EXPECT_EQ(c.command, 0x44u);
    EXPECT_EQ(c.requestSize, 16u);
    EXPECT_EQ(c.roomOnEntry, 10);
  }
}

TEST_F(SelEntriesTest, AFailingTransportIsOneCallAndNothingMore) {
  board().bmc().faults().selCompletionCode = 0xC0;  // node busy
  EXPECT_EQ(SelLogMemoryError(transport(), 0x31, 0, 0, 0), EFI_SUCCESS) << "the transport delivered the answer";
  EXPECT_TRUE(board().bmc().StoredSelRecords().empty());
  EXPECT_EQ(board().bmc().Requests().size(), 1u) << "no retry";
}

}  // namespace
