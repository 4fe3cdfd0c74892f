// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "BoardConfigReport.h"

#include "FieldAccess.h"
#include "core/BoardConfigData.h"

namespace boardsim {

// Walks the firmware's HOB list for board configuration HOBs and turns what it finds into text or
// JSON. CollectBoardConfig copies sizes and record counts into a BoardConfigSection, so
// BoardConfigText and BoardConfigJson need neither the session nor the HOB memory.
BoardConfigSection CollectBoardConfig(sim::FirmwareSession &firmware) {
  BoardConfigSection section;
  void *list = firmware.pei().HobList;
  while (EFI_HOB_GUID_TYPE *hob = FindGuidHobInList(list, BOARD_CONFIG_HOB_GUID)) {
    BoardConfigHobView view;
    view.dataSize = GuidHobDataSize(hob);
    const void *data = GuidHobData(hob);
    for (const BoardConfigLayout *layout : {&BOARD_CONFIG_LAYOUT_1, &BOARD_CONFIG_LAYOUT_2}) {
      // The size alone selects the layout. A HOB that matches neither keeps layout 0 and zero
      // counts, and its data is never read at offsets it may not have.
      if (view.dataSize != layout->Size) continue;
      view.layout = layout->Number;
      view.countA = ReadField32(data, layout->TableA.CountOffset);
      view.countB = ReadField32(data, layout->TableB.CountOffset);
    }
    section.hobs.push_back(view);
    // The next search must start behind this HOB, or it would find the same one forever.
    list = NextHob(&hob->Header);
  }
  return section;
}

void BoardConfigText(std::ostringstream &out, const BoardConfigSection &section) {
  out << "\nBoard configuration HOB (aac08905-6700-48aa-b88c-ca1e53c55da0): ";
  if (section.hobs.empty()) {
    out << "none\n";
    return;
  }
  out << section.hobs.size() << "\n";
  for (const auto &h : section.hobs) {
    if (h.layout == 0) {
      out << "  " << h.dataSize << " bytes, not a layout of this board\n";
      continue;
    }
    out << "  layout " << h.layout << " (" << h.dataSize << " bytes): table A " << h.countA << " record"
        << (h.countA == 1 ? "" : "s") << ", table B " << h.countB << " record" << (h.countB == 1 ? "" : "s") << "\n";
  }
}

nlohmann::json BoardConfigJson(const BoardConfigSection &section) {
  nlohmann::json hobs = nlohmann::json::array();
  for (const auto &h : section.hobs)
    hobs.push_back({{"layout", h.layout}, {"size", h.dataSize}, {"count_a", h.countA}, {"count_b", h.countB}});
  return hobs;
}

}  // namespace boardsim
