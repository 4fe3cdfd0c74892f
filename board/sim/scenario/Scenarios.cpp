// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "scenario/Scenarios.h"
#include "pei/BoardPcdDatabase.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "memcore/CoreWarningLog.h"
#include "scenario/FlashProtectScenarios.h"
#include "scenario/NumberText.h"
#include "scenario/Scenario.h"
#include "scenario/SetupVariableStore.h"
#include "memcore/CoreRecordLayout.h"
#include "devices/SwtpmProcess.h"

namespace sim {

// The platform's environment module leaves its record in this GUID HOB: byte 1
// the environment type.
constexpr EFI_GUID ENVIRONMENT_INFO_HOB = Guid("bea8d1f4-c2fd-4d74-bdf2-b7b54034d7c0");
namespace {

using nlohmann::json;

// ---- built-in scenarios -------------------------------------------------------------

Scenario Base(const std::string &name, const std::string &description, uint32_t boots) {
  Scenario s;
  s.name = name;
  s.description = description;
  // Each boot gets its own copy of the default setup, so a later change to one boot leaves the
  // others alone. What has to hold for a whole scenario must be set in every element.
  s.boots.assign(boots, DefaultFirmwareSetup());
  return s;
}

// The board keeps its DIMMs in one flat list: socket by socket, channel by channel within a
// socket, slot by slot within a channel. EmptyChannel and ReadDimms compute the same index in
// factored form, so a change of layout must reach all three. A position past the list throws from
// at().
void FailDimm(Scenario &s, uint32_t socket, uint32_t channel, uint32_t slot, uint8_t major = 0x0A) {
  Dimm &d = s.board.dimms.at(socket * DimmSlots::CHANNELS * DimmSlots::SLOTS + channel * DimmSlots::SLOTS + slot);
  d.failing = true;
  d.major = major;
}

// Empties every slot of the channel, since one DIMM left in place would keep the channel
// populated. Only the presence flag changes; the other DIMM fields keep their values.
void EmptyChannel(Scenario &s, uint32_t socket, uint32_t channel) {
  for (uint32_t slot = 0; slot < DimmSlots::SLOTS; ++slot)
    s.board.dimms.at((socket * DimmSlots::CHANNELS + channel) * DimmSlots::SLOTS + slot).present = false;
}

std::vector<Scenario> BuiltIns() {
  // The list is built from scratch on each call and holds copies. A block can therefore push its
  // scenario, go on editing the local one and push it again as a variant.
  std::vector<Scenario> all;
  {
    Scenario s = Base("dimm-failure",
                      "socket 0, channel 5, DIMM 1 fails training (major 0x0A): boot 1 records it and resets, boot 2 "
                      "reports it and trains without the channel",
                      2);
    FailDimm(s, 0, 5, 1);
    all.push_back(s);
  }
  all.push_back(Base("healthy", "every DIMM trains: one boot that completes", 1));
  {
    Scenario s = Base("s3-resume",
                      "a normal boot, then the resume from S3: the operating system saves the TPM's state "
                      "(TPM2_Shutdown(STATE)) before it suspends, the resume's TPM2_Startup(STATE) takes it, slot 4 "
                      "saves it again; the ME flag comes from setup (MeRcConfiguration byte 0x73)",
                      2);
    // This mode on the second boot also affects the first: SuspendsToRamAfter looks one boot
    // ahead, so RunScenario has boot 1 end with the operating system's suspend.
    s.boots[1].bootMode = BOOT_ON_S3_RESUME;
    // Set in both boots, because each has its own copy of the setup variables.
    for (auto &boot : s.boots) SetSetupByte(boot, setup_store::ME_RC_CONFIGURATION, 0x73, 1);
    s.afterCompletedBoot = BootEnd::WarmReset;
    all.push_back(s);
  }
  {
    Scenario s =
        Base("socket1-failure",
             "socket 1, channel 3, DIMM 0 fails training: recorded, reset for, and taken out on the next boot", 2);
    FailDimm(s, 1, 3, 0);
    all.push_back(s);
  }
  {
    Scenario s = Base("hook-table",
                      "a healthy boot, after which the core calls every slot whose call leaves nothing behind (2, 3, "
                      "5 to 15, 17 to 19, 21 to 25, 27) with arguments (0, 0): the hook table's defaults",
                      1);
    for (uint32_t slot :
         {2u, 3u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 17u, 18u, 19u, 21u, 22u, 23u, 24u, 25u, 27u})
      s.boots[0].slotsAfterBoot.push_back(slot);
    all.push_back(s);
  }
  {
    // Channels without DIMMs on both sockets are out of service from the start:
    // the out-of-service map the fatal error handler takes names them.
    Scenario s = Base("empty-channels",
                      "socket 0, channel 2 and socket 1, channel 6 hold no DIMM: one boot that "
                      "completes without them",
                      1);
    EmptyChannel(s, 0, 2);
    EmptyChannel(s, 1, 6);
    all.push_back(s);
    // The first scenario is already copied into the list, so from here the same local, empty
    // channels included, becomes the second one. Name, description and boots must all be replaced
    // before the next push.
    s.name = "empty-channels-failure";
    s.description =
        "the board of empty-channels, and socket 0, channel 5, DIMM 1 fails training: the record's out-of-service "
        "map names the empty channels of both sockets, boot 2 trains without channel F";
    // Two fresh setups replace the single one: the failure is recorded in the first boot, and the
    // second runs without the failing channel.
    s.boots.assign(2, DefaultFirmwareSetup());
    FailDimm(s, 0, 5, 1);
    all.push_back(s);
  }
  {
    // Slot 4 speaks to the TPM only with a reset pending (or on resume from S3/S4):
    // a CMOS-backed setting out of step with setup asks for one.
    Scenario s = Base("tpm-state-save",
                      "the CMOS-backed setting (CMOS 0x7D) differs from setup, so a reset is pending: slot 4 quiets "
                      "the PM events and sends TPM2_Shutdown through the TPM driver's FIFO submit",
                      1);
    s.board.cmos[0x7D] = 0x30;
    all.push_back(s);
    s.name = "tpm12-state-save";
    s.description =
        "the board of tpm-state-save with a TPM 1.2 on TIS 1.3: slot 4 sends TPM_SaveState through its own TIS "
        "transport at locality 0";
    // Three things have to agree for a TPM 1.2: the part's family, its interface and the instance
    // PCD of each boot. The defaults describe a TPM 2.0 to the firmware, so changing the board
    // alone would leave the two sides at odds.
    s.board.tpm.family = TpmFamily::Tpm12;
    s.board.tpm.interface = TpmInterfaceKind::Tis;
    for (auto &boot : s.boots) boot.tpmInstance = board_pcd::TPM_INSTANCE_TPM12;
    all.push_back(s);
  }
  // One scenario comes from each row of the protection table, so a row added there appears here as
  // "flash-" plus its name. Rows that end their first boot in a cold reset get a second boot to
  // settle in.
  for (const FlashProtectRow &row : FlashProtectRows()) {
    Scenario s = Base(std::string("flash-") + row.name,
                      std::string("flash write protection from the state '") + row.name +
                          "': the decision, the MSRs per socket and FlashProtectHob",
                      row.coldReset ? 2 : 1);
    // The result needs no test, as the name comes from the table being searched. Each call sets up
    // one boot's variable and PCD, and writes the same starting MSR value to the shared board
    // again.
    for (auto &boot : s.boots) ApplyFlashProtectRow(row.name, s.board, boot);
    all.push_back(s);
  }
  return all;
}

// ---- scenario files -----------------------------------------------------------------

struct ScenarioError {
  // The whole text for the user, starting with the path of the offending value where there is one.
  // The readers throw it from any depth, and ScenarioFromJson catches it and hands it out as its
  // error string.
  std::string message;
};

// A value as a message shows it: its JSON text, cut short after a line's worth.
constexpr size_t ECHO_LIMIT = 60;
// Calls itself for nested containers, and each level cuts its own text at the limit. The depth is
// bounded for parsed files, because ParseWatch refuses deep nesting before a value can get here.
std::string Echo(const json &value) {
  // Containers are cut before they are printed, so a deep or long one costs no more
  // than a short one.
  if (value.is_array() || value.is_object()) {
    std::string text = value.is_array() ? "[" : "{";
    // The length is tested before each element, so a list of a million numbers stops after the few
    // that fill the limit.
    for (auto it = value.begin(); it != value.end() && text.size() <= ECHO_LIMIT; ++it) {
      // Longer than the opening bracket means an element is already there, so a comma is due.
      if (text.size() > 1) text += ",";
      // Going through a json value quotes and escapes the key as it would stand in a file.
      if (value.is_object()) text += json(it.key()).dump() + ":";
      text += Echo(*it);
    }
    // A text within the limit means the loop reached the last element, so closing the bracket
    // below is truthful. A longer one may have stopped early and ends in dots instead.
    if (text.size() > ECHO_LIMIT) return text.substr(0, ECHO_LIMIT) + "...";
    return text + (value.is_array() ? "]" : "}");
  }
  const std::string text = value.dump();
  return text.size() > ECHO_LIMIT ? text.substr(0, ECHO_LIMIT) + "..." : text;
}

// A key as a message names it: cut short after 40 characters.
std::string ShortKey(const std::string &key) { return key.size() > 40 ? key.substr(0, 40) + "..." : key; }

// A refused number's message, with the text it quotes cut short after 40 characters.
std::string CutQuote(std::string message, const std::string &text) {
  // Must match the way ParseNumber quotes its input. If the two forms differ, the search finds
  // nothing and the message goes out uncut.
  const std::string quoted = "\"" + text + "\"";
  const size_t at = message.find(quoted);
  if (text.size() > 40 && at != std::string::npos)
    message.replace(at, quoted.size(), "\"" + text.substr(0, 40) + "...\"");
  return message;
}

// Being noreturn lets value-returning readers such as Number and BootMode end in a call to it
// without a return statement.
[[noreturn]] void Fail(const std::string &path, const std::string &expected, const json &got) {
  throw ScenarioError{path + ": expected " + expected + ", got " + Echo(got)};
}

// Accepts three spellings of one value: a JSON integer, a JSON float without a fraction, and a
// string in ParseNumber's syntax, which is how hex gets into JSON. The result is never above max,
// so callers may narrow it to the width their limit implies.
uint64_t Number(const json &j, const std::string &path, uint64_t max) {
  // The parser stores integers without a minus sign as unsigned, so this branch takes the ordinary
  // case.
  if (j.is_number_unsigned()) {
    const auto v = j.get<uint64_t>();
    if (v > max) Fail(path, "a number no larger than " + std::to_string(max), j);
    return v;
  }
  // Only negative integers get this far, since the unsigned ones were handled above.
  if (j.is_number_integer()) Fail(path, "a number from 0 to " + std::to_string(max), j);
  // 1e0 is one as JSON writes it; a fraction is no count, index or byte.
  if (j.is_number_float()) {
    const double d = j.get<double>();
    // Negatives go before the cast below, because converting a negative double of -1 or less to an
    // unsigned type is undefined.
    if (d < 0) Fail(path, "a number from 0 to " + std::to_string(max), j);
    // The cast drops the fraction, so 2.5 becomes 2 and no longer matches, while 3.0 does. The cap
    // of 1e19 keeps the cast within 64 bits: 1e20 is cut to 1e19, differs from itself uncut and is
    // refused.
    if (d != static_cast<double>(static_cast<uint64_t>(std::min(d, 1e19))))
      Fail(path, "a whole number no larger than " + std::to_string(max), j);
    if (d > static_cast<double>(max)) Fail(path, "a number no larger than " + std::to_string(max), j);
    return static_cast<uint64_t>(d);
  }
  if (j.is_string()) {
    uint64_t v = 0;
    const std::string error = ParseNumber(j.get<std::string>(), max, v);
    // ParseNumber quotes the whole input, so a very long string is shortened before it goes into
    // the message.
    if (!error.empty()) throw ScenarioError{path + ": " + CutQuote(error, j.get<std::string>())};
    return v;
  }
  Fail(path, "a number (decimal, or a \"0x...\" string) no larger than " + std::to_string(max), j);
}

bool Bool(const json &j, const std::string &path) {
  // Strict on purpose of the format: 0, 1 and "true" are refused, not converted.
  if (!j.is_boolean()) Fail(path, "true or false", j);
  return j.get<bool>();
}

std::string Text(const json &j, const std::string &path) {
  if (!j.is_string()) Fail(path, "a string", j);
  return j.get<std::string>();
}

// A scenario's name goes into titles, file names and terminal lines; its description
// onto one line of --list-scenarios. Both printable, one line, a line's length.
constexpr size_t MAX_NAME = 64;
constexpr size_t MAX_DESCRIPTION = 400;
std::string Name(const json &j, const std::string &path, size_t max) {
  const std::string text = Text(j, path);
  // Checked before the characters are looked at, so the message gives the length and does not
  // repeat an overlong text.
  if (text.size() > max)
    throw ScenarioError{path + ": expected at most " + std::to_string(max) + " characters, got " +
                        std::to_string(text.size())};
  for (size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, the bytes of a UTF-8 sequence are negative and would pass for control
    // characters below 0x20. As unsigned they are 0x80 or more and are accepted.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", c);
      // Positions count from 1: a tab as the first character is reported as character 1.
      throw ScenarioError{path + ": a control character (" + code + ") at character " + std::to_string(i + 1) +
                          "; names and descriptions are printable text"};
    }
  }
  return text;
}

void KnownKeys(const json &object, const std::string &path, std::initializer_list<const char *> keys) {
  // Also the type check for the readers that call this first: afterwards they can use contains()
  // and look keys up by name without meeting an array or a number.
  if (!object.is_object()) Fail(path, "an object", object);
  for (const auto &[key, value] : object.items()) {
    bool known = false;
    for (const char *k : keys) known = known || key == k;
    // An unknown key is an error, not ignored, so a misspelt one cannot quietly leave its default
    // in force. The message lists the accepted keys, which means a new key must be added to its
    // reader's list before it can be used.
    if (!known) {
      std::string list;
      for (const char *k : keys) list += std::string(list.empty() ? "" : ", ") + k;
      throw ScenarioError{path + "." + ShortKey(key) + ": not a key of this object (known: " + list + ")"};
    }
  }
}

EFI_BOOT_MODE BootMode(const json &j, const std::string &path) {
  // The match is exact, including case: "S3" is refused.
  const std::string mode = Text(j, path);
  if (mode == "normal") return BOOT_WITH_FULL_CONFIGURATION;
  if (mode == "s3") return BOOT_ON_S3_RESUME;
  if (mode == "s4") return BOOT_ON_S4_RESUME;
  Fail(path, "\"normal\", \"s3\" or \"s4\"", j);
}

void ReadDimms(const json &list, Scenario &s) {
  if (!list.is_array()) Fail("dimms", "an array of DIMM slots", list);
  std::map<size_t, size_t> entryOfSlot;  // slot index on the board -> the dimms[] entry that named it
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string path = "dimms[" + std::to_string(i) + "]";
    const json &d = list[i];
    KnownKeys(d, path,
              {"socket", "channel", "slot", "present", "failing", "major", "minor", "entry_type", "dimm_given"});
    // The position has no default; the other keys are optional and leave the slot as the board has
    // it.
    for (const char *key : {"socket", "channel", "slot"})
      if (!d.contains(key)) throw ScenarioError{path + "." + key + ": missing"};
    // The three limits keep the index computed below inside the board's DIMM list.
    const auto socket = Number(d["socket"], path + ".socket", DimmSlots::SOCKETS - 1);
    const auto channel = Number(d["channel"], path + ".channel", DimmSlots::CHANNELS - 1);
    const auto slot = Number(d["slot"], path + ".slot", DimmSlots::SLOTS - 1);
    const size_t index = (socket * DimmSlots::CHANNELS + channel) * DimmSlots::SLOTS + slot;
    // emplace leaves an existing entry alone and returns it, so first->second is the number of the
    // earlier dimms[] element. Without this test the later element would silently override fields
    // of the earlier one.
    if (const auto [first, added] = entryOfSlot.emplace(index, i); !added)
      throw ScenarioError{path + ": socket " + std::to_string(socket) + ", channel " + std::to_string(channel) +
                          ", slot " + std::to_string(slot) + " is given twice (first in dimms[" +
                          std::to_string(first->second) + "])"};
    // The board's own slot is changed in place, so fields the file leaves out keep their defaults.
    Dimm &dimm = s.board.dimms.at(index);
    if (d.contains("present")) dimm.present = Bool(d["present"], path + ".present");
    if (d.contains("failing")) dimm.failing = Bool(d["failing"], path + ".failing");
    if (d.contains("major")) dimm.major = static_cast<uint8_t>(Number(d["major"], path + ".major", 0xFF));
    if (d.contains("minor")) dimm.minor = static_cast<uint8_t>(Number(d["minor"], path + ".minor", 0xFF));
    if (d.contains("entry_type"))
      dimm.entryType = static_cast<uint8_t>(Number(d["entry_type"], path + ".entry_type", 0xFF));
    if (d.contains("dimm_given")) dimm.dimmGiven = Bool(d["dimm_given"], path + ".dimm_given");
    // Tests the slot after the file's values are merged in, so a default counts as much as a given
    // value.
    if (!dimm.present && dimm.failing)
      throw ScenarioError{path + ": present: false and failing: true: an empty slot has no DIMM to fail"};
    // The core writes the entry types it knows; of any other it writes nothing, and
    // the board's handler would look for a failure that is not in the log.
    if (d.contains("entry_type") && memcore::WarningEntrySize(dimm.entryType) == 0)
      throw ScenarioError{path +
                          ".entry_type: expected a warning-log entry type the core writes (1 to 10, "
                          "0x15, 0x19), got " +
                          Echo(d["entry_type"])};
  }
}

