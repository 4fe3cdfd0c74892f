/*
 * Formats the BMC's stored event records twice in one pass, as readable lines and as JSON. The
 * text picks out decoded fields, while the JSON keeps each record's bytes whole.
 */
#include "SelReport.h"

#include <cstdio>

namespace boardsim {

SelSection CollectSel(sim::Board &board) {
  SelSection section;
  // Created before the loop so that an empty log gives [] and not a missing key.
  section.json["sel"] = nlohmann::json::array();
  const auto &records = board.bmc().StoredSelRecords();
  char line[160];
  std::snprintf(line, sizeof line, "BMC SEL (%zu record%s):\n", records.size(), records.size() == 1 ? "" : "s");
  section.text = line;
  for (const sim::SelRecord &r : records) {
    const auto &b = r.bytes;
    std::string hex;
    for (uint8_t byte : b) {
      char h[3];
      std::snprintf(h, sizeof h, "%02x", byte);
      hex += h;
    }
    // Multi-byte fields are little-endian: bytes 34 12 give id 0x1234.
    const unsigned id = b[0] | b[1] << 8;
    section.json["sel"].push_back({{"id", id}, {"bytes", hex}});
    std::snprintf(line, sizeof line,
                  "  id 0x%04x type 0x%02x time 0x%08x generator 0x%02x evm 0x%02x sensor 0x%02x/0x%02x "
                  "event 0x%02x data %02x %02x %02x\n",
                  id, b[2], static_cast<unsigned>(b[3] | b[4] << 8 | b[5] << 16 | static_cast<unsigned>(b[6]) << 24),
                  b[7], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    section.text += line;
  }
  section.text += "\n";
  return section;
}

}  // namespace boardsim
