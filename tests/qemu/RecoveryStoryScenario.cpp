// The default recovery story as the simulated board tells it, for the qemu label:
// DIMM 0 of socket 0, channel B fails training. Boot 1: the memory-init core's boot
// reaches the fatal error handler, which records the DIMM in CMOS, logs it to the
// BMC and resets; boot 2: the boot-time report shows the channel and the DIMM, the
// core trains without that channel and memory comes up.
//
//   qemu-recovery-story --fw-cfg FILE   writes the scenario for the QEMU image and
//                                       prints the simulated board's boots as JSON
//                                       (the fields boardsim --json gives them)
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "board/Scenario.h"
#include "boardsim/FwCfgScenario.h"

namespace {

constexpr uint32_t MAX_BOOTS = 4;

std::string Hex(const uint8_t *bytes, size_t count) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(b, sizeof b, "%02x", bytes[i]);
    s += b;
  }
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 || std::string(argv[1]) != "--fw-cfg") {
    std::cerr << "usage: qemu-recovery-story --fw-cfg FILE\n";
    return 2;
  }
  sim::Board board;
  sim::Dimm &failing = board.dimms().At(0, 1, 0);
  failing.failing = true;
  const sim::FirmwareSetup setup = sim::DefaultFirmwareSetup();
  if (!boardsim::WriteFwCfgScenario(argv[2], board, setup, boardsim::FwCfgBootFlow::MemoryInit)) {
    std::cerr << "qemu-recovery-story: could not write " << argv[2] << "\n";
    return 1;
  }

  nlohmann::json boots = nlohmann::json::array();
  for (uint32_t number = 1; number <= MAX_BOOTS; ++number) {
    nlohmann::json boot;
    sim::FirmwareSession firmware(board, setup);
    const size_t serialBefore = board.uart().SentBytes().size();
    const sim::BootOutcome outcome = sim::RunBoot(
        board,
        [&] {
          firmware.StartFirmware();
          firmware.RunMemoryInit();
        },
        [&](const sim::BootOutcome &ended) {
          const auto &sent = board.uart().SentBytes();
          const size_t from = sent.size() >= serialBefore ? serialBefore : 0;
          boot["boot"] = number;
          boot["end"] = sim::BootEndName(ended.end);
          boot["serial_bytes"] = Hex(sent.data() + from, sent.size() - from);
          boot["screen"] = board.vga().Screen();
          boot["cmos"] = Hex(board.rtc().Bytes().data(), board.rtc().Bytes().size());
          boot["hooks"] = nlohmann::json::array();
          nlohmann::json sel = nlohmann::json::array();
          for (const sim::SelRecord &r : board.bmc().StoredSelRecords())
            sel.push_back({{"bytes", Hex(r.bytes.data(), r.bytes.size())}});
          boot["sel"] = sel;
        });
    boots.push_back(boot);
    if (outcome.end != sim::BootEnd::WarmReset && outcome.end != sim::BootEnd::ColdReset) break;
  }
  std::cout << nlohmann::json{{"boots", boots}}.dump(2) << "\n";
  return 0;
}