void ReadMe(const json &me, Scenario &s) {
  KnownKeys(me, "me",
            {"present", "hidden", "disabled", "ready_after_ms", "state_starting", "state_ready", "error", "mode",
             "status3_field", "flag_bit", "kind_code", "kind_detail", "answer"});
  MeBehaviour &b = s.board.me;
  if (me.contains("present")) b.present = Bool(me["present"], "me.present");
  // Writes the same field as "present", inverted, and comes after it. With both given, "hidden"
  // decides: present true and hidden true leaves the ME absent.
  if (me.contains("hidden")) b.present = !Bool(me["hidden"], "me.hidden");
  if (me.contains("disabled")) s.board.meDisabled = Bool(me["disabled"], "me.disabled");
  if (me.contains("ready_after_ms")) {
    const json &r = me["ready_after_ms"];
    // "never" is stored as -1, which no number can produce, since Number refuses negatives. Any
    // other string goes on to Number, so "0x10" still works as 16 milliseconds.
    b.readyAfterMs = r.is_string() && r.get<std::string>() == "never"
                         ? -1
                         : static_cast<int64_t>(Number(r, "me.ready_after_ms", 100000));
  }
  // Serves wider and narrower fields too, despite its name: max is the field's largest value. A
  // value beyond it is refused, not masked, so 0x1F for a four-bit field is an error and does not
  // become 0xF.
  auto nibble = [&](const char *key, uint8_t &field, uint64_t max) {
    if (me.contains(key)) field = static_cast<uint8_t>(Number(me[key], std::string("me.") + key, max));
  };
  nibble("state_starting", b.stateWhileStarting, 0xF);
  nibble("state_ready", b.stateWhenReady, 0xF);
  nibble("error", b.errorField, 0xF);
  nibble("mode", b.modeField, 0xF);
  nibble("status3_field", b.status3Field, 7);
  nibble("kind_code", b.kindCode, 7);
  nibble("kind_detail", b.kindDetail, 0xFF);
  if (me.contains("flag_bit")) b.flagBitSet = Bool(me["flag_bit"], "me.flag_bit");
  if (me.contains("answer")) {
    const std::string a = Text(me["answer"], "me.answer");
    if (a == "normal") {
      b.answer = MeBehaviour::Answer::Normal;
    } else if (a == "flag-clear") {
      b.answer = MeBehaviour::Answer::ResponseFlagClear;
    } else if (a == "wrong-length") {
      b.answer = MeBehaviour::Answer::WrongLength;
    } else if (a == "none") {
      b.answer = MeBehaviour::Answer::None;
    } else {
      // The default answer stays in force only when the key is left out; a misspelt one ends here.
      Fail("me.answer", "\"normal\", \"flag-clear\", \"wrong-length\" or \"none\"", me["answer"]);
    }
  }
}

