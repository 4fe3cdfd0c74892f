// SPDX-License-Identifier: BSD-2-Clause-Patent
// The records the module publishes, laid out by whichever compiler flags this file is
// built with. check-mdepkg-layouts builds it with the module's flags and with EDK II's
// IA32 flags (-malign-double) and holds the two lists equal: a platform module built by
// EDK II that reads one of these records must see the layout the module wrote.
#include <cstddef>
#include <cstdio>

#include "BoardData.h"
#include "CpuIdentity.h"
#include "MemoryInitHooks.h"
#include "PciAccess.h"
#include "PointerRegistry.h"
#include "flashprotect/FlashProtectConfig.h"

// Sizes and offsets, which a reader of the record depends on; not the alignment a
// compiler would give the type on its own stack.
#define SIZE(t) std::printf("sizeof %s %u\n", #t, unsigned(sizeof(t)));
#define FIELD(t, f) std::printf("offsetof %s.%s %u\n", #t, #f, unsigned(offsetof(t, f)));

int main() {
  SIZE(MemoryInitHooks)
  SIZE(RegistryBlock)
  FIELD(RegistryBlock, Descriptor)
  SIZE(PciAccessRecord)
  SIZE(CpuIdentity)
  SIZE(BOARD_DATA_DESCRIPTOR)
  SIZE(FlashProtectHeader)
  SIZE(FlashProtectPlatformData)
  SIZE(FlashProtectExtension)
  SIZE(FlashProtectConfig)
  FIELD(FlashProtectConfig, Digest)
  FIELD(FlashProtectConfig, Extension)
  FIELD(FlashProtectConfig, Field318)
  FIELD(FlashProtectConfig, FlashSize)
  return 0;
}
