// SPDX-License-Identifier: BSD-2-Clause-Patent
// The module's side of MdePkgLayouts.def, compiled with the module's own headers.
#include <cstdio>

#include "Efi.h"
#include "Guid.h"
#include "Hob.h"
#include "PeiServices.h"
#include "PiPpis.h"
#include "memerror/ResetAndStatus.h"

namespace {
void PrintGuid(const char *key, const EFI_GUID &g) {
  std::printf("guid %s %08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x\n", key, g.Data1, g.Data2, g.Data3, g.Data4[0],
              g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}
}  // namespace

#define SIZE(t) std::printf("sizeof %s %u\n", #t, unsigned(sizeof(t)));
#define FIELD(t, f) std::printf("offsetof %s.%s %u\n", #t, #f, unsigned(offsetof(t, f)));
#define SAME(e) std::printf("value %s 0x%llx\n", #e, static_cast<unsigned long long>(e));
#define PAIR(k, edk2, ours) std::printf("value %s 0x%llx\n", k, static_cast<unsigned long long>(ours));
#define GUID(k, edk2, ours) PrintGuid(k, ours);

int main() {
#include "MdePkgLayouts.def"
  return 0;
}