// ---- device faults (key "device_faults") ----------------------------------------------
// The fault plans of every device model, each under its device's name; the ME's and
// the BMC's also stand under "me" and "bmc".

void ReadDeviceFaults(const json &faults, Scenario &s) {
  KnownKeys(faults, "device_faults", {"rtc", "lpc", "super_io", "uart", "reset", "tpm", "acpi_pm", "spi", "bmc"});
  BoardConfig &board = s.board;
  // Writes the field only when the key is there. A fault already set, by a default or by a part of
  // the file read earlier, survives unless it is named here with false.
  auto flag = [](const json &device, const std::string &path, const char *key, bool &field) {
    if (device.contains(key)) field = Bool(device[key], path + "." + key);
  };
  if (faults.contains("rtc")) {
    const json &d = faults["rtc"];
    KnownKeys(d, "device_faults.rtc", {"update_stuck", "reads_all_ones"});
    flag(d, "device_faults.rtc", "update_stuck", board.rtcFaults.updateInProgressStuck);
    flag(d, "device_faults.rtc", "reads_all_ones", board.rtcFaults.readsAllOnes);
  }
  if (faults.contains("lpc")) {
    const json &d = faults["lpc"];
    KnownKeys(d, "device_faults.lpc", {"decode_veto", "mirrors_locked"});
    flag(d, "device_faults.lpc", "decode_veto", board.lpcFaults.decodeVeto);
    flag(d, "device_faults.lpc", "mirrors_locked", board.lpcFaults.mirrorsLocked);
  }
  if (faults.contains("super_io")) {
    KnownKeys(faults["super_io"], "device_faults.super_io", {"absent"});
    flag(faults["super_io"], "device_faults.super_io", "absent", board.superIoFaults.absent);
  }
  if (faults.contains("uart")) {
    const json &d = faults["uart"];
    KnownKeys(d, "device_faults.uart", {"absent", "transmitter_stuck_after", "fifo_unusable"});
    flag(d, "device_faults.uart", "absent", board.uartFaults.absent);
    flag(d, "device_faults.uart", "fifo_unusable", board.uartFaults.fifoUnusable);
    if (d.contains("transmitter_stuck_after"))
      board.uartFaults.transmitterStuckAfter = static_cast<uint32_t>(
          Number(d["transmitter_stuck_after"], "device_faults.uart.transmitter_stuck_after", 0xFFFFFFFF));
  }
  if (faults.contains("reset")) {
    KnownKeys(faults["reset"], "device_faults.reset", {"ignored"});
    flag(faults["reset"], "device_faults.reset", "ignored", board.resetFaults.ignoreResets);
  }
  if (faults.contains("tpm")) {
    const json &d = faults["tpm"];
    // One path variable serves both the key check and the messages, so they name the same place.
    const std::string path = "device_faults.tpm";
    KnownKeys(d, path,
              {"absent", "never_ready", "burst_count_zero", "expect_stuck", "never_completes", "response_tag",
               "extra_response_bytes"});
    flag(d, path, "absent", board.tpmFaults.absent);
    flag(d, path, "never_ready", board.tpmFaults.neverReady);
    flag(d, path, "burst_count_zero", board.tpmFaults.burstCountStuckZero);
    flag(d, path, "expect_stuck", board.tpmFaults.expectStuck);
    flag(d, path, "never_completes", board.tpmFaults.neverCompletes);
    if (d.contains("response_tag"))
      board.tpmFaults.responseTag = static_cast<uint16_t>(Number(d["response_tag"], path + ".response_tag", 0xFFFF));
    if (d.contains("extra_response_bytes"))
      board.tpmFaults.extraResponseBytes =
          static_cast<uint32_t>(Number(d["extra_response_bytes"], path + ".extra_response_bytes", 4096));
  }
  if (faults.contains("acpi_pm")) {
    KnownKeys(faults["acpi_pm"], "device_faults.acpi_pm", {"pm1_status_stuck"});
    if (faults["acpi_pm"].contains("pm1_status_stuck"))
      board.acpiPmFaults.pm1StatusStuck = static_cast<uint16_t>(
          Number(faults["acpi_pm"]["pm1_status_stuck"], "device_faults.acpi_pm.pm1_status_stuck", 0xFFFF));
  }
  if (faults.contains("spi")) {
    const json &d = faults["spi"];
    KnownKeys(d, "device_faults.spi", {"bar_unprogrammed", "no_descriptor"});
    flag(d, "device_faults.spi", "bar_unprogrammed", board.spiFaults.barUnprogrammed);
    flag(d, "device_faults.spi", "no_descriptor", board.spiFaults.noDescriptor);
  }
  // These are the same fields the top-level "bmc" object sets. Read takes that object first, so
  // where both name a fault, the value here wins.
  if (faults.contains("bmc")) {
    const json &d = faults["bmc"];
    KnownKeys(d, "device_faults.bmc", {"absent", "never_idle", "completion_code"});
    flag(d, "device_faults.bmc", "absent", board.bmcFaults.absent);
    flag(d, "device_faults.bmc", "never_idle", board.bmcFaults.neverIdle);
    if (d.contains("completion_code"))
      board.bmcFaults.selCompletionCode =
          static_cast<uint8_t>(Number(d["completion_code"], "device_faults.bmc.completion_code", 0xFF));
  }
}

