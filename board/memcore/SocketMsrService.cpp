// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "memcore/SocketMsrService.h"
#include "memcore/CoreRecordLayout.h"

#include <cstddef>

#include "Arch.h"
#include "ArchMp.h"
#include "Efi.h"
#include "FieldAccess.h"

namespace memcore {
namespace {

constexpr uint32_t CPUID_EXTENDED_TOPOLOGY = 0xB;
constexpr uint32_t TOPOLOGY_CORE_LEVEL = 1;     // sub-leaf whose shift reaches the package
constexpr uint32_t TOPOLOGY_SHIFT_MASK = 0x1F;  // EAX 4:0

struct SocketMsrWrite {
  uint32_t Socket;
  uint32_t Msr;
  uint64_t Value;
  bool Written;
};

// Runs on each processor in turn: only the socket's own processors take the write,
// and each learns its package from its own x2APIC ID.
void WriteIfOnSocket(void *argument) {
  auto *request = static_cast<SocketMsrWrite *>(argument);
  const Arch::CpuidResult topology = Arch::Cpuid(CPUID_EXTENDED_TOPOLOGY, TOPOLOGY_CORE_LEVEL);
  const uint32_t package = topology.Edx >> (topology.Eax & TOPOLOGY_SHIFT_MASK);
  if (package != request->Socket) return;
  Arch::WriteMsr(request->Msr, request->Value);
  request->Written = true;
}

const SocketMsrServiceContext SERVICE_CONTEXT = {SOCKET_MSR_SERVICE_SIGNATURE, 1};
// The service's function table as the core lays it out: four entries of the core's
// own, then at 0x10 the write of one socket's MSR on all of its processors.
struct ServiceTable {
  void *Reserved[4];
  uint32_t(EFIAPI *WriteSocketMsr)(uint32_t socket, uint32_t msr, uint32_t low, uint32_t high);
};
static_assert(offsetof(ServiceTable, WriteSocketMsr) == 0x10);
const ServiceTable SERVICE_TABLE = {{nullptr, nullptr, nullptr, nullptr}, WriteSocketMsrOnEveryProcessor};

}  // namespace

uint32_t EFIAPI WriteSocketMsrOnEveryProcessor(uint32_t socket, uint32_t msr, uint32_t low, uint32_t high) {
  SocketMsrWrite request{socket, msr, uint64_t{high} << 32 | low, false};
  const uint32_t self = ArchMp::CurrentProcessor();
  const uint32_t processors = ArchMp::ProcessorCount();
  for (uint32_t i = 0; i < processors; ++i) {
    if (i == self) {
      WriteIfOnSocket(&request);
    } else {
      ArchMp::RunOnProcessor(i, WriteIfOnSocket, &request);
    }
  }
  return request.Written ? EFI_SUCCESS : EFI_NOT_FOUND;
}

void InstallSocketMsrService(uint8_t *coreHost) {
  WritePointerField(coreHost, core_records::CoreHost::MSR_SERVICE_TABLE, &SERVICE_TABLE);
  WritePointerField(coreHost, core_records::CoreHost::MSR_SERVICE_CONTEXT, &SERVICE_CONTEXT);
}

}  // namespace memcore
