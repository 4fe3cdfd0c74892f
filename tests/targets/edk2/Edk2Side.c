// SPDX-License-Identifier: BSD-2-Clause-Patent
// MdePkg's side of MdePkgLayouts.def, compiled as EDK II compiles IA32 code.
#include <PiPei.h>
#include <Ppi/MemoryDiscovered.h>
#include <Ppi/MpServices.h>
#include <Ppi/Pcd.h>
#include <Ppi/PiPcd.h>
#include <Ppi/ReadOnlyVariable2.h>
#include <Ppi/Stall.h>

// MdePkg's headers bring no C library; the check runs as a program.
int printf(const char *format, ...);

static void PrintGuid(const char *key, const EFI_GUID *g) {
  printf("guid %s %08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x\n", key, g->Data1, g->Data2, g->Data3, g->Data4[0],
         g->Data4[1], g->Data4[2], g->Data4[3], g->Data4[4], g->Data4[5], g->Data4[6], g->Data4[7]);
}

#define SIZE(t) printf("sizeof %s %u\n", #t, (unsigned)sizeof(t));
#define FIELD(t, f) printf("offsetof %s.%s %u\n", #t, #f, (unsigned)OFFSET_OF(t, f));
#define SAME(e) printf("value %s 0x%llx\n", #e, (unsigned long long)(e));
#define PAIR(k, edk2, ours) printf("value %s 0x%llx\n", k, (unsigned long long)(edk2));
#define GUID(k, edk2, ours)            \
  {                                    \
    static const EFI_GUID guid = edk2; \
    PrintGuid(k, &guid);               \
  }

int main(void) {
#include "MdePkgLayouts.def"
  return 0;
}
