// SPDX-License-Identifier: BSD-2-Clause-Patent
// A booted board for the memory failure recovery: the shipped setup (screen and
// serial copy on, setup variables, the BMC's IPMI transport), the core's records at
// hand, and what the recovery leaves behind in board terms: CMOS records, the SEL,
// status codes, the checkpoint port and how a call ended.
#pragma once

#include <string>
#include <vector>

#include "BoardFixture.h"
#include "memcore/CoreRecordLayout.h"
#include "CoreHost.h"
#include "FieldAccess.h"
#include "MemorySettings.h"
#include "scenario/Scenario.h"
#include "memcore/CoreWarningLog.h"
#include "memcore/MemoryInitCore.h"

class RecoveryTest : public BoardTest {
 protected:
  RecoveryTest() { firmwareSetup = sim::DefaultFirmwareSetup(); }

  // Boots the firmware; records() then holds the core's records.
  void Boot() {
    ASSERT_EQ(StartFirmware(), EFI_SUCCESS);
    ASSERT_EQ(memcore::MemCoreLocateRecords(&records_), EFI_SUCCESS);
  }
  const memcore::CoreRecords &records() const { return records_; }
  uint8_t *coreHost() { return records_.CoreHost; }
  uint8_t *memorySettings() { return records_.MemorySettings; }

  void SetChannelEnabled(uint32_t socket, uint32_t channel, bool enabled) {
    WriteField8(coreHost(), core_records::CoreHost::ChannelEnabled(socket, channel), enabled ? 1 : 0);
  }
  uint8_t MemorySettingsChannelEnable(uint32_t socket, uint32_t channel) {
    return ReadField8(memorySettings(), core_records::MemorySettings::ChannelEnable(socket, channel));
  }
  void SetRecovery(uint8_t value) {
    WriteField8(memorySettings(), core_records::MemorySettings::RECOVERY_SWITCH, value);
  }

  uint8_t Cmos(uint8_t index) { return board().rtc().Byte(index); }
  void SetCmos(uint8_t index, uint8_t value) { board().rtc().SetByte(index, value); }
  std::vector<uint8_t> CmosRange(uint8_t first, uint8_t last) {
    std::vector<uint8_t> bytes;
    for (unsigned i = first; i <= last; ++i) bytes.push_back(Cmos(static_cast<uint8_t>(i)));
    return bytes;
  }

  // The SEL records as the BMC stored them, without the record ID and timestamp it
  // fills in itself: what the firmware sent.
  std::vector<std::vector<uint8_t>> SelAsSent() {
    std::vector<std::vector<uint8_t>> out;
    for (const auto &r : board().bmc().StoredSelRecords()) {
      std::vector<uint8_t> bytes(r.bytes.begin(), r.bytes.end());
      for (unsigned i : {0u, 1u, 3u, 4u, 5u, 6u}) bytes[i] = 0;
      out.push_back(bytes);
    }
    return out;
  }

  std::string ScreenRow(unsigned row) { return board().vga().Screen()[row]; }
  static std::string Line(unsigned column, const std::string &text) {
    std::string line(80, ' ');
    line.replace(column, text.size(), text);
    return line;
  }

  const std::vector<uint8_t> &CheckpointCodes() { return board().checkpoints().Codes(); }

 private:
  memcore::CoreRecords records_{};
};
