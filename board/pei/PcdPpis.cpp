// SPDX-License-Identifier: BSD-2-Clause-Patent
// The two dynamic-PCD PPIs over one table: the PI PCD PPI names a PCD by token space
// and token number, the PCD PPI by local token number in the default space.
//
// Neither PPI's functions get a services pointer or `This`; they find the table
// through the IDT as modules find the services. A token that is not in the table
// reads 0 (GetPtr: null) and cannot be set.
#include "Arch.h"
#include "BaseMemory.h"
#include "PeiCoreInternal.h"

namespace pei {

namespace {

bool SameTokenSpace(const EFI_GUID *a, const EFI_GUID *b) {
  if (a == nullptr || b == nullptr) return a == b;
  return SameGuid(*a, *b);
}

// Index of the PCD, or PcdCount when there is none.
uint32_t FindPcd(const PeiCoreInstance *instance, const EFI_GUID *space, uint32_t token) {
  uint32_t i = 0;
  for (; i < instance->PcdCount; ++i)
    if (instance->PcdTable[i].Token == token && SameTokenSpace(instance->PcdTable[i].TokenSpace, space)) break;
  return i;
}

PcdEntry *Lookup(const EFI_GUID *space, UINTN token) {
  PeiCoreInstance *instance = PeiCoreFromIdt();
  if (instance == nullptr) return nullptr;
  const uint32_t i = FindPcd(instance, space, token);
  return i < instance->PcdCount ? &instance->PcdTable[i] : nullptr;
}

bool IsPointerPcd(const PcdEntry &e) { return e.Size != 1 && e.Size != 2 && e.Size != 4 && e.Size != 8; }

uint64_t GetValue(const EFI_GUID *space, UINTN token) {
  const PcdEntry *e = Lookup(space, token);
  return e == nullptr ? 0 : e->Value;
}

// A pointer PCD hands out its buffer; a value PCD the value's storage in the table.
void *GetPointer(const EFI_GUID *space, UINTN token) {
  PcdEntry *e = Lookup(space, token);
  if (e == nullptr) return nullptr;
  return IsPointerPcd(*e) ? Arch::AddressToPointer(static_cast<uint32_t>(e->Value)) : &e->Value;
}

UINTN GetSize(const EFI_GUID *space, UINTN token) {
  const PcdEntry *e = Lookup(space, token);
  return e == nullptr ? 0 : e->Size;
}

// Set calls of both PPIs share the PcdSet fault. A set of the wrong width is refused
// as the PCD database refuses it.
EFI_STATUS StoreValue(PeiCoreInstance *instance, const EFI_GUID *space, UINTN token, uint8_t size, uint64_t value) {
  EFI_STATUS status;
  if (PeiServiceFault(instance, Service::PcdSet, &status)) return status;
  const uint32_t i = FindPcd(instance, space, token);
  if (i == instance->PcdCount) return EFI_NOT_FOUND;
  PcdEntry &e = instance->PcdTable[i];
  if (e.Size != size) return EFI_INVALID_PARAMETER;
  e.Value = value;
  return EFI_SUCCESS;
}

// Every set is logged with its answer: what a later boot phase would find in the
// PCD is what the boot's last successful set left.
EFI_STATUS SetValue(const EFI_GUID *space, UINTN token, uint8_t size, uint64_t value) {
  PeiCoreInstance *instance = PeiCoreFromIdt();
  if (instance == nullptr) return EFI_NOT_FOUND;
  const EFI_STATUS status = StoreValue(instance, space, token, size, value);
  const uint32_t n = instance->PcdSetCount++;
  if (n < MAX_PCD_SETS) {
    PcdSetRecord &r = instance->PcdSets[n];
    r.HasTokenSpace = space != nullptr;
    if (space != nullptr) CopyMem(&r.TokenSpace, space, sizeof r.TokenSpace);
    r.Token = static_cast<uint32_t>(token);
    r.Size = size;
    r.Value = value;
    r.Status = status;
  }
  return status;
}

// More than the buffer holds: refused, with the buffer's size in *sizeOfValue.
EFI_STATUS SetPointer(const EFI_GUID *space, UINTN token, UINTN *sizeOfValue, void *buffer) {
  PeiCoreInstance *instance = PeiCoreFromIdt();
  if (instance == nullptr) return EFI_NOT_FOUND;
  EFI_STATUS status;
  if (PeiServiceFault(instance, Service::PcdSet, &status)) return status;
  if (sizeOfValue == nullptr || (buffer == nullptr && *sizeOfValue != 0)) return EFI_INVALID_PARAMETER;
  const uint32_t i = FindPcd(instance, space, token);
  if (i == instance->PcdCount) return EFI_NOT_FOUND;
  const PcdEntry &e = instance->PcdTable[i];
  if (!IsPointerPcd(e)) return EFI_INVALID_PARAMETER;
  if (*sizeOfValue > e.Size) {
    *sizeOfValue = e.Size;
    return EFI_INVALID_PARAMETER;
  }
  CopyMem(Arch::AddressToPointer(static_cast<uint32_t>(e.Value)), buffer, *sizeOfValue);
  return EFI_SUCCESS;
}

// SKUs are not used on this board.
void EFIAPI SetSku(UINTN) {}

// ---- PI PCD PPI ------------------------------------------------------------------
uint8_t EFIAPI PiGet8(const EFI_GUID *g, UINTN t) { return static_cast<uint8_t>(GetValue(g, t)); }
uint16_t EFIAPI PiGet16(const EFI_GUID *g, UINTN t) { return static_cast<uint16_t>(GetValue(g, t)); }
uint32_t EFIAPI PiGet32(const EFI_GUID *g, UINTN t) { return static_cast<uint32_t>(GetValue(g, t)); }
uint64_t EFIAPI PiGet64(const EFI_GUID *g, UINTN t) { return GetValue(g, t); }
void *EFIAPI PiGetPtr(const EFI_GUID *g, UINTN t) { return GetPointer(g, t); }
BOOLEAN EFIAPI PiGetBool(const EFI_GUID *g, UINTN t) { return GetValue(g, t) != 0 ? TRUE : FALSE; }
UINTN EFIAPI PiGetSize(const EFI_GUID *g, UINTN t) { return GetSize(g, t); }
EFI_STATUS EFIAPI PiSet8(const EFI_GUID *g, UINTN t, uint8_t v) { return SetValue(g, t, 1, v); }
EFI_STATUS EFIAPI PiSet16(const EFI_GUID *g, UINTN t, uint16_t v) { return SetValue(g, t, 2, v); }
EFI_STATUS EFIAPI PiSet32(const EFI_GUID *g, UINTN t, uint32_t v) { return SetValue(g, t, 4, v); }
EFI_STATUS EFIAPI PiSet64(const EFI_GUID *g, UINTN t, uint64_t v) { return SetValue(g, t, 8, v); }
EFI_STATUS EFIAPI PiSetPtr(const EFI_GUID *g, UINTN t, UINTN *size, void *buffer) {
  return SetPointer(g, t, size, buffer);
}
EFI_STATUS EFIAPI PiSetBool(const EFI_GUID *g, UINTN t, BOOLEAN v) { return SetValue(g, t, 1, v != 0 ? TRUE : FALSE); }

// ---- PCD PPI: the default token space is the table's null-space entries -----------
uint8_t EFIAPI Get8(UINTN t) { return PiGet8(nullptr, t); }
uint16_t EFIAPI Get16(UINTN t) { return PiGet16(nullptr, t); }
uint32_t EFIAPI Get32(UINTN t) { return PiGet32(nullptr, t); }
uint64_t EFIAPI Get64(UINTN t) { return PiGet64(nullptr, t); }
void *EFIAPI GetPtr(UINTN t) { return PiGetPtr(nullptr, t); }
BOOLEAN EFIAPI GetBool(UINTN t) { return PiGetBool(nullptr, t); }
UINTN EFIAPI GetSizeLocal(UINTN t) { return PiGetSize(nullptr, t); }
EFI_STATUS EFIAPI Set8(UINTN t, uint8_t v) { return PiSet8(nullptr, t, v); }
EFI_STATUS EFIAPI Set16(UINTN t, uint16_t v) { return PiSet16(nullptr, t, v); }
EFI_STATUS EFIAPI Set32(UINTN t, uint32_t v) { return PiSet32(nullptr, t, v); }
EFI_STATUS EFIAPI Set64(UINTN t, uint64_t v) { return PiSet64(nullptr, t, v); }
EFI_STATUS EFIAPI SetPtrLocal(UINTN t, UINTN *size, void *buffer) { return PiSetPtr(nullptr, t, size, buffer); }
EFI_STATUS EFIAPI SetBool(UINTN t, BOOLEAN v) { return PiSetBool(nullptr, t, v); }

// No module on this board asks to be told of a set or walks the tokens.
EFI_STATUS EFIAPI CallbackUnsupported(const EFI_GUID *, UINTN, PCD_PPI_CALLBACK) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI NextTokenUnsupported(const EFI_GUID *, UINTN *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI NextTokenSpaceUnsupported(const EFI_GUID **) { return EFI_UNSUPPORTED; }

}  // namespace

void PeiInitPcdPpis(PeiCoreInstance *instance) {
  // The two callback types have the same shape.
  instance->PiPcd = EFI_PEI_PCD_PPI{SetSku,
                                    PiGet8,
                                    PiGet16,
                                    PiGet32,
                                    PiGet64,
                                    PiGetPtr,
                                    PiGetBool,
                                    PiGetSize,
                                    PiSet8,
                                    PiSet16,
                                    PiSet32,
                                    PiSet64,
                                    PiSetPtr,
                                    PiSetBool,
                                    CallbackUnsupported,
                                    CallbackUnsupported,
                                    NextTokenUnsupported,
                                    NextTokenSpaceUnsupported};
  instance->Pcd = PCD_PPI{SetSku,
                          Get8,
                          Get16,
                          Get32,
                          Get64,
                          GetPtr,
                          GetBool,
                          GetSizeLocal,
                          PiGet8,
                          PiGet16,
                          PiGet32,
                          PiGet64,
                          PiGetPtr,
                          PiGetBool,
                          PiGetSize,
                          Set8,
                          Set16,
                          Set32,
                          Set64,
                          SetPtrLocal,
                          SetBool,
                          PiSet8,
                          PiSet16,
                          PiSet32,
                          PiSet64,
                          PiSetPtr,
                          PiSetBool,
                          CallbackUnsupported,
                          CallbackUnsupported,
                          NextTokenUnsupported,
                          NextTokenSpaceUnsupported};
}

bool PeiPcdValue(const PeiCoreInstance *instance, const EFI_GUID *tokenSpace, uint32_t token, uint64_t *value) {
  const uint32_t i = FindPcd(instance, tokenSpace, token);
  if (i == instance->PcdCount) return false;
  if (value != nullptr) *value = instance->PcdTable[i].Value;
  return true;
}

}  // namespace pei
