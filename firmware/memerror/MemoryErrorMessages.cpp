// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "memerror/MemoryErrorMessages.h"

#include "PlatformPcds.h"
#include "memerror/ConsoleOutput.h"
#include "memerror/LocationText.h"
#include "services/BoardPcd.h"

namespace {

// A minor code in a catalogue row that matches every minor code.
constexpr uint8_t ANY_MINOR = 0xFF;

struct MemoryErrorMessage {
  uint8_t Major;
  uint8_t Minor;
  const char *Text;
};

// Searched in order; the first row that matches gives the line. The texts are the
// board's own wording, misspelling included, as users and support scripts know them.
constexpr MemoryErrorMessage MEMORY_ERROR_MESSAGES[] = {
    {0x07, 0x24, "Old Dram Vendor Detected"},
    {0x30, ANY_MINOR, "Error Detect : Memory Correctable Error"},
    {0x31, ANY_MINOR, "Error Detect : Memory Uncorrectable Error"},
    {0xE8, ANY_MINOR, "No memory DIMM detected"},
    {0xED, ANY_MINOR, "Failed at check Memory compatiility"},
    {0xEF, ANY_MINOR, "Failed at Memory initialize"},
    {0xF0, ANY_MINOR, "Failed at setting memory voltage regulator"},
    {0x0A, ANY_MINOR, "Failed at Memory training"},
    {0xFE, 0x04, "Pmic power good fail"},
};

constexpr uint8_t MESSAGE_COLUMN = 2;
constexpr uint8_t MESSAGE_ROW = 17;
constexpr uint8_t LOCATION_ROW = 18;

// Location templates; each call fills a copy on the stack. The x marks the places
// filled, and stays where a value is out of range.
constexpr char LOCATION_SOCKET[] = "Location : CPUx";
constexpr uint32_t LOCATION_SOCKET_DIGIT = 14;
constexpr char LOCATION_CHANNEL[] = "Location : CPUx Channelx";
constexpr uint32_t LOCATION_CHANNEL_SOCKET_DIGIT = 14;
constexpr uint32_t LOCATION_CHANNEL_LETTER = 23;
constexpr char LOCATION_DIMM[] = "Location : DIMM_Px_xx";
constexpr uint32_t LOCATION_DIMM_SOCKET_DIGIT = 17;
constexpr uint32_t LOCATION_DIMM_CHANNEL_LETTER = 19;
constexpr uint32_t LOCATION_DIMM_DIGIT = 20;
static_assert(LOCATION_SOCKET[LOCATION_SOCKET_DIGIT] == 'x');
static_assert(LOCATION_CHANNEL[LOCATION_CHANNEL_SOCKET_DIGIT] == 'x' &&
              LOCATION_CHANNEL[LOCATION_CHANNEL_LETTER] == 'x');
static_assert(LOCATION_DIMM[LOCATION_DIMM_SOCKET_DIGIT] == 'x' && LOCATION_DIMM[LOCATION_DIMM_CHANNEL_LETTER] == 'x' &&
              LOCATION_DIMM[LOCATION_DIMM_DIGIT] == 'x');
constexpr uint32_t LOCATION_LINE_SIZE = sizeof LOCATION_CHANNEL;  // the longest template
static_assert(sizeof LOCATION_SOCKET <= LOCATION_LINE_SIZE && sizeof LOCATION_DIMM <= LOCATION_LINE_SIZE);

// Socket and DIMM bounds of the DIMM form: a letter past P or a DIMM digit past 1
// would name a part the board does not have. The letter's bound is the socket digit's
// too, so a DIMM on socket 1 reads DIMM_P1_..
constexpr uint8_t SOCKETS_LETTERED = 8;

const char *FindMessage(uint8_t major, uint8_t minor) {
  for (const MemoryErrorMessage &row : MEMORY_ERROR_MESSAGES)
    if (row.Major == major && (row.Minor == minor || row.Minor == ANY_MINOR)) return row.Text;
  return nullptr;
}

}  // namespace

void ShowMemoryError(uint8_t major, uint8_t minor, uint8_t socket, uint8_t channel, uint8_t dimm) {
  // Only an explicit 0 keeps the screen quiet: without the PCD PPI the switch cannot be
  // read, and this line is the only notice the user gets before the board resets.
  uint8_t screenOutput = 1;
  if (ReadBoardPcd8(PCD_SCREEN_OUTPUT_SWITCH, screenOutput) && screenOutput == 0) return;

  // Output failures are not reported: there is no better channel to report them on.
  if (const char *message = FindMessage(major, minor)) ConsoleShowText(MESSAGE_COLUMN, MESSAGE_ROW, message);

  if (socket == MEMORY_LOCATION_NOT_GIVEN) return;

  char line[LOCATION_LINE_SIZE];
  if (channel == MEMORY_LOCATION_NOT_GIVEN) {
    CopyText(line, LOCATION_SOCKET);
    line[LOCATION_SOCKET_DIGIT] = SocketDigit(socket);
  } else if (dimm == MEMORY_LOCATION_NOT_GIVEN) {
    CopyText(line, LOCATION_CHANNEL);
    line[LOCATION_CHANNEL_SOCKET_DIGIT] = SocketDigit(socket);
    line[LOCATION_CHANNEL_LETTER] = ChannelLetter(socket, channel);
  } else {
    CopyText(line, LOCATION_DIMM);
    if (socket < SOCKETS_LETTERED) {
      line[LOCATION_DIMM_SOCKET_DIGIT] = SocketDigit(socket);
      line[LOCATION_DIMM_CHANNEL_LETTER] = ChannelLetter(socket, channel);
    }
    if (dimm < MEMORY_DIMMS_PER_CHANNEL) line[LOCATION_DIMM_DIGIT] = DimmDigit(dimm);
  }
  ConsoleShowText(MESSAGE_COLUMN, LOCATION_ROW, line);
}
