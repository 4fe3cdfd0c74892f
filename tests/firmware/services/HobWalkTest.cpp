// SPDX-License-Identifier: BSD-2-Clause-Patent
// The HOB walk every GUID-HOB lookup of the module makes, on lists an earlier module
// may have left: HOBs of other types, GUID HOBs too short for their name, and
// lengths no foundation writes (0, or not a multiple of 8), which end the walk.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Hob.h"

namespace {

constexpr EFI_GUID WANTED = Guid("5e0c4a57-9d2b-4f1e-8c3a-7b6d2e9f0a14");
constexpr EFI_GUID OTHER = Guid("0b7e3f21-6c4d-4a8e-9f15-2d3c4b5a6e7f");

struct Laid {
  uint16_t type;
  uint16_t length;
  const EFI_GUID *name;  // for a GUID HOB long enough to hold one
};

// The HOBs one after another, each at the offset the previous one's length gives
// (past the header of one shorter than that), then the end-of-list HOB; in 8-byte
// aligned storage.
std::vector<uint64_t> List(std::initializer_list<Laid> hobs, size_t *wantedAt) {
  std::vector<uint64_t> storage(256, 0);
  auto *bytes = reinterpret_cast<uint8_t *>(storage.data());
  size_t at = 0;
  for (const Laid &h : hobs) {
    std::memcpy(bytes + at, &h.type, 2);
    std::memcpy(bytes + at + 2, &h.length, 2);
    if (h.name != nullptr) std::memcpy(bytes + at + 8, h.name, sizeof(EFI_GUID));
    if (h.name == &WANTED) *wantedAt = at;
    at += h.length < 8 ? 8 : h.length;  // a HOB of length 0 still takes its header's room here
  }
  const uint16_t end[2] = {EFI_HOB_TYPE_END_OF_HOB_LIST, 8};
  std::memcpy(bytes + at, end, sizeof end);
  return storage;
}

TEST(HobWalk, OtherTypesAndShortGuidHobsArePassedMalformedLengthsEndTheWalk) {
  constexpr uint16_t GUID_HOB = EFI_HOB_TYPE_GUID_EXTENSION;
  const struct {
    const char *what;
    Laid before;
    bool found;  // the GUID HOB after it
  } cases[] = {
      {"a memory allocation HOB", {0x0002, 48, nullptr}, true},
      {"another GUID HOB", {GUID_HOB, 32, &OTHER}, true},
      {"a GUID HOB of 16 bytes, too short for a name", {GUID_HOB, 16, nullptr}, true},
      {"a HOB of length 0", {0x0002, 0, nullptr}, false},
      {"a HOB of length 12", {0x0002, 12, nullptr}, false},
      {"a GUID HOB of length 30", {GUID_HOB, 30, &OTHER}, false},
      {"a GUID HOB of length 33", {GUID_HOB, 33, &OTHER}, false},
  };
  for (const auto &c : cases) {
    size_t at = 0;
    auto storage = List({c.before, {GUID_HOB, 40, &WANTED}}, &at);
    auto *list = reinterpret_cast<uint8_t *>(storage.data());
    EFI_HOB_GUID_TYPE *hob = FindGuidHobInList(list, WANTED);
    if (c.found) {
      EXPECT_EQ(reinterpret_cast<uint8_t *>(hob), list + at) << c.what;
    } else {
      EXPECT_EQ(hob, nullptr) << c.what;
    }
  }
}

}  // namespace
