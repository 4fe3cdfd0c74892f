// SPDX-License-Identifier: BSD-2-Clause-Patent
// PEI core start-up, the dispatcher's call into a module, the way back from a
// services pointer to the core, and the fault plan tests drive the services with.
#include <type_traits>

#include "Arch.h"
#include "BaseMemory.h"
#include "PeiCoreInternal.h"

namespace pei {

namespace {

// PI 1.70, the revision the board's modules are built against.
constexpr uint32_t PEI_SERVICES_REVISION = (1u << 16) | 70u;

// Every module holds &ServicesPointer; the core is found again by that address, so
// it must be the instance's first member and the instance a plain struct.
static_assert(std::is_standard_layout_v<PeiCoreInstance>);
static_assert(offsetof(PeiCoreInstance, ServicesPointer) == 0);
// Modules read the services pointer from the 32-bit word just below the IDT.
static_assert(offsetof(PeiCoreInstance, Idt) == offsetof(PeiCoreInstance, IdtServicesSlot) + sizeof(uint32_t));

constexpr const char *SERVICE_NAMES[] = {
    "InstallPpi", "ReInstallPpi", "LocatePpi",        "NotifyPpi",     "GetBootMode",   "SetBootMode",
    "GetHobList", "CreateHob",    "InstallPeiMemory", "AllocatePages", "AllocatePool",  "ReportStatusCode",
    "FreePages",  "GetVariable",  "PcdSet",           "Stall",         "StartupAllAPs",
};
static_assert(sizeof(SERVICE_NAMES) / sizeof(SERVICE_NAMES[0]) == ServiceIndex(Service::Count));

void FillServicesTable(PeiCoreInstance *instance) {
  EFI_PEI_SERVICES &s = instance->Services;
  s.Hdr.Signature = PEI_SERVICES_SIGNATURE;
  s.Hdr.Revision = PEI_SERVICES_REVISION;
  s.Hdr.HeaderSize = sizeof(EFI_PEI_SERVICES);
  s.InstallPpi = PeiInstallPpi;
  s.ReInstallPpi = PeiReInstallPpi;
  s.LocatePpi = PeiLocatePpi;
  s.NotifyPpi = PeiNotifyPpi;
  s.GetBootMode = PeiGetBootMode;
  s.SetBootMode = PeiSetBootMode;
  s.GetHobList = PeiGetHobList;
  s.CreateHob = PeiCreateHob;
  s.InstallPeiMemory = PeiInstallPeiMemory;
  s.AllocatePages = PeiAllocatePages;
  s.AllocatePool = PeiAllocatePool;
  s.CopyMem = PeiCopyMem;
  s.SetMem = PeiSetMem;
  s.ReportStatusCode = PeiReportStatusCode;
  s.ResetSystem = PeiResetSystem;
  s.CpuIo = &instance->CpuIo;
  s.ResetSystem2 = PeiResetSystem2;
  s.FreePages = PeiFreePages;
  instance->ServicesPointer = &instance->Services;
}

void SetDescriptor(EFI_PEI_PPI_DESCRIPTOR &d, uint32_t flags, const EFI_GUID *guid, void *ppi) {
  d.Flags = flags;
  d.Guid = guid;
  d.Ppi = ppi;
}

void InstallStandardPpis(PeiCoreInstance *instance) {
  PeiInitCpuIo(instance);
  PeiInitStall(instance);
  PeiInitVariable(instance);
  PeiInitPcdPpis(instance);
  PeiInitMpServices(instance);

  EFI_PEI_PPI_DESCRIPTOR *d = instance->StandardPpiDescriptors;
  SetDescriptor(d[STALL_DESCRIPTOR], EFI_PEI_PPI_DESCRIPTOR_PPI, &STALL_PPI_GUID, &instance->Stall);
  SetDescriptor(d[VARIABLE_DESCRIPTOR], EFI_PEI_PPI_DESCRIPTOR_PPI, &READ_ONLY_VARIABLE2_PPI_GUID, &instance->Variable);
  SetDescriptor(d[PI_PCD_DESCRIPTOR], EFI_PEI_PPI_DESCRIPTOR_PPI, &PI_PCD_PPI_GUID, &instance->PiPcd);
  SetDescriptor(d[PCD_DESCRIPTOR], EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &PCD_PPI_GUID,
                &instance->Pcd);
  SetDescriptor(d[MP_SERVICES_DESCRIPTOR], EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                &MP_SERVICES_PPI_GUID, &instance->MpServices);
  // The memory-discovered PPI carries no interface; only its installation matters.
  SetDescriptor(instance->MemoryDiscoveredDescriptor,
                EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &MEMORY_DISCOVERED_PPI_GUID,
                nullptr);

  // The database is empty and has room: these cannot fail.
  PeiInstallPpiList(instance, &d[STALL_DESCRIPTOR]);
  if (instance->Config.MpServices == MpServicesInstall::BeforeMemoryDiscovered)
    PeiInstallPpiList(instance, &d[MP_SERVICES_DESCRIPTOR]);
}

void LoadIdt(PeiCoreInstance *instance) {
  instance->IdtServicesSlot = Arch::PointerToAddress(&instance->ServicesPointer);
  Arch::WriteIdtr(Arch::Idtr{static_cast<uint16_t>(sizeof(instance->Idt) - 1), Arch::PointerToAddress(instance->Idt)});
}

}  // namespace

const char *ServiceName(Service service) {
  const uint32_t index = ServiceIndex(service);
  return index < ServiceIndex(Service::Count) ? SERVICE_NAMES[index] : "?";
}

const EFI_PEI_SERVICES **PeiCoreStartup(PeiCoreInstance *instance, const FoundationConfig &config) {
  if (instance == nullptr) return nullptr;
  ZeroMem(instance, sizeof(*instance));
  instance->Config = config;
  instance->BootMode = config.BootMode;
  if (!PeiInitHobList(instance)) return nullptr;

  const uint32_t pcds = config.Pcds == nullptr ? 0 : (config.PcdCount < MAX_PCDS ? config.PcdCount : MAX_PCDS);
  for (uint32_t i = 0; i < pcds; ++i) instance->PcdTable[i] = config.Pcds[i];
  instance->PcdCount = pcds;

  FillServicesTable(instance);
  InstallStandardPpis(instance);
  LoadIdt(instance);
  return PeiServicesOf(instance);
}

PeiCoreInstance *PeiCoreFromServices(const EFI_PEI_SERVICES **services) {
  // ServicesPointer is the first member of a standard-layout struct: the two
  // addresses are the same object's.
  return reinterpret_cast<PeiCoreInstance *>(services);
}

PeiCoreInstance *PeiCoreFromIdt() {
  const Arch::Idtr idtr = Arch::ReadIdtr();
  if (idtr.Base < sizeof(uint32_t)) return nullptr;
  const uint32_t slot = *static_cast<const uint32_t *>(Arch::AddressToPointer(idtr.Base - sizeof(uint32_t)));
  if (slot == 0) return nullptr;
  return PeiCoreFromServices(static_cast<const EFI_PEI_SERVICES **>(Arch::AddressToPointer(slot)));
}

EFI_STATUS PeiDispatchModule(PeiCoreInstance *instance, EFI_PEIM_ENTRY_POINT2 entry) {
  if (instance == nullptr || entry == nullptr) return EFI_INVALID_PARAMETER;
  const uint32_t firstPpi = instance->PpiCount;
  const EFI_STATUS status = entry(nullptr, PeiServicesOf(instance));
  PeiRunDispatchNotifies(instance, firstPpi);
  return status;
}

bool PeiServiceFault(PeiCoreInstance *instance, Service service, EFI_STATUS *status) {
  const uint32_t index = ServiceIndex(service);
  const uint32_t call = ++instance->ServiceCalls[index];
  const ServiceFault &fault = instance->Faults[index];
  if (!fault.armed || call <= fault.skip) return false;
  if (fault.count != 0 && call - fault.skip > fault.count) return false;
  *status = fault.status;
  return true;
}

void PeiFailService(PeiCoreInstance *instance, Service service, EFI_STATUS status, uint32_t skip, uint32_t count) {
  const uint32_t index = ServiceIndex(service);
  if (index >= ServiceIndex(Service::Count)) return;
  // The plan counts calls from start-up; the caller counts from now.
  instance->Faults[index] = ServiceFault{true, instance->ServiceCalls[index] + skip, count, status};
}

}  // namespace pei
