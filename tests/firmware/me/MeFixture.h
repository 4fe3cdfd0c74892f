// SPDX-License-Identifier: BSD-2-Clause-Patent
// The ME as the module reaches it: the booted board, with its ME device model, and a
// PciAccessTable of the test's own in PlatformHost where a test needs register values
// the ME would never show or wants the records the module hands over.
#pragma once

#include <map>
#include <vector>

#include "FieldAccess.h"
#include "memcore/CoreRecordLayout.h"
#include "MePpis.h"
#include "PciAccess.h"
#include "PlatformHost.h"
#include "firmware/memerror/RecoveryFixture.h"

class MeTest : public RecoveryTest {
 protected:
  // Registers by record address (segment << 32 | address); all ones elsewhere.
  static std::map<uint64_t, uint32_t> &Registers() {
    static std::map<uint64_t, uint32_t> registers;
    return registers;
  }
  static std::vector<PciAccessRecord> &Records() {
    static std::vector<PciAccessRecord> records;
    return records;
  }
  static uint32_t FakeRead(const PciAccessRecord *r, uint32_t *buffer) {
    Records().push_back(*r);
    const auto it = Registers().find(uint64_t{r->Segment} << 32 | r->Address);
    const uint32_t v = it == Registers().end() ? 0xFFFFFFFFu : it->second;
    *buffer = r->Access == 0x100 ? (v & 0xFFFF) : v;  // 0x100: a 2-byte read
    return 0;
  }
  // Replaces the core's table with the fake one.
  void UseFakeRegisters() {
    Registers().clear();
    Records().clear();
    fake_ = PciAccessTable{FakeRead, nullptr, nullptr, nullptr};
    WritePointerField(records().PlatformHost, core_records::PlatformHost::PCI_ACCESS_TABLE, &fake_);
  }
  void SetRegister(uint32_t address, uint32_t value, uint32_t segment = 0) {
    Registers()[uint64_t{segment} << 32 | address] = value;
  }

  // A saved-status HOB of another module, made before the module runs.
  void SavedStatus(uint32_t reg, uint32_t value) {
    std::vector<uint8_t> data(ME_STATUS_HOB_DATA_SIZE, 0);
    for (uint32_t i = 0; i < 6; ++i)
      if (ME_STATUS_REGISTERS[i] == reg) WriteField32(data.data(), ME_STATUS_HOB_FIRST_REGISTER + 4 * i, value);
    firmwareSetup.hobs.push_back({Guid("52885e62-4c4d-9546-2dba-2a8489eea8a3"), data});
  }

  sim::MeBehaviour &me() { return boardConfig.me; }

 private:
  PciAccessTable fake_{};
};
