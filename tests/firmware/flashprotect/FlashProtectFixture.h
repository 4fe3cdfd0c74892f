// SPDX-License-Identifier: BSD-2-Clause-Patent
// A board for flash write protection: setup variable, veto PCD and starting lock put
// in place before the firmware starts, and what a board engineer checks afterwards
// (the MSRs each processor holds, the HOBs, the published record).
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <vector>

#include "Arch.h"
#include "BaseMemory.h"
#include "BoardFixture.h"
#include "FlashProtectBuildSettings.h"
#include "scenario/FlashProtectScenarios.h"
#include "flashprotect/FlashProtect.h"
#include "flashprotect/FlashProtectConfig.h"
#include "services/PeiServicesAccess.h"
#include "services/Registry.h"

using Digest = std::array<uint8_t, 32>;

// SHA-256 through libcrypto's EVP interface: not the SHA256_* calls the module uses.
inline Digest Sha256Of(const uint8_t *bytes, size_t size) {
  Digest d{};
  unsigned int length = 0;
  EVP_Digest(bytes, size, d.data(), &length, EVP_sha256(), nullptr);
  return d;
}

inline void Put32(std::vector<uint8_t> &b, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put16(std::vector<uint8_t> &b, size_t offset, uint16_t v) {
  b[offset] = static_cast<uint8_t>(v);
  b[offset + 1] = static_cast<uint8_t>(v >> 8);
}

// The board's platform data table, 216 bytes, written out field by field from the
// table's documented layout rather than from the module's structures.
inline std::vector<uint8_t> ExpectedPlatformTable(uint8_t subOption) {
  std::vector<uint8_t> t(0xD8, 0);
  Put32(t, 0x00, 0xD8);
  Put16(t, 0x04, 2);
  std::memcpy(&t[0x08], "KORVANT", 7);
  for (int v = 0; v < 3; ++v) std::memcpy(&t[0x18 + 0x20 * v], FLASH_PROTECT_VERIFICATION_VALUES[v], 32);
  Put32(t, 0x78, 1);
  Put32(t, 0x7C, 0x00640000);
  Put32(t, 0x84, subOption ? 0x30 : 0x20);
  t[0xA4] = 5;
  const uint32_t ranges[6][2] = {{0xFF210000, 0xFF73EFFF}, {0xFF73F000, 0xFF97EFFF}, {0xFFB90000, 0xFFEC7FFF},
                                 {0xFFA7F000, 0xFFABFFFF}, {0xFF820000, 0xFFA1FFFF}, {0xFF97F000, 0xFF9BEFFF}};
  for (int i = 0; i < 6; ++i) {
    Put32(t, 0xA8 + 8 * i, ranges[i][0]);
    Put32(t, 0xAC + 8 * i, ranges[i][1]);
  }
  return t;
}

// The 48-byte header, from its documented layout.
inline std::vector<uint8_t> ExpectedHeader() {
  std::vector<uint8_t> h(0x30, 0);
  Put16(h, 0x00, 2);
  std::memcpy(&h[0x04], "KORVANT", 7);
  Put16(h, 0x18, 2);
  Put32(h, 0x24, 0x00640000);
  Put32(h, 0x2C, 0x808655AA);
  return h;
}

inline uint64_t DigestMsrValue(const uint8_t *digest, unsigned msr) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | digest[8 * msr + i];
  return v;
}

class FlashProtectTest : public BoardTest {
 protected:
  // Before the firmware starts.
  void Arrange(const sim::FlashProtectSetting &setting) {
    sim::ApplyFlashProtectSetting(setting, boardConfig, firmwareSetup);
  }

  // Hook slot 1 as the memory-init core calls it; how the call ended (a cold reset
  // ends it early).
  sim::BootEnd RunHook() {
    return EndOf([&] { hookResult = CallHook(1); });
  }

  uint64_t Msr(uint32_t cpu, uint32_t index) {
    const auto &msrs = machine().Processors()[cpu].msrs;
    auto it = msrs.find(index);
    return it == msrs.end() ? 0 : it->second;
  }
  uint32_t Processors() { return static_cast<uint32_t>(machine().Processors().size()); }
  std::vector<sim::Access> MsrWrites(uint32_t index) { return machine().TraceOf(sim::AccessKind::MsrWrite, index); }

  EFI_HOB_GUID_TYPE *Hob() { return session().FindHob(FLASH_PROTECT_HOB_GUID); }
  const uint8_t *HobData() { return static_cast<const uint8_t *>(GuidHobData(Hob())); }
  uint32_t RequiredHobValue() {
    EFI_HOB_GUID_TYPE *hob = session().FindHob(FLASH_PROTECT_REQUIRED_HOB_GUID);
    uint32_t v = 0;
    std::memcpy(&v, static_cast<uint8_t *>(GuidHobData(hob)) + FLASH_PROTECT_REQUIRED_HOB_REGION_SIZE, 4);
    return v;
  }
  // The record later phases find under the PPI's GUID.
  const FlashProtectConfig *Published() {
    return static_cast<const FlashProtectConfig *>(LocatePpiOrNull(FLASH_PROTECT_CONFIG_PPI_GUID));
  }
  uint8_t *PlatformSettings() { return static_cast<uint8_t *>(GetPlatformSettings()); }

  uint32_t hookResult = 0;
};
