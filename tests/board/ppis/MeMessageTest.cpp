// SPDX-License-Identifier: BSD-2-Clause-Patent
// The ME message module stand-in: it carries a request for its one host client and
// refuses a call that addresses anything else, as the board's ME module does.
#include "BoardFixture.h"
#include "MePpis.h"
#include "services/PeiServicesAccess.h"

namespace {

constexpr EFI_GUID ME_MESSAGE_PPI_NAME = Guid("2120e294-5394-4dff-8f5b-424b66bfc483");

struct MessageArguments {
  const char *name;
  uint32_t client, a3, a4, a5, a6, a11, a12;
  EFI_STATUS status;
};

void PrintTo(const MessageArguments &c, std::ostream *os) { *os << c.name; }

class MeMessagePpiTest : public BoardTest, public ::testing::WithParamInterface<MessageArguments> {};

// The kind query (group 0xF0, command 0x11) with each argument as given.
TEST_P(MeMessagePpiTest, OnlyTheHostClientsArgumentsAreCarried) {
  const MessageArguments &c = GetParam();
  StartFirmware();
  const auto *ppi = static_cast<const ME_MESSAGE_PPI *>(LocatePpiOrNull(ME_MESSAGE_PPI_NAME));
  ASSERT_NE(ppi, nullptr);
  const uint32_t request = 0x000011F0;
  uint32_t response[2] = {0, 0};
  uint32_t length = sizeof response;
  EXPECT_EQ(ppi->MeSendReceive(ppi, c.client, c.a3, c.a4, c.a5, c.a6, &request, 4, response, &length, c.a11, c.a12),
            c.status);
  EXPECT_EQ(board().me().QueriesAnswered(), c.status == EFI_SUCCESS ? 1u : 0u) << "nothing sent when refused";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, MeMessagePpiTest,
    ::testing::Values(MessageArguments{"HostClient", 0xDEFA001D, 0, 3, 0, 7, 0, 0, EFI_SUCCESS},
                      MessageArguments{"OtherClient", 0xDEFA001C, 0, 3, 0, 7, 0, 0, EFI_INVALID_PARAMETER},
                      MessageArguments{"Argument3", 0xDEFA001D, 1, 3, 0, 7, 0, 0, EFI_INVALID_PARAMETER},
                      MessageArguments{"Argument4", 0xDEFA001D, 0, 2, 0, 7, 0, 0, EFI_INVALID_PARAMETER},
                      MessageArguments{"Argument5", 0xDEFA001D, 0, 3, 1, 7, 0, 0, EFI_INVALID_PARAMETER},
                      MessageArguments{"Argument6", 0xDEFA001D, 0, 3, 0, 8, 0, 0, EFI_INVALID_PARAMETER},
                      MessageArguments{"Argument11", 0xDEFA001D, 0, 3, 0, 7, 1, 0, EFI_INVALID_PARAMETER},
                      MessageArguments{"Argument12", 0xDEFA001D, 0, 3, 0, 7, 0, 1, EFI_INVALID_PARAMETER}),
    [](const auto &info) { return std::string(info.param.name); });

// A PPI pointer that is not the module's own is another instance's call.
using MeMessageThisTest = BoardTest;

TEST_F(MeMessageThisTest, AThisThatIsNotItsOwnIsRefused) {
  StartFirmware();
  const auto *ppi = static_cast<const ME_MESSAGE_PPI *>(LocatePpiOrNull(ME_MESSAGE_PPI_NAME));
  ASSERT_NE(ppi, nullptr);
  const ME_MESSAGE_PPI copy = *ppi;
  const uint32_t request = 0x000011F0;
  uint32_t response[2] = {0, 0};
  uint32_t length = sizeof response;
  EXPECT_EQ(copy.MeSendReceive(&copy, 0xDEFA001D, 0, 3, 0, 7, &request, 4, response, &length, 0, 0),
            EFI_INVALID_PARAMETER);
}

}  // namespace