// ---- the rest of the scenario -------------------------------------------------------

uint32_t SetupIndexByName(const std::string &name, const std::string &path) {
  // The name is widened character by character to compare with the UTF-16 form, which suits the
  // table's ASCII names. The index returned is the one setup_store::VARIABLES and SetSetupByte
  // use.
  for (uint32_t i = 0; i < setup_store::VARIABLE_COUNT; ++i)
    if (SetupVariableName(i) == std::u16string(name.begin(), name.end())) return i;
  throw ScenarioError{path + ": \"" + name + "\" is not one of the twelve setup variables"};
}

// ---- the TPM and the core's PlatformSettings ----------------------------------

// "tpm": {"family": "1.2" | "2.0" | "none", "interface": "tis" | "ptp-fifo" | "crb",
// "backend": "model" | "swtpm"}. The family is the part's and TpmInstancePcd's;
// "none" builds the firmware without a TPM (no driver module, no PCD). A TPM 1.2
// part has the TIS interface; a TPM 2.0 part the PTP FIFO (default) or CRB one.
void ReadTpm(const json &tpm, Scenario &s) {
  // The order of steps matters here. The family comes first, because it sets the default
  // interface; the conflicts with "none" are refused next; then the boots get their PCD, and only
  // after that may "interface" replace the default and be checked against the family.
  KnownKeys(tpm, "tpm", {"family", "interface", "backend"});
  TpmTisConfig &config = s.board.tpm;
  bool none = false;
  if (tpm.contains("family")) {
    const std::string family = Text(tpm["family"], "tpm.family");
    if (family == "1.2") {
      config.family = TpmFamily::Tpm12;
      // Set along with the family, so that {"family": "1.2"} alone gives a consistent part. An
      // explicit interface is read further down and overrides it.
      config.interface = TpmInterfaceKind::Tis;
    } else if (family == "2.0") {
      config.family = TpmFamily::Tpm20;
      config.interface = TpmInterfaceKind::PtpFifo;
    } else if (family == "none") {
      none = true;
    } else {
      Fail("tpm.family", "\"1.2\", \"2.0\" or \"none\"", tpm["family"]);
    }
  }
  if (none && tpm.contains("interface"))
    throw ScenarioError{"tpm.interface: with tpm.family \"none\" the board has no TPM part, so no interface"};
  // Comparing the json value directly is false for anything but that string, without throwing. A
  // backend of the wrong type is left for Text to report below; "model" is accepted with "none".
  if (none && tpm.contains("backend") && tpm["backend"] == "swtpm")
    throw ScenarioError{
        "tpm.backend: swtpm with tpm.family \"none\": a board without a TPM has nothing for swtpm "
        "to stand behind"};
  // No part: nothing decodes the TPM's registers.
  if (none) s.board.tpmFaults.absent = true;
  // Runs even when the file gives no family: the PCD then follows the family the board already
  // has, so part and firmware agree in every boot.
  for (auto &boot : s.boots) {
    boot.tpmDriver = !none;
    if (none) {
      // No instance at all, as opposed to one naming a TPM the board lacks.
      boot.tpmInstance.reset();
    } else {
      boot.tpmInstance =
          config.family == TpmFamily::Tpm12 ? board_pcd::TPM_INSTANCE_TPM12 : board_pcd::TPM_INSTANCE_TPM20;
    }
  }
  if (tpm.contains("interface")) {
    const std::string kind = Text(tpm["interface"], "tpm.interface");
    if (kind == "tis") {
      config.interface = TpmInterfaceKind::Tis;
    } else if (kind == "ptp-fifo") {
      config.interface = TpmInterfaceKind::PtpFifo;
    } else if (kind == "crb") {
      config.interface = TpmInterfaceKind::Crb;
    } else {
      Fail("tpm.interface", "\"tis\", \"ptp-fifo\" or \"crb\"", tpm["interface"]);
    }
    // Tested on the final pair, not on the keys, so it also catches an interface given without a
    // family that clashes with the board's default.
    if (config.family == TpmFamily::Tpm12 && config.interface != TpmInterfaceKind::Tis)
      throw ScenarioError{"tpm.interface: a TPM 1.2 part has the TIS interface only"};
    if (config.family == TpmFamily::Tpm20 && config.interface == TpmInterfaceKind::Tis)
      throw ScenarioError{"tpm.interface: a TPM 2.0 part has the PTP FIFO or CRB interface"};
  }
  if (tpm.contains("backend")) {
    const std::string backend = Text(tpm["backend"], "tpm.backend");
    if (backend == "swtpm") {
      // Reported while the file is read, before any boot has started, when the program cannot be
      // found.
      if (SwtpmProcess::Binary().empty())
        throw ScenarioError{"tpm.backend: swtpm is not installed (scripts/setup installs it)"};
      // Only notes the choice in the board's configuration; no process is started here.
      config.startSwtpm = true;
    } else if (backend != "model") {
      Fail("tpm.backend", "\"model\" or \"swtpm\"", tpm["backend"]);
    }
  }
}

