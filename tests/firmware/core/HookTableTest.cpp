// SPDX-License-Identifier: BSD-2-Clause-Patent
// The published hook table: the defaults the memory-init core sees, and the
// extra-callback lists.
#include <array>
#include <functional>
#include <vector>

#include "BoardFixture.h"
#include "CoreHost.h"
#include "core/HookTable.h"
#include "services/Registry.h"

namespace {

class HookTableTest : public BoardTest {
 protected:
  void SetUp() override { ASSERT_EQ(StartFirmware(), EFI_SUCCESS); }
};

struct SlotDefault {
  uint32_t slot;
  uint32_t result;
};

TEST_F(HookTableTest, DefaultSlotsAnswerTheirFixedResultWhateverTheyArePassed) {
  const SlotDefault defaults[] = {
      {2, 0},   {3, 11},  {5, 0},  {6, 1},  {7, 11}, {8, 0},   {9, 11},  {10, 0},  {11, 0}, {12, 0}, {13, 0},
      {14, 11}, {15, 11}, {17, 0}, {18, 0}, {19, 0}, {21, 11}, {22, 11}, {23, 11}, {24, 0}, {25, 0}, {27, 11},
  };
  for (const auto &d : defaults) {
    EXPECT_EQ(CallHook(d.slot, 0xFFFFFFFF, 0x12345678, 7, 0xDEADBEEF, 1, 2), d.result) << "slot " << d.slot;
  }
}

TEST_F(HookTableTest, FatalStatusSlotStillAnswersNotHandledWithItsListEmpty) {
  EXPECT_EQ(CallHook(20, 0xE8, 0x01), HOOK_NOT_HANDLED);
}

// ---- extra-callback lists ------------------------------------------------------

struct Call {
  int function;
  void *coreHost;
  uint32_t a1, a6;
};
std::vector<Call> g_calls;
void *g_replacementCoreHost = nullptr;

uint32_t EFIAPI First(void *coreHost, uint32_t a1, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t a6) {
  g_calls.push_back({1, coreHost, a1, a6});
  return 0;
}
// Replaces CoreHost, as a callback of another board might.
uint32_t EFIAPI Second(void *coreHost, uint32_t a1, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t a6) {
  g_calls.push_back({2, coreHost, a1, a6});
  RegistrySetSlot(RegistryFromMm7(), 0, g_replacementCoreHost);
  return 99;
}
uint32_t EFIAPI Third(void *coreHost, uint32_t a1, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t a6) {
  g_calls.push_back({3, coreHost, a1, a6});
  return 0;
}
uint32_t EFIAPI Counting(void *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  g_calls.push_back({0, nullptr, 0, 0});
  return 0;
}

TEST_F(HookTableTest, ListRunsInOrderAndEachCallbackSeesTheCurrentCoreHost) {
  g_calls.clear();
  uint8_t replacement[16] = {};
  g_replacementCoreHost = replacement;
  void *original = RegistryReadSlot(0);
  ASSERT_NE(original, nullptr);

  const CoreHostCallback list[] = {First, Second, Third, nullptr, First};
  RunCoreHostCallbacks(list, 0xA1, 2, 3, 4, 5, 0xA6);

  ASSERT_EQ(g_calls.size(), 3u) << "the list stops at its null entry";
  EXPECT_EQ(g_calls[0].function, 1);
  EXPECT_EQ(g_calls[1].function, 2);
  EXPECT_EQ(g_calls[2].function, 3);
  EXPECT_EQ(g_calls[0].coreHost, original);
  EXPECT_EQ(g_calls[1].coreHost, original);
  EXPECT_EQ(g_calls[2].coreHost, replacement);
  for (const auto &c : g_calls) {
    EXPECT_EQ(c.a1, 0xA1u);
    EXPECT_EQ(c.a6, 0xA6u);
  }
}

TEST_F(HookTableTest, ListIndexIsEightBitsSoALongListStopsAfter255Calls) {
  g_calls.clear();
  std::vector<CoreHostCallback> list(300, Counting);
  list.push_back(nullptr);
  RunCoreHostCallbacks(list.data(), 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(g_calls.size(), EXTRA_CALLBACK_LIST_MAX);
}

// Every argument of a list-only slot reaches its list entries in its own place.
struct Arguments {
  void *coreHost;
  uint32_t a[6];
};
std::vector<Arguments> g_arguments;
uint32_t EFIAPI RecordArguments(void *coreHost, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                                uint32_t a6) {
  g_arguments.push_back({coreHost, {a1, a2, a3, a4, a5, a6}});
  return 0;
}
uint32_t EFIAPI RecordPlainArguments(uint32_t a1, uint32_t a2, uint32_t a3) {
  g_arguments.push_back({nullptr, {a1, a2, a3, 0, 0, 0}});
  return 0;
}

TEST_F(HookTableTest, ListOnlySlotsHandTheirArgumentsOnInOrder) {
  const CoreHostCallback list[] = {RecordArguments, RecordArguments, nullptr};
  const PlainCallback plain[] = {RecordPlainArguments, nullptr};
  void *coreHost = RegistryReadSlot(0);
  struct Case {
    const char *slot;
    std::function<uint32_t()> call;
    std::array<uint32_t, 6> expected;
    size_t calls;
  };
  const Case cases[] = {
      {"13", [&] { return RunSlot13List(list, 11, 12, 13, 14, 15, 16); }, {11, 12, 0, 0, 0, 0}, 2},
      {"17/18", [&] { return RunSixArgumentList(list, 21, 22, 23, 24, 25, 26); }, {21, 22, 23, 24, 25, 26}, 2},
      {"19", [&] { return RunSlot19List(plain, 31, 32, 33, 34, 35, 36); }, {31, 32, 33, 0, 0, 0}, 1},
  };
  for (const auto &c : cases) {
    g_arguments.clear();
    EXPECT_EQ(c.call(), 0u) << c.slot;
    ASSERT_EQ(g_arguments.size(), c.calls) << c.slot;
    for (const auto &args : g_arguments) {
      for (int i = 0; i < 6; ++i) EXPECT_EQ(args.a[i], c.expected[i]) << "slot " << c.slot << " argument " << i + 1;
      if (c.calls == 2) {
        EXPECT_EQ(args.coreHost, coreHost) << c.slot;
      }
    }
  }
}

TEST(ExtraCallbackLists, BoardListsAreEmpty) {
  EXPECT_EQ(Slot0ExtraCallbacks[0], nullptr);
  EXPECT_EQ(Slot13ExtraCallbacks[0], nullptr);
  EXPECT_EQ(Slot17ExtraCallbacks[0], nullptr);
  EXPECT_EQ(Slot18ExtraCallbacks[0], nullptr);
  EXPECT_EQ(Slot19ExtraCallbacks[0], nullptr);
  EXPECT_EQ(Slot20ExtraCallbacks[0], nullptr);
}

}  // namespace
