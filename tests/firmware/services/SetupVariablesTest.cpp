// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup variables read from variable storage: the twelve back to back in the
// cache, what a variable that is not there whole leaves behind, and one variable
// read on its own.
#include "scenario/Scenario.h"
#include "scenario/SetupVariableStore.h"
#include "BoardFixture.h"
#include "services/SetupVariables.h"

namespace {

using pei::Service;
using setup_store::VARIABLES;

// Where the board's variable `index` starts in a cache that holds them back to back.
uint32_t CacheOffset(uint32_t index) {
  uint32_t offset = 0;
  for (uint32_t i = 0; i < index; ++i) offset += VARIABLES[i].Size;
  return offset;
}

class SetupVariablesTest : public BoardTest {
 protected:
  SetupVariablesTest() {
    // Each variable's bytes say which variable and which byte they are.
    firmwareSetup.variables = sim::SetupVariablesAtTableSizes();
    for (size_t v = 0; v < firmwareSetup.variables.size(); ++v) {
      auto &data = firmwareSetup.variables[v].data;
      for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(v * 16 + i % 13 + 1);
    }
  }
  static uint8_t Expected(size_t variable, size_t byte) { return static_cast<uint8_t>(variable * 16 + byte % 13 + 1); }
  uint32_t Calls(Service s) { return pei().ServiceCalls[static_cast<uint32_t>(s)]; }
  std::vector<uint8_t> cache = std::vector<uint8_t>(0x934C, 0xCC);
  bool SectionIsZero(uint32_t index) {
    const uint32_t first = CacheOffset(index);
    for (uint32_t i = 0; i < VARIABLES[index].Size; ++i)
      if (cache[first + i] != 0) return false;
    return true;
  }
  bool SectionIsWhole(uint32_t index) {
    const uint32_t first = CacheOffset(index);
    for (uint32_t i = 0; i < VARIABLES[index].Size; ++i)
      if (cache[first + i] != Expected(index, i)) return false;
    return true;
  }
};

TEST_F(SetupVariablesTest, TheTwelveVariablesLieBackToBackInTableOrder) {
  StartFoundation();
  ASSERT_EQ(SetupCacheFill(cache.data()), EFI_SUCCESS);
  for (uint32_t v = 0; v < setup_store::VARIABLE_COUNT; ++v) EXPECT_TRUE(SectionIsWhole(v)) << "variable " << v;
  EXPECT_EQ(cache[0x609D], Expected(setup_store::SOCKET_PROCESSOR_CORE_CONFIG, 4));
  EXPECT_EQ(cache[0x922D], Expected(setup_store::MEM_BOOT_HEALTH_CONFIG, 0));
  EXPECT_EQ(cache[0x934B], Expected(setup_store::ME_RC_CONFIGURATION, 0x10A));
  // One transfer buffer per variable, each given back before the next read.
  EXPECT_EQ(Calls(Service::GetVariable), 12u);
  EXPECT_EQ(Calls(Service::AllocatePages), 12u);
  EXPECT_EQ(Calls(Service::FreePages), 12u);
}

TEST_F(SetupVariablesTest, AShortVariableFillsItsSectionAsFarAsItGoesAMissingOrLongOneNotAtAll) {
  auto &vars = firmwareSetup.variables;
  vars[2].data.erase(vars[2].data.end() - 3, vars[2].data.end());  // SocketMpLinkConfig three bytes short
  vars[4].data.push_back(0x77);                                    // SocketPowerManagementConfig one byte long
  vars.erase(vars.begin() + setup_store::ORVEX_SETUP);             // OrvexSetup absent
  StartFoundation();
  ASSERT_EQ(SetupCacheFill(cache.data()), EFI_SUCCESS);
  for (uint32_t v : {4u, setup_store::ORVEX_SETUP}) EXPECT_TRUE(SectionIsZero(v)) << "variable " << v;
  for (uint32_t v : {0u, 1u, 3u, 5u, 6u, 8u, 9u, 10u, 11u}) EXPECT_TRUE(SectionIsWhole(v)) << "variable " << v;
  // The short one: its bytes, then zero where the transfer buffer held anything else.
  const uint32_t first = CacheOffset(2), size = VARIABLES[2].Size;
  for (uint32_t i = 0; i < size - 3; ++i) ASSERT_EQ(cache[first + i], Expected(2, i)) << "byte " << i;
  EXPECT_EQ((std::vector<uint8_t>(cache.begin() + first + size - 3, cache.begin() + first + size)),
            (std::vector<uint8_t>{0, 0, 0}));
}

TEST_F(SetupVariablesTest, FailingServicesLeaveZeroWhereNothingWasCopied) {
  StartFoundation();
  pei::PeiFailService(&pei(), Service::GetVariable, EFI_DEVICE_ERROR, 3, 1);  // the fourth read fails
  ASSERT_EQ(SetupCacheFill(cache.data()), EFI_SUCCESS);
  EXPECT_TRUE(SectionIsWhole(2));
  EXPECT_TRUE(SectionIsZero(3));
  EXPECT_TRUE(SectionIsWhole(4));

  // No transfer buffer for the sixth variable: the fill stops there.
  pei::PeiFailService(&pei(), Service::AllocatePages, EFI_OUT_OF_RESOURCES, 5, 1);
  EXPECT_EQ(SetupCacheFill(cache.data()), EFI_NOT_FOUND);
  EXPECT_TRUE(SectionIsWhole(4));
  for (uint32_t v = 5; v < setup_store::VARIABLE_COUNT; ++v) EXPECT_TRUE(SectionIsZero(v)) << "variable " << v;

  EXPECT_EQ(SetupCacheFill(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(SetupVariablesTest, OneVariableIsReadWholeByItsGuid) {
  StartFoundation();
  std::vector<uint8_t> buffer(VARIABLES[setup_store::ME_RC_CONFIGURATION].Size);
  ASSERT_EQ(ReadSetupVariable(VARIABLES[setup_store::ME_RC_CONFIGURATION].VendorGuid, buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(buffer[0x73], Expected(setup_store::ME_RC_CONFIGURATION, 0x73));

  const uint32_t reads = Calls(Service::GetVariable);
  EXPECT_EQ(ReadSetupVariable(Guid("00000000-1111-2222-3333-444444444444"), buffer.data()), EFI_NOT_FOUND);
  EXPECT_EQ(Calls(Service::GetVariable), reads) << "no read for a GUID outside the table";
  EXPECT_EQ(ReadSetupVariable(VARIABLES[setup_store::ME_RC_CONFIGURATION].VendorGuid, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(SetupVariablesTest, ReadFailuresReachTheCallerUnchanged) {
  firmwareSetup.variables[setup_store::ME_RC_CONFIGURATION].data.push_back(0);
  firmwareSetup.variables.erase(firmwareSetup.variables.begin() + setup_store::ORVEX_SETUP);
  StartFoundation();
  std::vector<uint8_t> buffer(0x800);
  EXPECT_EQ(ReadSetupVariable(VARIABLES[setup_store::ME_RC_CONFIGURATION].VendorGuid, buffer.data()),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(ReadSetupVariable(VARIABLES[setup_store::ORVEX_SETUP].VendorGuid, buffer.data()), EFI_NOT_FOUND);
}

}  // namespace