// "platform_settings": {"OFFSET": VALUE}: bytes of the core's PlatformSettings policy
// record on top of its defaults, in every boot (0xF11 the flash-protection option,
// 0xE8D the board configuration HOB).
void ReadPlatformSettings(const json &settings, Scenario &s) {
  if (!settings.is_object()) Fail("platform_settings", "an object of \"OFFSET\": VALUE", settings);
  for (const auto &[key, value] : settings.items()) {
    uint64_t offset = 0;
    // The offset is a JSON key and so always text, which is why it goes straight to ParseNumber:
    // "0xF11" and "3857" name the same byte. The limit is the record's last byte.
    const std::string error = ParseNumber(key, core_records::PlatformSettings::SIZE - 1, offset);
    if (!error.empty())
      throw ScenarioError{"platform_settings." + ShortKey(key) + ": the offset " + CutQuote(error, key)};
    const auto byte = static_cast<uint8_t>(Number(value, "platform_settings." + key, 0xFF));
    // Replaces a value DefaultFirmwareSetup put at the same offset, which is how a file can turn
    // the board configuration HOB off.
    for (auto &boot : s.boots) boot.platformSettings[static_cast<uint32_t>(offset)] = byte;
  }
}

Scenario Read(const json &root) {
  // The keys are handled in the order of the code below, not in the file's order. Where two of
  // them reach the same state, the one handled later wins: "flash_protect" overwrites the three
  // protection bytes a "setup" entry may have set, and "device_faults" overrides "bmc".
  KnownKeys(root, "scenario",
            {"name",
             "description",
             "boots",
             "boot_modes",
             "restart",
             "cmos",
             "dimms",
             "setup",
             "pcds",
             "me",
             "ipmi",
             "bmc",
             "environment_type",
             "cpuid",
             "flash_protect",
             "tpm",
             "platform_settings",
             "device_faults",
             "recovery_switch",
             "setup_cache"});
  // Read before everything else, because Base makes this many setups and the later keys are
  // applied to each of them. A file without the key gets one boot.
  const uint32_t boots = root.contains("boots") ? static_cast<uint32_t>(Number(root["boots"], "boots", 16)) : 1;
  // Number has only an upper limit, so zero needs its own test.
  if (boots == 0) throw ScenarioError{"boots: a scenario has at least one boot"};
  Scenario s =
      Base(root.contains("name") ? Name(root["name"], "name", MAX_NAME) : "file",
           root.contains("description") ? Name(root["description"], "description", MAX_DESCRIPTION) : "", boots);
  if (root.contains("restart")) {
    const std::string r = Text(root["restart"], "restart");
    if (r == "warm") {
      s.afterCompletedBoot = BootEnd::WarmReset;
    } else if (r != "power-cycle") {
      // "power-cycle" is accepted but sets nothing, leaving the scenario's default as it is.
      Fail("restart", "\"power-cycle\" or \"warm\"", root["restart"]);
    }
  }
  if (root.contains("boot_modes")) {
    const json &modes = root["boot_modes"];
    // The size test keeps s.boots[i] below in range. A shorter list is fine: the boots it does not
    // reach keep the default mode.
    if (!modes.is_array() || modes.size() > boots) Fail("boot_modes", "an array of at most 'boots' boot modes", modes);
    for (size_t i = 0; i < modes.size(); ++i)
      s.boots[i].bootMode = BootMode(modes[i], "boot_modes[" + std::to_string(i) + "]");
  }
  if (root.contains("cmos")) {
    if (!root["cmos"].is_object()) Fail("cmos", "an object of \"INDEX\": VALUE", root["cmos"]);
    for (const auto &[key, value] : root["cmos"].items()) {
      uint64_t index = 0;
      // The limit of 0x7F makes the cast of the index to a byte lossless.
      const std::string error = ParseNumber(key, 0x7F, index);
      if (!error.empty()) throw ScenarioError{"cmos." + ShortKey(key) + ": the CMOS index " + CutQuote(error, key)};
      s.board.cmos[static_cast<uint8_t>(index)] = static_cast<uint8_t>(Number(value, "cmos." + key, 0xFF));
    }
  }
  if (root.contains("dimms")) ReadDimms(root["dimms"], s);
  if (root.contains("setup")) {
    const json &list = root["setup"];
    if (!list.is_array()) Fail("setup", "an array of {variable, byte, value}", list);
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string path = "setup[" + std::to_string(i) + "]";
      KnownKeys(list[i], path, {"variable", "byte", "value", "boot"});
      for (const char *key : {"variable", "byte", "value"})
        if (!list[i].contains(key)) throw ScenarioError{path + "." + key + ": missing"};
      const uint32_t index = SetupIndexByName(Text(list[i]["variable"], path + ".variable"), path + ".variable");
      // The largest offset is that of the named variable's last byte in the table, the size the
      // default setups gave it. An offset beyond it is reported with its path here, since
      // SetSetupByte would only return false.
      const auto byte =
          static_cast<uint32_t>(Number(list[i]["byte"], path + ".byte", setup_store::VARIABLES[index].Size - 1));
      const auto value = static_cast<uint8_t>(Number(list[i]["value"], path + ".value", 0xFF));
      const bool oneBoot = list[i].contains("boot");
      // Boots count from 1 in the file, which leaves 0 free to mean that no boot was named. Number
      // lets a typed 0 through, hence the test that follows.
      const auto only = oneBoot ? Number(list[i]["boot"], path + ".boot", boots) : 0;
      if (oneBoot && only == 0) throw ScenarioError{path + ".boot: boots count from 1"};
      // With three boots and "boot": 2, only b = 1 is changed; without the key all three are.
      for (uint32_t b = 0; b < boots; ++b)
        if (!oneBoot || b + 1 == only) SetSetupByte(s.boots[b], index, byte, value);
    }
  }
  if (root.contains("pcds")) {
    KnownKeys(root["pcds"], "pcds", {"screen_output", "serial_copy"});
    // Entries 0 and 1 are the screen and serial switches by their position in
    // DefaultFirmwareSetup. Code that reorders that list or inserts ahead of them would make these
    // keys change the wrong PCD.
    for (auto &boot : s.boots) {
      if (root["pcds"].contains("screen_output"))
        boot.pcds[0].Value = Number(root["pcds"]["screen_output"], "pcds.screen_output", 0xFF);
      if (root["pcds"].contains("serial_copy"))
        boot.pcds[1].Value = Number(root["pcds"]["serial_copy"], "pcds.serial_copy", 0xFF);
    }
  }
  if (root.contains("me")) ReadMe(root["me"], s);
  if (root.contains("ipmi")) {
    const bool ipmi = Bool(root["ipmi"], "ipmi");
    for (auto &boot : s.boots) boot.ipmiTransport = ipmi;
  }
  if (root.contains("bmc")) {
    KnownKeys(root["bmc"], "bmc", {"absent", "never_idle", "completion_code"});
    if (root["bmc"].contains("absent")) s.board.bmcFaults.absent = Bool(root["bmc"]["absent"], "bmc.absent");
    if (root["bmc"].contains("never_idle"))
      s.board.bmcFaults.neverIdle = Bool(root["bmc"]["never_idle"], "bmc.never_idle");
    if (root["bmc"].contains("completion_code"))
      s.board.bmcFaults.selCompletionCode =
          static_cast<uint8_t>(Number(root["bmc"]["completion_code"], "bmc.completion_code", 0xFF));
  }
  // Must come after "bmc" for its values to win, as the two share the board's BMC fault fields.
  if (root.contains("device_faults")) ReadDeviceFaults(root["device_faults"], s);
  if (root.contains("environment_type")) {
    const auto type = static_cast<uint8_t>(Number(root["environment_type"], "environment_type", 0xFF));
    // The type goes into byte 1 of an eight-byte record whose other bytes are zero. Without the
    // key no such HOB is added.
    for (auto &boot : s.boots) boot.hobs.push_back(HobSetting{ENVIRONMENT_INFO_HOB, {0, type, 0, 0, 0, 0, 0, 0}});
  }
  if (root.contains("cpuid"))
    s.board.machine.cpuidLeaf1Eax = static_cast<uint32_t>(Number(root["cpuid"], "cpuid", 0xFFFFFFFF));
  if (root.contains("flash_protect")) {
    // Takes the row's bare name: "wanted-unlocked", not the built-in scenario's
    // "flash-wanted-unlocked". The number of boots is left as the file gives it, whereas the
    // built-in scenarios take two for a row that cold resets.
    const std::string row = Text(root["flash_protect"], "flash_protect");
    for (auto &boot : s.boots)
      if (!ApplyFlashProtectRow(row, s.board, boot)) throw ScenarioError{"flash_protect: \"" + row + "\" is not a row"};
  }
  if (root.contains("tpm")) ReadTpm(root["tpm"], s);
  if (root.contains("platform_settings")) ReadPlatformSettings(root["platform_settings"], s);
  if (root.contains("recovery_switch")) {
    // MemorySettings 0x8AA, the core's fatal-error recovery switch: 1 on (the core's
    // default), anything else off.
    constexpr uint32_t RECOVERY_SWITCH_OFFSET = 0x8AA;
    const auto value = static_cast<uint8_t>(Number(root["recovery_switch"], "recovery_switch", 0xFF));
    for (auto &boot : s.boots) boot.memorySettings[RECOVERY_SWITCH_OFFSET] = value;
  }
  if (root.contains("setup_cache")) {
    // Where the setup cache comes from: built by slot 0 from variable storage, or
    // not to be had, for want of the variable service or of room for its HOB.
    const std::string cache = Text(root["setup_cache"], "setup_cache");
    // There is at least one boot, so a misspelt value always reaches the Fail below, although it
    // is tested inside the loop.
    for (auto &boot : s.boots) {
      if (cache == "no-variable-service") {
        boot.absentPpis.push_back(READ_ONLY_VARIABLE2_PPI_GUID);
      } else if (cache == "hob-refused") {
        boot.setupCacheHobRefused = true;
      } else if (cache != "built") {
        Fail("setup_cache", "\"built\", \"no-variable-service\" or \"hob-refused\"", root["setup_cache"]);
      }
    }
  }
  return s;
}

}  // namespace

