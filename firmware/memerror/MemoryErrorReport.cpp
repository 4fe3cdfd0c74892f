// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "memerror/MemoryErrorReport.h"

#include "FieldAccess.h"
#include "Ipmi.h"
#include "MemorySettings.h"
#include "PlatformPcds.h"
#include "SetupCache.h"
#include "memerror/CmosRecords.h"
#include "memerror/ConsoleOutput.h"
#include "memerror/LocationText.h"
#include "memerror/SelEntries.h"
#include "services/BoardPcd.h"
#include "services/CmosAccess.h"
#include "services/PeiServicesAccess.h"

namespace {

constexpr uint8_t REPORT_ON = 1;
constexpr uint8_t ALL_CHANNELS_OF_A_SOCKET = 0xFF;
constexpr uint32_t PCD_BITS_PER_SOCKET = 16;

// ---- the screen ---------------------------------------------------------------------
constexpr char HEADER_CHANNELS[] = "Memory Error : Disable Channel ";
constexpr char HEADER_DIMMS[] = "Bad DIMM : ";
static_assert(sizeof HEADER_CHANNELS - 1 == 31 && sizeof HEADER_DIMMS - 1 == 11);
constexpr uint8_t HEADER_COLUMN = 2;
constexpr uint8_t CHANNEL_ROW[MEMORY_SOCKETS] = {18, 20};
constexpr uint8_t DIMM_ROW[MEMORY_SOCKETS] = {19, 21};
// Entries follow the headers on their rows: 2 + 31 and 2 + 11.
constexpr uint8_t CHANNEL_FIRST_COLUMN = HEADER_COLUMN + sizeof HEADER_CHANNELS - 1;
constexpr uint8_t DIMM_FIRST_COLUMN = HEADER_COLUMN + sizeof HEADER_DIMMS - 1;

constexpr char CHANNEL_ENTRY[] = "Px_Chx ";
constexpr uint32_t CHANNEL_ENTRY_SOCKET = 1;
constexpr uint32_t CHANNEL_ENTRY_LETTER = 5;
constexpr char DIMM_ENTRY[] = "Px_xx ";
constexpr uint32_t DIMM_ENTRY_SOCKET = 1;
constexpr uint32_t DIMM_ENTRY_LETTER = 3;
constexpr uint32_t DIMM_ENTRY_DIGIT = 4;
constexpr uint8_t CHANNEL_ENTRY_WIDTH = sizeof CHANNEL_ENTRY - 1;
constexpr uint8_t DIMM_ENTRY_WIDTH = sizeof DIMM_ENTRY - 1;
static_assert(CHANNEL_ENTRY[CHANNEL_ENTRY_LETTER] == 'x' && DIMM_ENTRY[DIMM_ENTRY_DIGIT] == 'x');

// One channel's two entries, `shown` counting the entries of its socket so far.
void ShowChannel(uint8_t socket, uint8_t channel, uint8_t field, uint8_t shown) {
  const char socketDigit = SocketDigit(socket);
  const char letter = ChannelLetter(socket, channel);
  // A field of 3 (the whole channel) names DIMM 0, the lowest bit set.
  const char dimmDigit = DimmDigit((field & 1u) != 0 ? 0 : 1);

  char channelEntry[sizeof CHANNEL_ENTRY];
  CopyText(channelEntry, CHANNEL_ENTRY);
  channelEntry[CHANNEL_ENTRY_SOCKET] = socketDigit;
  channelEntry[CHANNEL_ENTRY_LETTER] = letter;
  ConsoleShowText(static_cast<uint8_t>(CHANNEL_FIRST_COLUMN + CHANNEL_ENTRY_WIDTH * shown), CHANNEL_ROW[socket],
                  channelEntry);

  char dimmEntry[sizeof DIMM_ENTRY];
  CopyText(dimmEntry, DIMM_ENTRY);
  dimmEntry[DIMM_ENTRY_SOCKET] = socketDigit;
  dimmEntry[DIMM_ENTRY_LETTER] = letter;
  dimmEntry[DIMM_ENTRY_DIGIT] = dimmDigit;
  ConsoleShowText(static_cast<uint8_t>(DIMM_FIRST_COLUMN + DIMM_ENTRY_WIDTH * shown), DIMM_ROW[socket], dimmEntry);
}

}  // namespace

void ReportMemoryErrorsAtBoot(const uint8_t *setupCache, void *memorySettings) {
  if (setupCache == nullptr || memorySettings == nullptr) return;
  if (CmosRead(CmosIndex::ERROR_RECORD_MARKER) != ERROR_RECORD_MARKER_VALID ||
      setupCache[SetupByte::MemoryErrorReportSwitch] != REPORT_ON)
    return;

  uint8_t records[MEMORY_SOCKETS * CMOS_BYTES_PER_SOCKET];
  for (uint8_t i = 0; i < sizeof records; ++i)
    records[i] = CmosRead(static_cast<uint8_t>(CmosIndex::BAD_DIMM_BITS_FIRST + i));
  uint16_t map = static_cast<uint16_t>(CmosRead(CmosIndex::DISABLED_CHANNEL_MAP_HIGH) << 8 |
                                       CmosRead(CmosIndex::DISABLED_CHANNEL_MAP_LOW));

  // Only an explicit 0 keeps the screen quiet, as for the fatal error message.
  uint8_t screenOutput = 1;
  const bool show = !ReadBoardPcd8(PCD_SCREEN_OUTPUT_SWITCH, screenOutput) || screenOutput != 0;
  bool headerShown = false;
  uint32_t value = 0;

  for (uint8_t socket = 0; socket < MEMORY_SOCKETS; ++socket) {
    uint8_t shown = 0;
    for (uint8_t channel = 0; channel < MEMORY_CHANNELS_PER_SOCKET; ++channel) {
      const uint8_t index = static_cast<uint8_t>(socket * MEMORY_CHANNELS_PER_SOCKET + channel);
      const uint8_t field =
          BadDimmBitsField(records[BadDimmBitsIndex(socket, channel) - CmosIndex::BAD_DIMM_BITS_FIRST], channel);
      if (field == 0) continue;
      map = static_cast<uint16_t>(map | 1u << index);
      // The socket keeps its last channel: this one and those after it stay in service.
      if (static_cast<uint8_t>(map >> (socket * MEMORY_CHANNELS_PER_SOCKET)) == ALL_CHANNELS_OF_A_SOCKET) break;

      WriteField8(memorySettings, MemorySettingsChannelEnableOffset(socket, channel), 0);
      if (show) {
        if (!headerShown) {
          ConsoleShowText(HEADER_COLUMN, CHANNEL_ROW[0], HEADER_CHANNELS);
          ConsoleShowText(HEADER_COLUMN, DIMM_ROW[0], HEADER_DIMMS);
          headerShown = true;
        }
        ShowChannel(socket, channel, field, shown++);
      }
      value |= uint32_t{field} << (socket * PCD_BITS_PER_SOCKET + channel * CMOS_BITS_PER_CHANNEL);
    }
  }

  if (const auto *pcd = static_cast<const PCD_PPI *>(LocatePpiOrNull(PCD_PPI_GUID)))
    (void)pcd->Set32(PCD_BAD_DIMM_LOCAL_TOKEN, value);
  if (value == 0) return;
  if (const auto *transport = static_cast<const IPMI_TRANSPORT_PPI *>(LocatePpiOrNull(IPMI_TRANSPORT_PPI_GUID)))
    (void)SelLogChannelDisable(transport);
}
