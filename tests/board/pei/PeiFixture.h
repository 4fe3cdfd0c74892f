// SPDX-License-Identifier: BSD-2-Clause-Patent
// A bare machine (no devices), a 1 MiB temporary region, 4 MiB of permanent memory
// and the PEI foundation started on them: what the foundation's own tests need.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Arch.h"
#include "Machine.h"
#include "pei/PeiFoundation.h"

class PeiTest : public ::testing::Test {
 protected:
  sim::Machine machine;
  sim::ScopedMachine scoped{machine};
  std::vector<uint8_t> temporary = std::vector<uint8_t>(1u << 20);
  std::vector<uint8_t> permanent = std::vector<uint8_t>(4u << 20);
  std::unique_ptr<pei::PeiCoreInstance> core = std::make_unique<pei::PeiCoreInstance>();
  pei::FoundationConfig config{temporary.data(),
                               static_cast<uint32_t>(temporary.size()),
                               permanent.data(),
                               static_cast<uint32_t>(permanent.size()),
                               BOOT_WITH_FULL_CONFIGURATION,
                               pei::MpServicesInstall::BeforeMemoryDiscovered,
                               nullptr,
                               0,
                               nullptr,
                               0};
  const EFI_PEI_SERVICES **ps = nullptr;

  // Change `config` before calling.
  void Start() {
    ps = pei::PeiCoreStartup(core.get(), config);
    ASSERT_NE(ps, nullptr);
  }

  void *Locate(const EFI_GUID &guid, UINTN instance = 0) {
    void *ppi = nullptr;
    return (*ps)->LocatePpi(ps, &guid, instance, nullptr, &ppi) == EFI_SUCCESS ? ppi : nullptr;
  }
  bool Installed(const EFI_GUID &guid) {
    void *ppi = nullptr;
    return (*ps)->LocatePpi(ps, &guid, 0, nullptr, &ppi) == EFI_SUCCESS;
  }

  void *Pool(UINTN size) {
    void *p = nullptr;
    EXPECT_EQ((*ps)->AllocatePool(ps, size, &p), EFI_SUCCESS);
    return p;
  }

  static bool Within(const void *p, const std::vector<uint8_t> &region) {
    const uint32_t a = Arch::PointerToAddress(p);
    const uint32_t base = Arch::PointerToAddress(region.data());
    return a - base < region.size();
  }

  EFI_STATUS InstallAllPermanentMemory() {
    return (*ps)->InstallPeiMemory(ps, Arch::PointerToAddress(permanent.data()), permanent.size());
  }

  uint32_t Calls(pei::Service s) const { return core->ServiceCalls[static_cast<uint32_t>(s)]; }
};

// A notify descriptor with a log of the interfaces it was told about. The callback
// finds the log from the descriptor, which is the first member.
struct Listener {
  EFI_PEI_NOTIFY_DESCRIPTOR Descriptor;
  void *Seen[16];
  uint32_t Count;

  static EFI_STATUS EFIAPI Record(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *d, void *ppi) {
    auto *self = reinterpret_cast<Listener *>(const_cast<EFI_PEI_NOTIFY_DESCRIPTOR *>(d));
    if (self->Count < 16) self->Seen[self->Count] = ppi;
    ++self->Count;
    return EFI_SUCCESS;
  }
};
static_assert(std::is_standard_layout_v<Listener>);

inline Listener MakeListener(const EFI_GUID &guid, uint32_t type = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK,
                             EFI_PEIM_NOTIFY_ENTRY_POINT notify = Listener::Record) {
  return Listener{{type | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guid, notify}, {}, 0};
}

inline EFI_PEI_PPI_DESCRIPTOR OnePpi(const EFI_GUID &guid, void *ppi) {
  return EFI_PEI_PPI_DESCRIPTOR{EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guid, ppi};
}

inline constexpr EFI_GUID TEST_PPI_A = Guid("5c0f1c3e-7a52-4c1e-9d2b-0a6b3f4e1a01");
inline constexpr EFI_GUID TEST_PPI_B = Guid("5c0f1c3e-7a52-4c1e-9d2b-0a6b3f4e1a02");