std::vector<std::string> BuiltInScenarioNames() {
  std::vector<std::string> names;
  // Builds every scenario in full to read its name, so the names always match what BuiltInScenario
  // can find.
  for (const Scenario &s : BuiltIns()) names.push_back(s.name);
  return names;
}

std::optional<Scenario> BuiltInScenario(const std::string &name) {
  // The temporary list lives until the loop ends, and the return copies the match out of it, so
  // the caller gets a scenario of its own to change.
  for (Scenario &s : BuiltIns())
    if (s.name == name) return s;
  return std::nullopt;
}

namespace {

// A scenario nests four levels at most; anything deeper is refused while it is read,
// before it costs stack.
constexpr int MAX_NESTING = 64;

// Watches the parser: refuses nesting past MAX_NESTING and a key given twice in one
// object, naming where.
class ParseWatch {
 public:
  // Called by the parser at each start, key, value and end. It keeps one frame per open container,
  // so that Path can say where the parser stands. Refusal is by exception, which passes through
  // the parser to ScenarioFromJson.
  bool operator()(int depth, json::parse_event_t event, json &parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        // The depth counts the containers already open and is 0 for the outermost, so 64 levels
        // pass and the 65th is refused.
        if (depth >= MAX_NESTING)
          throw ScenarioError{Path() + ": nested deeper than " + std::to_string(MAX_NESTING) + " levels"};
        frames_.push_back(Frame{event == json::parse_event_t::array_start, 0, {}, {}});
        break;
      case json::parse_event_t::key:
        if (!frames_.empty()) {
          Frame &f = frames_.back();
          f.key = parsed.get<std::string>();
          // The key is stored in the frame before this test, so Path ends with the repeated key.
          // Left to itself, the parser would keep one of the two values and say nothing.
          if (!f.keys.insert(f.key).second) throw ScenarioError{Path() + ": the key is given twice"};
        }
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        // The pop has to come before Next: the container just closed was itself an element of the
        // one around it, and it is that outer array's index which must advance.
        if (!frames_.empty()) frames_.pop_back();
        Next();
        break;
      case json::parse_event_t::value:
        Next();
        break;
    }
    // True keeps the value in the result; false would make the parser drop it.
    return true;
  }

