// SPDX-License-Identifier: BSD-2-Clause-Patent
// The foundation's own PPIs apart from the PCDs: CPU I/O (reached through the
// services table), Stall, the read-only variable store and MP services.
#include "Arch.h"
#include "ArchDelay.h"
#include "ArchMp.h"
#include "BaseMemory.h"
#include "PeiCoreInternal.h"

namespace pei {

namespace {

// ---- CPU I/O ---------------------------------------------------------------------
// I/O ports are 16 bits wide and this board's MMIO lies below 4 GiB: the PPI's
// 64-bit addresses are cut to what the bus decodes. 64-bit accesses are two 32-bit
// cycles, low half first, as an IA32 processor issues them.

uint64_t PortRead(EFI_PEI_CPU_IO_PPI_WIDTH width, uint64_t address) {
  // Only the low 16 bits count: address 0x10CF8 reaches port 0x0CF8, with no error for the lost
  // part.
  const auto port = static_cast<uint16_t>(address);
  switch (width) {
    case EfiPeiCpuIoWidthUint8:
      return Arch::IoRead8(port);
    case EfiPeiCpuIoWidthUint16:
      return Arch::IoRead16(port);
    case EfiPeiCpuIoWidthUint32:
      return Arch::IoRead32(port);
    case EfiPeiCpuIoWidthUint64: {
      // The low half is read in a statement of its own because C++ leaves the order of the
      // operands of | open; in one expression the high port could be read first.
      const uint64_t low = Arch::IoRead32(port);
      // The sum is computed as an int and cut to 16 bits again, so the high half of a read at port
      // 0xFFFE comes from port 0x0002.
      return low | (uint64_t{Arch::IoRead32(static_cast<uint16_t>(port + 4))} << 32);
    }
  }
  // Reached only for a width outside the four cases, which ReadBuffer refuses beforehand and the
  // single-access functions never pass.
  return 0;
}

// Bits of the value above the width are dropped: 0x1234 written with the 8-bit width puts 0x34 on
// the port. A width outside the four cases writes nothing.
void PortWrite(EFI_PEI_CPU_IO_PPI_WIDTH width, uint64_t address, uint64_t value) {
  const auto port = static_cast<uint16_t>(address);
  switch (width) {
    case EfiPeiCpuIoWidthUint8:
      Arch::IoWrite8(port, static_cast<uint8_t>(value));
      return;
    case EfiPeiCpuIoWidthUint16:
      Arch::IoWrite16(port, static_cast<uint16_t>(value));
      return;
    case EfiPeiCpuIoWidthUint32:
      Arch::IoWrite32(port, static_cast<uint32_t>(value));
      return;
    case EfiPeiCpuIoWidthUint64:
      Arch::IoWrite32(port, static_cast<uint32_t>(value));
      // Writing 0x1122334455667788 to port 0x80 thus puts 0x55667788 at 0x80 and then 0x11223344
      // at 0x84.
      Arch::IoWrite32(static_cast<uint16_t>(port + 4), static_cast<uint32_t>(value >> 32));
      return;
  }
}

uint64_t MemRead(EFI_PEI_CPU_IO_PPI_WIDTH width, uint64_t address) {
  // Address 0x100001000 is accessed as 0x1000. Alignment is not checked here or in ReadBuffer, so
  // it is up to the caller.
  const auto a = static_cast<uint32_t>(address);
  switch (width) {
    case EfiPeiCpuIoWidthUint8:
      return Arch::MmioRead8(a);
    case EfiPeiCpuIoWidthUint16:
      return Arch::MmioRead16(a);
    case EfiPeiCpuIoWidthUint32:
      return Arch::MmioRead32(a);
    case EfiPeiCpuIoWidthUint64: {
      // Kept apart from the high half for the same reason as in PortRead: reading a device
      // register can have side effects, so the order must be fixed.
      const uint64_t low = Arch::MmioRead32(a);
      return low | (uint64_t{Arch::MmioRead32(a + 4)} << 32);
    }
  }
  return 0;
}

void MemWrite(EFI_PEI_CPU_IO_PPI_WIDTH width, uint64_t address, uint64_t value) {
  const auto a = static_cast<uint32_t>(address);
  switch (width) {
    case EfiPeiCpuIoWidthUint8:
      Arch::MmioWrite8(a, static_cast<uint8_t>(value));
      return;
    case EfiPeiCpuIoWidthUint16:
      Arch::MmioWrite16(a, static_cast<uint16_t>(value));
      return;
    case EfiPeiCpuIoWidthUint32:
      Arch::MmioWrite32(a, static_cast<uint32_t>(value));
      return;
    case EfiPeiCpuIoWidthUint64:
      Arch::MmioWrite32(a, static_cast<uint32_t>(value));
      // The sum is 32 bits wide and wraps: for an address of 0xFFFFFFFC the high half goes to
      // address 0.
      Arch::MmioWrite32(a + 4, static_cast<uint32_t>(value >> 32));
      return;
  }
}

using ReadFn = uint64_t (*)(EFI_PEI_CPU_IO_PPI_WIDTH, uint64_t);
using WriteFn = void (*)(EFI_PEI_CPU_IO_PPI_WIDTH, uint64_t, uint64_t);

// Count consecutive items of one width; the FIFO and fill widths are not offered.
EFI_STATUS ReadBuffer(ReadFn read, EFI_PEI_CPU_IO_PPI_WIDTH width, uint64_t address, UINTN count, void *buffer) {
  // The width must be checked before it is used as a shift count and as the size of a copy out of
  // an 8-byte value. A null buffer is refused even for a count of 0; a valid one with count 0
  // succeeds without a bus cycle.
  if (buffer == nullptr || width > EfiPeiCpuIoWidthUint64) return EFI_INVALID_PARAMETER;
  // The width's enum value is the base-2 logarithm of the item size: the 8-bit width is 0 and
  // gives 1 byte, the 64-bit width is 3 and gives 8.
  const uint32_t bytes = 1u << width;
  auto *out = static_cast<uint8_t *>(buffer);
  for (UINTN i = 0; i < count; ++i) {
    // The index is widened first so that the offset is computed in 64 bits although UINTN has 32
    // on IA32. With 4-byte items, item 3 from 0xFED00000 is read at 0xFED0000C.
    const uint64_t value = read(width, address + uint64_t{i} * bytes);
    // On a little-endian processor the first bytes of the value are its low ones, so copying just
    // these narrows it to the item. Copying bytes also lets the caller's buffer be unaligned.
    CopyMem(out + i * bytes, &value, bytes);
  }
  return EFI_SUCCESS;
}

EFI_STATUS WriteBuffer(WriteFn write, EFI_PEI_CPU_IO_PPI_WIDTH width, uint64_t address, UINTN count, void *buffer) {
  if (buffer == nullptr || width > EfiPeiCpuIoWidthUint64) return EFI_INVALID_PARAMETER;
  const uint32_t bytes = 1u << width;
  const auto *in = static_cast<const uint8_t *>(buffer);
  for (UINTN i = 0; i < count; ++i) {
    // Cleared for each item because the copy fills only the low bytes; for a narrow width the
    // upper ones would otherwise be indeterminate.
    uint64_t value = 0;
    CopyMem(&value, in + i * bytes, bytes);
    write(width, address + uint64_t{i} * bytes, value);
  }
  return EFI_SUCCESS;
}

using Services = const EFI_PEI_SERVICES **;
using CpuIo = const EFI_PEI_CPU_IO_PPI *;

// The four buffer functions differ only in the access function they pass on. They ignore the
// services and PPI pointers, so they need no instance and are neither counted nor made to fail
// through ServiceFault.
EFI_STATUS EFIAPI IoReadN(Services, CpuIo, EFI_PEI_CPU_IO_PPI_WIDTH w, uint64_t a, UINTN n, void *b) {
  return ReadBuffer(PortRead, w, a, n, b);
}
EFI_STATUS EFIAPI IoWriteN(Services, CpuIo, EFI_PEI_CPU_IO_PPI_WIDTH w, uint64_t a, UINTN n, void *b) {
  return WriteBuffer(PortWrite, w, a, n, b);
}
EFI_STATUS EFIAPI MemReadN(Services, CpuIo, EFI_PEI_CPU_IO_PPI_WIDTH w, uint64_t a, UINTN n, void *b) {
  return ReadBuffer(MemRead, w, a, n, b);
}
EFI_STATUS EFIAPI MemWriteN(Services, CpuIo, EFI_PEI_CPU_IO_PPI_WIDTH w, uint64_t a, UINTN n, void *b) {
  return WriteBuffer(MemWrite, w, a, n, b);
}

// The single-access functions skip ReadBuffer and WriteBuffer: their width is fixed, there is no
// buffer to check, and they have no status to return. The casts lose nothing, since the value read
// is no wider than the result.
uint8_t EFIAPI IoRead8(Services, CpuIo, uint64_t a) { return static_cast<uint8_t>(PortRead(EfiPeiCpuIoWidthUint8, a)); }
uint16_t EFIAPI IoRead16(Services, CpuIo, uint64_t a) {
  return static_cast<uint16_t>(PortRead(EfiPeiCpuIoWidthUint16, a));
}
uint32_t EFIAPI IoRead32(Services, CpuIo, uint64_t a) {
  return static_cast<uint32_t>(PortRead(EfiPeiCpuIoWidthUint32, a));
}
// Two bus cycles, not one atomic access: a counter that carries between them can give halves that
// do not belong together.
uint64_t EFIAPI IoRead64(Services, CpuIo, uint64_t a) { return PortRead(EfiPeiCpuIoWidthUint64, a); }
void EFIAPI IoWrite8(Services, CpuIo, uint64_t a, uint8_t v) { PortWrite(EfiPeiCpuIoWidthUint8, a, v); }
void EFIAPI IoWrite16(Services, CpuIo, uint64_t a, uint16_t v) { PortWrite(EfiPeiCpuIoWidthUint16, a, v); }
void EFIAPI IoWrite32(Services, CpuIo, uint64_t a, uint32_t v) { PortWrite(EfiPeiCpuIoWidthUint32, a, v); }
void EFIAPI IoWrite64(Services, CpuIo, uint64_t a, uint64_t v) { PortWrite(EfiPeiCpuIoWidthUint64, a, v); }
uint8_t EFIAPI MemRead8(Services, CpuIo, uint64_t a) { return static_cast<uint8_t>(MemRead(EfiPeiCpuIoWidthUint8, a)); }
uint16_t EFIAPI MemRead16(Services, CpuIo, uint64_t a) {
  return static_cast<uint16_t>(MemRead(EfiPeiCpuIoWidthUint16, a));
}
uint32_t EFIAPI MemRead32(Services, CpuIo, uint64_t a) {
  return static_cast<uint32_t>(MemRead(EfiPeiCpuIoWidthUint32, a));
}
uint64_t EFIAPI MemRead64(Services, CpuIo, uint64_t a) { return MemRead(EfiPeiCpuIoWidthUint64, a); }
void EFIAPI MemWrite8(Services, CpuIo, uint64_t a, uint8_t v) { MemWrite(EfiPeiCpuIoWidthUint8, a, v); }
void EFIAPI MemWrite16(Services, CpuIo, uint64_t a, uint16_t v) { MemWrite(EfiPeiCpuIoWidthUint16, a, v); }
void EFIAPI MemWrite32(Services, CpuIo, uint64_t a, uint32_t v) { MemWrite(EfiPeiCpuIoWidthUint32, a, v); }
void EFIAPI MemWrite64(Services, CpuIo, uint64_t a, uint64_t v) { MemWrite(EfiPeiCpuIoWidthUint64, a, v); }

// ---- Stall -----------------------------------------------------------------------
EFI_STATUS EFIAPI Stall(Services services, const EFI_PEI_STALL_PPI * /*self*/, UINTN microseconds) {
  PeiCoreInstance *instance = PeiCoreFromServices(services);
  EFI_STATUS status;
  // Tested before the delay, so a call made to fail neither waits nor adds to StalledMicroseconds.
  if (PeiServiceFault(instance, Service::Stall, &status)) return status;
  ArchDelay::MicroSecondDelay(microseconds);
  // The total has 64 bits because a 32-bit one would wrap after 4294967295 microseconds, a little
  // over 71 minutes.
  instance->StalledMicroseconds += microseconds;
  return EFI_SUCCESS;
}

// ---- read-only variables -----------------------------------------------------------
// The variable PPI's functions get only `This`, which lies inside the instance.
PeiCoreInstance *FromVariablePpi(const EFI_PEI_READ_ONLY_VARIABLE2_PPI *self) {
  auto *bytes = reinterpret_cast<uint8_t *>(const_cast<EFI_PEI_READ_ONLY_VARIABLE2_PPI *>(self));
  // Steps back from the field to the structure around it, in bytes since offsetof counts bytes.
  // This holds only for the PPI inside the instance: called with a copy of the PPI structure, it
  // would yield an address where no instance lies.
  return reinterpret_cast<PeiCoreInstance *>(bytes - offsetof(PeiCoreInstance, Variable));
}

// Characters before the NUL.
uint32_t NameLength(const CHAR16 *name) {
  // There is no upper bound, so a name in the store must end in a NUL.
  uint32_t n = 0;
  while (name[n] != 0) ++n;
  return n;
}

// The loop stops at the first difference or at the end of a, and the last comparison decides.
// "Boot" against "Boot0" stops at index 4 with NUL against '0', which is unequal. Neither name is
// read past its NUL, because a shorter b differs from a there.
bool NameEqual(const CHAR16 *a, const CHAR16 *b) {
  uint32_t i = 0;
  for (; a[i] != 0 && a[i] == b[i]; ++i) {
  }
  return a[i] == b[i];
}

// Index of the variable, or VariableCount when there is none.
uint32_t FindVariable(const FoundationConfig &config, const CHAR16 *name, const EFI_GUID &guid) {
  // Without a table the count itself is returned, which callers take as not found, even if the
  // configured count is not 0.
  if (config.Variables == nullptr) return config.VariableCount;
  uint32_t i = 0;
  // The GUID is compared first, so names are walked only for variables of the right GUID. Of two
  // entries with the same name and GUID, the first is found.
  for (; i < config.VariableCount; ++i)
    if (SameGuid(config.Variables[i].Guid, guid) && NameEqual(config.Variables[i].Name, name)) break;
  return i;
}

EFI_STATUS EFIAPI GetVariable(const EFI_PEI_READ_ONLY_VARIABLE2_PPI *self, const CHAR16 *name, const EFI_GUID *guid,
                              uint32_t *attributes, UINTN *dataSize, void *data) {
  PeiCoreInstance *instance = FromVariablePpi(self);
  EFI_STATUS status;
  if (PeiServiceFault(instance, Service::GetVariable, &status)) return status;
  if (name == nullptr || guid == nullptr || dataSize == nullptr) return EFI_INVALID_PARAMETER;
  const FoundationConfig &config = instance->Config;
  const uint32_t index = FindVariable(config, name, *guid);
  if (index == config.VariableCount) return EFI_NOT_FOUND;
  const VariableEntry &v = config.Variables[index];
  // Written before the size check, so a caller that gets EFI_BUFFER_TOO_SMALL already has the
  // attributes.
  if (attributes != nullptr) *attributes = v.Attributes;
  if (*dataSize < v.Size) {
    *dataSize = v.Size;
    return EFI_BUFFER_TOO_SMALL;
  }
  // This comes after the size check so that the usual query, size 0 and null data, learns the
  // needed size instead of being refused. Null data is accepted for a variable of 0 bytes.
  if (data == nullptr && v.Size != 0) return EFI_INVALID_PARAMETER;
  CopyMem(data, v.Data, v.Size);
  *dataSize = v.Size;
  return EFI_SUCCESS;
}

// An empty name starts the walk; each call names the next variable of the store.
EFI_STATUS EFIAPI NextVariableName(const EFI_PEI_READ_ONLY_VARIABLE2_PPI *self, UINTN *nameSize, CHAR16 *name,
                                   EFI_GUID *guid) {
  // This call is not counted and cannot be made to fail: Service has an entry for GetVariable
  // only.
  if (nameSize == nullptr || name == nullptr || guid == nullptr) return EFI_INVALID_PARAMETER;
  const FoundationConfig &config = FromVariablePpi(self)->Config;
  uint32_t next = 0;
  // For the first call only the name's first character matters and the GUID's content is ignored.
  // Afterwards the name must be NUL-terminated, since nameSize gives the buffer's size and not the
  // name's length.
  if (name[0] != 0) {
    // The walk keeps no state between calls: the position is found again from the name and GUID
    // passed in. Each such pair must therefore be unique in the store, or the walk would resume
    // from the first of the equal entries.
    next = FindVariable(config, name, *guid);
    // A name that is not in the store gets the same status as the end of the walk.
    if (next == config.VariableCount) return EFI_NOT_FOUND;
    ++next;
  }
  if (next >= config.VariableCount) return EFI_NOT_FOUND;
  const VariableEntry &v = config.Variables[next];
  // Sizes are in bytes and include the NUL: a name of 2 characters needs (2 + 1) * 2 = 6. When the
  // buffer is too small, name and GUID stay as they were, so the caller can repeat the call with a
  // larger buffer and get the same variable.
  const UINTN needed = (NameLength(v.Name) + 1) * sizeof(CHAR16);
  if (*nameSize < needed) {
    *nameSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // The name buffer is input and output at once; it may be overwritten here because the look-up
  // that needed it is done.
  CopyMem(name, v.Name, needed);
  *guid = v.Guid;
  *nameSize = needed;
  return EFI_SUCCESS;
}

// ---- MP services -------------------------------------------------------------------
struct ApStart {
  EFI_AP_PROCEDURE Procedure;
  void *Argument;
  Arch::Idtr Idtr;
};

// What the wake-up code does on each application processor: take the boot
// processor's IDTR, which leads to the services pointer, then run the procedure.
void ApEntry(void *context) {
  const auto *start = static_cast<const ApStart *>(context);
  // Nothing in this function restores the processor's earlier IDTR, so the boot processor's stays
  // loaded when the procedure returns.
  Arch::WriteIdtr(start->Idtr);
  start->Procedure(start->Argument);
}

EFI_STATUS EFIAPI GetNumberOfProcessors(Services, EFI_PEI_MP_SERVICES_PPI *, UINTN *processors, UINTN *enabled) {
  // Both pointers are checked before either is written. All processors are reported as enabled.
  if (processors == nullptr || enabled == nullptr) return EFI_INVALID_PARAMETER;
  *processors = ArchMp::ProcessorCount();
  *enabled = *processors;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI WhoAmI(Services, EFI_PEI_MP_SERVICES_PPI *, UINTN *processorNumber) {
  // Needs no instance, so a procedure can call it on an application processor too. Number 0 is the
  // boot processor, as StartupAllAPs takes it.
  if (processorNumber == nullptr) return EFI_INVALID_PARAMETER;
  *processorNumber = ArchMp::CurrentProcessor();
  return EFI_SUCCESS;
}

// The processors run one after the other whatever SingleThread asks: the procedure
// cannot tell the difference, and a time-out can never strike.
EFI_STATUS EFIAPI StartupAllAPs(Services services, EFI_PEI_MP_SERVICES_PPI *, EFI_AP_PROCEDURE procedure,
                                BOOLEAN singleThread, UINTN timeoutInMicroSeconds, void *argument) {
  PeiCoreInstance *instance = PeiCoreFromServices(services);
  EFI_STATUS status;
  if (PeiServiceFault(instance, Service::StartupAllAPs, &status)) return status;
  // The processors run one after the other here whatever is asked; what was asked is
  // kept, since a real foundation runs them at once only for FALSE and waits for
  // all of them only for a time-out of 0.
  instance->LastStartupAllAPs = StartupAllAPsCall{singleThread, timeoutInMicroSeconds};
  // Checked after the request was recorded, so a refused call still shows up in LastStartupAllAPs;
  // one failed through ServiceFault does not.
  if (procedure == nullptr) return EFI_INVALID_PARAMETER;
  if (ArchMp::CurrentProcessor() != 0) return EFI_DEVICE_ERROR;  // only the boot processor may start APs
  // Lives on this stack frame and is shared by all the processors, which relies on RunOnProcessor
  // returning only once ApEntry is done. The IDTR is read anew for each call, so the processors
  // get the one loaded now.
  ApStart start{procedure, argument, Arch::ReadIdtr()};
  const uint32_t processors = ArchMp::ProcessorCount();
  // Starts at 1 because 0 is the caller itself. With 4 processors the procedure runs on 1, 2 and
  // 3; with a single one it runs nowhere and the call still succeeds.
  for (uint32_t i = 1; i < processors; ++i) ArchMp::RunOnProcessor(i, ApEntry, &start);
  return EFI_SUCCESS;
}

}  // namespace

// PeiCoreStartup clears the instance first, so a function without an assignment here would be a
// null pointer to the modules.
void PeiInitCpuIo(PeiCoreInstance *instance) {
  EFI_PEI_CPU_IO_PPI &io = instance->CpuIo;
  // The order is read, then write. All four buffer functions have the same signature, so the
  // compiler would not notice a swap.
  io.Mem = EFI_PEI_CPU_IO_PPI_ACCESS{MemReadN, MemWriteN};
  io.Io = EFI_PEI_CPU_IO_PPI_ACCESS{IoReadN, IoWriteN};
  io.IoRead8 = IoRead8;
  io.IoRead16 = IoRead16;
  io.IoRead32 = IoRead32;
  io.IoRead64 = IoRead64;
  io.IoWrite8 = IoWrite8;
  io.IoWrite16 = IoWrite16;
  io.IoWrite32 = IoWrite32;
  io.IoWrite64 = IoWrite64;
  io.MemRead8 = MemRead8;
  io.MemRead16 = MemRead16;
  io.MemRead32 = MemRead32;
  io.MemRead64 = MemRead64;
  io.MemWrite8 = MemWrite8;
  io.MemWrite16 = MemWrite16;
  io.MemWrite32 = MemWrite32;
  io.MemWrite64 = MemWrite64;
}

void PeiInitStall(PeiCoreInstance *instance) {
  // The unit is one microsecond, matching Stall, which passes its argument to the delay unrounded.
  instance->Stall.Resolution = 1;
  instance->Stall.Stall = Stall;
}

void PeiInitVariable(PeiCoreInstance *instance) {
  // Both functions find the instance from the address of this very field, so modules must be given
  // a pointer to it.
  instance->Variable.GetVariable = GetVariable;
  instance->Variable.NextVariableName = NextVariableName;
}

void PeiInitMpServices(PeiCoreInstance *instance) {
  // Only fills the table; whether and when modules can locate it depends on Config.MpServices.
  EFI_PEI_MP_SERVICES_PPI &mp = instance->MpServices;
  mp.GetNumberOfProcessors = GetNumberOfProcessors;
  mp.StartupAllAPs = StartupAllAPs;
  mp.WhoAmI = WhoAmI;
}

}  // namespace pei
