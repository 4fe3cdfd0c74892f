// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "qemu/ScenarioLoader.h"

#include "Arch.h"
#include "BaseMemory.h"
#include "FieldAccess.h"
#include "Hob.h"
#include "qemu/FwCfg.h"
#include "qemu/ImageLayout.h"
#include "qemu/MmioStandIns.h"
#include "qemu/ScenarioFormat.h"

namespace image {
namespace {

using ScenarioFormat::RecordType;

// Sizes the foundation takes when the scenario names none: those of the simulated
// board's boot runner.
constexpr uint32_t DEFAULT_TEMPORARY_SIZE = 2u << 20;
constexpr uint32_t DEFAULT_PERMANENT_SIZE = 16u << 20;

uint64_t ReadField64(const uint8_t *p, uint32_t offset) {
  return uint64_t{ReadField32(p, offset)} | uint64_t{ReadField32(p, offset + 4)} << 32;
}

bool FixedSize(uint8_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// Records that belong to the board, whichever boot section they stand in.
bool BoardRecord(RecordType type) {
  return type == RecordType::Cmos || type == RecordType::MmioValue || type == RecordType::Cpuid;
}

EFI_STATUS ParseRecord(RecordType type, const uint8_t *payload, uint32_t length, ImageScenario *s) {
  switch (type) {
    case RecordType::BootBegin:
      return EFI_SUCCESS;
    case RecordType::BootMode: {
      if (length < ScenarioFormat::BOOT_MODE_PAYLOAD) return EFI_INVALID_PARAMETER;
      const uint8_t mp = ReadField8(payload, 4);
      if (mp > static_cast<uint8_t>(pei::MpServicesInstall::Never)) return EFI_INVALID_PARAMETER;
      s->BootMode = ReadField32(payload, 0);
      s->MpServices = static_cast<pei::MpServicesInstall>(mp);
      return EFI_SUCCESS;
    }
    case RecordType::Cmos: {
      if (length < ScenarioFormat::CMOS_PAYLOAD || s->CmosCount >= MAX_CMOS_SETTINGS) return EFI_INVALID_PARAMETER;
      const uint8_t index = ReadField8(payload, 0);
      if (index > 0x7F) return EFI_INVALID_PARAMETER;
      s->Cmos[s->CmosCount++] = CmosSetting{index, ReadField8(payload, 1)};
      return EFI_SUCCESS;
    }
    case RecordType::Pcd: {
      if (length < ScenarioFormat::PCD_FIXED_PAYLOAD || s->PcdCount >= pei::MAX_PCDS) return EFI_INVALID_PARAMETER;
      const uint8_t size = ReadField8(payload, 4);
      const uint16_t dataLength = ReadField16(payload, 6);
      if (dataLength > length - ScenarioFormat::PCD_FIXED_PAYLOAD) return EFI_INVALID_PARAMETER;
      // A pointer PCD's buffer is the data that follows; its size is the PCD's.
      if (!FixedSize(size) && dataLength < size) return EFI_INVALID_PARAMETER;
      pei::PcdEntry &e = s->Pcds[s->PcdCount++];
      e.TokenSpace = ReadField8(payload, 5) != 0 ? reinterpret_cast<const EFI_GUID *>(payload + 8) : nullptr;
      e.Token = ReadField32(payload, 0);
      e.Size = size;
      e.Value = FixedSize(size) ? ReadField64(payload, 24)
                                : Arch::PointerToAddress(payload + ScenarioFormat::PCD_FIXED_PAYLOAD);
      return EFI_SUCCESS;
    }
    case RecordType::Variable: {
      if (length < ScenarioFormat::VARIABLE_FIXED_PAYLOAD || s->VariableCount >= pei::MAX_VARIABLES)
        return EFI_INVALID_PARAMETER;
      const uint32_t nameBytes = ReadField16(payload, 20);
      const uint32_t dataSize = ReadField32(payload, 24);
      const uint32_t room = length - ScenarioFormat::VARIABLE_FIXED_PAYLOAD;
      const uint32_t namePadded = ScenarioFormat::RoundUp4(nameBytes);
      if (nameBytes < 2 || nameBytes % 2 != 0 || namePadded > room || dataSize > room - namePadded)
        return EFI_INVALID_PARAMETER;
      const uint8_t *name = payload + ScenarioFormat::VARIABLE_FIXED_PAYLOAD;
      // The foundation compares names up to their NUL; one must be there.
      if (ReadField16(name, nameBytes - 2) != 0) return EFI_INVALID_PARAMETER;
      pei::VariableEntry &v = s->Variables[s->VariableCount++];
      v.Name = reinterpret_cast<const CHAR16 *>(name);
      CopyMem(&v.Guid, payload, sizeof(EFI_GUID));
      v.Attributes = ReadField32(payload, 16);
      v.Data = name + namePadded;
      v.Size = dataSize;
      return EFI_SUCCESS;
    }
    case RecordType::Step: {
      if (length < ScenarioFormat::STEP_PAYLOAD || s->StepCount >= MAX_STEPS) return EFI_INVALID_PARAMETER;
      const uint32_t kind = ReadField32(payload, 0);
      if (kind < static_cast<uint32_t>(ScenarioFormat::BootStep::Dispatch) ||
          kind > static_cast<uint32_t>(ScenarioFormat::BootStep::OsSuspendToRam))
        return EFI_INVALID_PARAMETER;
      BootStepPlan &step = s->Steps[s->StepCount++];
      step.Kind = static_cast<ScenarioFormat::BootStep>(kind);
      step.Operand = ReadField32(payload, 4);
      for (uint32_t i = 0; i < 6; ++i) step.Args[i] = ReadField32(payload, 8 + 4 * i);
      step.HasResult = ReadField8(payload, 32) != 0;
      return EFI_SUCCESS;
    }
    case RecordType::MemorySizes: {
      if (length < ScenarioFormat::MEMORY_SIZES_PAYLOAD) return EFI_INVALID_PARAMETER;
      const uint32_t temporary = ReadField32(payload, 0);
      const uint32_t permanent = ReadField32(payload, 4);
      // Migration keeps offsets: permanent memory must hold the temporary region.
      if (temporary == 0 || temporary > ImageLayout::TEMPORARY_MEMORY_MAX || permanent < temporary ||
          permanent > ImageLayout::PERMANENT_MEMORY_MAX)
        return EFI_INVALID_PARAMETER;
      s->TemporarySize = temporary;
      s->PermanentSize = permanent;
      return EFI_SUCCESS;
    }
    case RecordType::Hob: {
      if (length < ScenarioFormat::HOB_FIXED_PAYLOAD || s->HobCount >= MAX_HOBS) return EFI_INVALID_PARAMETER;
      const uint32_t size = ReadField32(payload, 16);
      // A GUID HOB's length field is 16 bits, header and name included.
      if (size > length - ScenarioFormat::HOB_FIXED_PAYLOAD || size > 0xFFFFu - sizeof(EFI_HOB_GUID_TYPE))
        return EFI_INVALID_PARAMETER;
      HobPlan &h = s->Hobs[s->HobCount++];
      CopyMem(&h.Name, payload, sizeof(EFI_GUID));
      h.Data = payload + ScenarioFormat::HOB_FIXED_PAYLOAD;
      h.Size = size;
      return EFI_SUCCESS;
    }
    case RecordType::BoardData: {
      if (length < ScenarioFormat::BOARD_DATA_FIXED_PAYLOAD || s->BoardData.Present) return EFI_INVALID_PARAMETER;
      const uint32_t lengthA = ReadField32(payload, 8);
      const uint32_t lengthB = ReadField32(payload, 12);
      const uint32_t room = length - ScenarioFormat::BOARD_DATA_FIXED_PAYLOAD;
      if (lengthA > room || ScenarioFormat::RoundUp4(lengthA) > room ||
          lengthB > room - ScenarioFormat::RoundUp4(lengthA))
        return EFI_INVALID_PARAMETER;
      BoardDataPlan &b = s->BoardData;
      b.Present = true;
      b.Absent = ReadField8(payload, 0) != 0;
      b.CallStatus = ReadField32(payload, 4);
      b.TableA = payload + ScenarioFormat::BOARD_DATA_FIXED_PAYLOAD;
      b.LengthA = lengthA;
      b.TableB = b.TableA + ScenarioFormat::RoundUp4(lengthA);
      b.LengthB = lengthB;
      return EFI_SUCCESS;
    }
    case RecordType::PlatformSetting: {
      if (length < ScenarioFormat::PLATFORM_SETTING_PAYLOAD || s->PlatformSettingCount >= MAX_PLATFORM_SETTINGS)
        return EFI_INVALID_PARAMETER;
      s->PlatformSettings[s->PlatformSettingCount++] =
          PlatformSettingPlan{ReadField32(payload, 0), ReadField8(payload, 4)};
      return EFI_SUCCESS;
    }
    case RecordType::ServiceFault: {
      if (length < ScenarioFormat::SERVICE_FAULT_PAYLOAD || s->FaultCount >= MAX_SERVICE_FAULTS)
        return EFI_INVALID_PARAMETER;
      const uint32_t service = ReadField32(payload, 0);
      if (service >= static_cast<uint32_t>(pei::Service::Count)) return EFI_INVALID_PARAMETER;
      s->FaultServices[s->FaultCount] = static_cast<pei::Service>(service);
      s->Faults[s->FaultCount++] =
          pei::ServiceFault{true, ReadField32(payload, 4), ReadField32(payload, 8), ReadField32(payload, 12)};
      return EFI_SUCCESS;
    }
    case RecordType::AbsentPpi: {
      if (length < ScenarioFormat::ABSENT_PPI_PAYLOAD || s->AbsentPpiCount >= pei::MAX_ABSENT_PPIS)
        return EFI_INVALID_PARAMETER;
      CopyMem(&s->AbsentPpis[s->AbsentPpiCount++], payload, sizeof(EFI_GUID));
      return EFI_SUCCESS;
    }
    case RecordType::Cpuid:
      // The processor QEMU was given; the image reports the signature it finds.
      return EFI_SUCCESS;
    case RecordType::MmioValue: {
      if (length < ScenarioFormat::MMIO_VALUE_PAYLOAD || s->MmioCount >= MAX_MMIO_VALUES) return EFI_INVALID_PARAMETER;
      const uint32_t address = ReadField32(payload, 0);
      if (!MmioStandInCovers(address)) return EFI_INVALID_PARAMETER;
      s->Mmio[s->MmioCount++] = MmioValue{address, ReadField32(payload, 4)};
      return EFI_SUCCESS;
    }
  }
  // Records of later kinds are skipped: an older image still runs what it knows.
  return EFI_SUCCESS;
}

void SetDefaults(ImageScenario *s) {
  ZeroMem(s, sizeof(*s));
  s->BootMode = BOOT_WITH_FULL_CONFIGURATION;
  s->MpServices = pei::MpServicesInstall::AfterMemoryDiscovered;
  s->TemporarySize = DEFAULT_TEMPORARY_SIZE;
  s->PermanentSize = DEFAULT_PERMANENT_SIZE;
}

}  // namespace

EFI_STATUS ScenarioParse(const uint8_t *blob, uint32_t size, uint32_t boot, ImageScenario *scenario) {
  SetDefaults(scenario);
  if (size < ScenarioFormat::HEADER_SIZE || ReadField32(blob, 0) != ScenarioFormat::MAGIC ||
      ReadField16(blob, 4) != ScenarioFormat::VERSION || ReadField32(blob, 8) != size)
    return EFI_INVALID_PARAMETER;
  const uint32_t records = ReadField16(blob, 6);
  uint32_t offset = ScenarioFormat::HEADER_SIZE;
  EFI_STATUS status = EFI_SUCCESS;
  // Before the first BootBegin every record counts; after it, only this boot's.
  bool inThisBoot = true;
  for (uint32_t i = 0; i < records && status == EFI_SUCCESS; ++i) {
    if (size - offset < ScenarioFormat::RECORD_HEADER_SIZE) {
      status = EFI_INVALID_PARAMETER;
      break;
    }
    const auto type = static_cast<RecordType>(ReadField16(blob, offset));
    const uint32_t length = ReadField16(blob, offset + 2);
    if (length < ScenarioFormat::RECORD_HEADER_SIZE || length % 4 != 0 || length > size - offset) {
      status = EFI_INVALID_PARAMETER;
      break;
    }
    const uint8_t *payload = blob + offset + ScenarioFormat::RECORD_HEADER_SIZE;
    const uint32_t payloadLength = length - ScenarioFormat::RECORD_HEADER_SIZE;
    if (type == RecordType::BootBegin) {
      if (payloadLength < ScenarioFormat::BOOT_BEGIN_PAYLOAD) {
        status = EFI_INVALID_PARAMETER;
        break;
      }
      const uint32_t number = ReadField32(payload, 0);
      const uint32_t after = ReadField32(payload, 4);
      // Sections come in order, each boot once.
      if (number != scenario->BootCount + 1 ||
          after > static_cast<uint32_t>(ScenarioFormat::AfterCompletedBoot::WarmRestart)) {
        status = EFI_INVALID_PARAMETER;
        break;
      }
      scenario->BootCount = number;
      inThisBoot = number == boot;
      if (inThisBoot) {
        scenario->ThisBootFound = true;
        scenario->AfterCompleted = static_cast<ScenarioFormat::AfterCompletedBoot>(after);
      }
    }
    if (inThisBoot || BoardRecord(type)) status = ParseRecord(type, payload, payloadLength, scenario);
    offset += length;
  }
  if (status == EFI_SUCCESS && offset != size) status = EFI_INVALID_PARAMETER;
  // A refused blob leaves the defaults, not half a scenario.
  if (status != EFI_SUCCESS) SetDefaults(scenario);
  return status;
}

EFI_STATUS ScenarioLoad(uint32_t boot, ImageScenario *scenario) {
  uint16_t select = 0;
  uint32_t size = 0;
  EFI_STATUS status = FwCfgFindFile(ScenarioFormat::FW_CFG_NAME, &select, &size);
  if (status != EFI_SUCCESS) {
    SetDefaults(scenario);
    return status;
  }
  if (size > ImageLayout::SCENARIO_BUFFER_SIZE || size > ScenarioFormat::MAX_SIZE) {
    SetDefaults(scenario);
    return EFI_BUFFER_TOO_SMALL;
  }
  auto *buffer = static_cast<uint8_t *>(Arch::AddressToPointer(ImageLayout::SCENARIO_BUFFER));
  FwCfgRead(select, buffer, size);
  return ScenarioParse(buffer, size, boot, scenario);
}

}  // namespace image