 private:
  // One open container. An array uses only index, the position of the element being read; an
  // object uses key, the last one seen, and keys, all those seen so far.
  struct Frame {
    bool array;
    size_t index;
    std::string key;
    std::set<std::string> keys;
  };
  void Next() {
    // Does nothing inside an object, where the next key event moves the position on.
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }
  std::string Path() const {
    std::string path;
    for (const Frame &f : frames_) {
      if (f.array) {
        // For the second element of "dimms" the frames give "dimms", then "[1]", and a key in it
        // adds ".socket".
        path += "[" + std::to_string(f.index) + "]";
      } else if (!f.key.empty() || !f.keys.empty()) {
        // An object whose first key is still to come adds nothing. Testing keys as well lets an
        // empty string used as a key count as one.
        path += (path.empty() ? "" : ".") + ShortKey(f.key);
      }
      // Cut inside the loop, so a deeply nested place does not build a long path first.
      if (path.size() > 60) return path.substr(0, 60) + "...";
    }
    return path.empty() ? "scenario" : path;
  }
  std::vector<Frame> frames_;
};

}  // namespace

std::optional<Scenario> ScenarioFromJson(const std::string &text, std::string &error) {
  json root;
  try {
    // `//` and `/* */` comments are allowed, as in the README's example.
    ParseWatch watch;
    // The lambda refers to the one ParseWatch, so its frames persist even if the parser copies the
    // callback. The two flags turn on exceptions and the skipping of comments.
    root = json::parse(
        text, [&watch](int depth, json::parse_event_t event, json &parsed) { return watch(depth, event, parsed); },
        true, true);
  } catch (const ScenarioError &e) {
    error = e.message;
    return std::nullopt;
  } catch (const json::exception &e) {
    // Not only syntax: a number too large for any JSON number type is refused by
    // the parser with an out_of_range error, and must not end boardsim.
    error = std::string("not JSON: ") + e.what();
    return std::nullopt;
  }
  try {
    // A separate step from parsing: the text is valid JSON by now, so what fails here is its
    // content. On success the error string is left untouched.
    return Read(root);
  } catch (const ScenarioError &e) {
    error = e.message;
  } catch (const json::exception &e) {
    // For JSON library errors, which are not ScenarioErrors, so that they too become a message and
    // do not leave this function.
    error = e.what();
  }
  return std::nullopt;
}

