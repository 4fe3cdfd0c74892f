#include "memcore/SocketMsrService.h"

#include "Arch.h"
#include "ArchMp.h"
#include "CoreHost.h"
#include "CoreMsrService.h"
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
const CoreMsrServiceTable SERVICE_TABLE = {{nullptr, nullptr, nullptr, nullptr}, WriteSocketMsrOnEveryProcessor};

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
  WritePointerField(coreHost, CoreHostField::MsrServiceTable, &SERVICE_TABLE);
  WritePointerField(coreHost, CoreHostField::MsrServiceContext, &SERVICE_CONTEXT);
}

}  // namespace memcore