bool SuspendsToRamAfter(const Scenario &scenario, uint32_t index) {
  // The index counts from 0. In a normal boot followed by an S3 resume, it is true for 0 and false
  // for 1, as nothing follows the last boot.
  return index + 1 < scenario.boots.size() && scenario.boots[index + 1].bootMode == BOOT_ON_S3_RESUME;
}

std::vector<BootOutcome> RunScenario(const Scenario &scenario, Board &board, const BootObserver &atEnd) {
  // Gets one outcome per boot, in order, so outcomes[i] belongs to scenario.boots[i].
  std::vector<BootOutcome> outcomes;
  for (uint32_t i = 0; i < scenario.boots.size(); ++i) {
    // A reset keeps nothing the UART sent: each boot's serial output is its own.
    board.uart().ClearSentBytes();
    // A new session for each boot on the one board that all of them share. It asks for memory with
    // the last boot's leftovers in place, which obliges this function to settle them before anyone
    // inspects that memory.
    FirmwareSession firmware(board, scenario.boots[i], MemoryRegion::HandOut::WithLeftovers);
    outcomes.push_back(RunBoot(
        board,
        [&] {
          firmware.StartFirmware();
          firmware.RunMemoryInit();
          firmware.RunSlotsAfterBoot();
          // Comes last in the boot's work, after the extra slot calls, so the suspend acts on a
          // boot that has finished everything else.
          if (SuspendsToRamAfter(scenario, i)) firmware.RunOsSuspendToRam();
        },
        [&](const BootOutcome &outcome) {
          // Has to precede the observer: until it runs, memory this boot never wrote may still
          // show what an earlier one left, and the observer would take that for this boot's doing.
          firmware.SettleLeftovers();
          // Observers count boots from 1, as the scenario files do. The observer may be empty,
          // hence the test.
          if (atEnd) atEnd(i + 1, firmware, board, outcome);
        },
        scenario.afterCompletedBoot));
  }
  return outcomes;
}

}  // namespace sim
