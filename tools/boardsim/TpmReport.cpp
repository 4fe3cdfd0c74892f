// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "TpmReport.h"

#include "HookCatalog.h"

#include <cstdio>
#include <sstream>

namespace boardsim {
namespace {

// "0x" and at least `digits` lower-case hex digits.
std::string Hex(uint64_t v, int digits) {
  // Digits come out lowest first and are inserted at the front. The do-while gives zero one digit.
  // Padding only widens: Hex(0x5, 4) is "0x0005", while a value with more digits than asked for is
  // shown in full.
  std::string s;
  do {
    s.insert(s.begin(), "0123456789abcdef"[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  if (digits > 0 && s.size() < static_cast<size_t>(digits)) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
  return "0x" + s;
}

std::string HexBytes(const std::vector<uint8_t> &bytes) {
  std::string s;
  // Room for a space, two digits and the terminating null.
  char b[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, i ? " %02x" : "%02x", bytes[i]);
    s += b;
  }
  return s;
}

// TPM 1.2 uses 0x00C1 to 0x00C3 for requests and 0x00C4 to 0x00C6 for responses, so one test
// serves both TpmCommandName and TpmResponseName.
bool IsTpm12Tag(uint16_t tag) { return tag >= 0x00C1 && tag <= 0x00C6; }

}  // namespace

std::string TpmCommandName(const std::vector<uint8_t> &c) {
  // Both families start a command with the same 10 bytes: tag (0 to 1), size (2 to 5) and code (6
  // to 9), all big-endian. A start-up or shutdown type follows at byte 10.
  if (c.size() < 10) return "short command";
  const uint16_t tag = sim::TpmBigEndian16(c, 0);
  const uint32_t code = sim::TpmBigEndian32(c, 6);
  const uint16_t param = sim::TpmBigEndian16(c, 10);
  // The tag is tested before the code because ordinals and TPM 2.0 command codes are separate
  // number spaces.
  if (IsTpm12Tag(tag)) {
    if (code == sim::TPM_ORD_SAVE_STATE) return "TPM_SaveState";
    if (code == sim::TPM_ORD_STARTUP) {
      if (param == sim::TPM_ST_CLEAR) return "TPM_Startup(TPM_ST_CLEAR)";
      if (param == sim::TPM_ST_STATE) return "TPM_Startup(TPM_ST_STATE)";
      return "TPM_Startup(" + Hex(param, 4) + ")";
    }
    return "TPM 1.2 ordinal " + Hex(code, 8);
  }
  // Start-up and shutdown share this form. Fewer than 12 bytes means that the 2-byte type is not
  // all there, so the brackets stay empty. The bytes 80 01 00 00 00 0c 00 00 01 45 00 00 come out
  // as "TPM2_Shutdown(TPM_SU_CLEAR)".
  auto su = [&](const char *name) {
    if (c.size() < 12) return std::string(name) + "()";
    if (param == sim::TPM_SU_CLEAR) return std::string(name) + "(TPM_SU_CLEAR)";
    if (param == sim::TPM_SU_STATE) return std::string(name) + "(TPM_SU_STATE)";
    return std::string(name) + "(" + Hex(param, 4) + ")";
  };
  if (code == sim::TPM_CC_STARTUP) return su("TPM2_Startup");
  if (code == sim::TPM_CC_SHUTDOWN) return su("TPM2_Shutdown");
  return "TPM 2.0 command " + Hex(code, 8);
}

std::string TpmResponseName(const std::vector<uint8_t> &r) {
  // Also the path for the empty response that CollectTpmSection stores when a command has no
  // recorded answer.
  if (r.size() < 10) return "no response";
  const uint16_t tag = sim::TpmBigEndian16(r, 0);
  const uint32_t code = sim::TpmBigEndian32(r, 6);
  // The response's own tag picks the table of names, not the family of the command it answers.
  if (IsTpm12Tag(tag)) {
    switch (code) {
      case sim::Tpm12Rc::SUCCESS:
        return "TPM_SUCCESS";
      case sim::Tpm12Rc::INVALID_POSTINIT:
        return "TPM_INVALID_POSTINIT";
      case sim::Tpm12Rc::FAIL:
        return "TPM_FAIL";
      case sim::Tpm12Rc::BADTAG:
        return "TPM_BADTAG";
      default:
        return Hex(code, 8);
    }
  }
  switch (code) {
    case sim::Tpm2Rc::SUCCESS:
      return "TPM_RC_SUCCESS";
    case sim::Tpm2Rc::INITIALIZE:
      return "TPM_RC_INITIALIZE";
    case sim::Tpm2Rc::VALUE_P1:
      return "TPM_RC_VALUE (parameter 1)";
    default:
      return Hex(code, 8);
  }
}

std::string TpmSenderName(uint16_t sender) {
  // The named senders are matched first; any other value is taken as a hook slot number and looked
  // up in the catalog.
  switch (sender) {
    case sim::TPM_SENDER_DRIVER:
      return "the TPM driver module";
    case sim::TPM_SENDER_OS:
      return "the operating system";
    case sim::TPM_SENDER_FIRMWARE:
      return "firmware outside the hooks";
    default:
      return "slot " + std::to_string(sender) + " (" + HookSlot(sender).name + ")";
  }
}

// Fills everything but driverEntry, which stays empty here and is left for the caller to set.
TpmSection CollectTpmSection(sim::Board &board) {
  TpmSection s;
  sim::TpmTis &tpm = board.tpm();
  s.family = sim::TpmFamilyName(tpm.config().family);
  s.partAbsent = tpm.faults().absent;
  s.interface = sim::TpmInterfaceName(tpm.config().interface);
  // A nonzero port selects swtpm. The next line replaces this text when swtpm reported an error,
  // so the report does not name a connection that was never made.
  s.backend = tpm.config().swtpmPort ? "swtpm 127.0.0.1:" + std::to_string(tpm.config().swtpmPort) : "model";
  if (!tpm.swtpmError().empty()) s.backend = "swtpm, not started: " + tpm.swtpmError();
  s.tisState = sim::TisStateName(tpm.State());
  // Without a model, phase and shutdownType stay empty and stateSaved stays false; the text and
  // JSON forms take the empty phase to mean that these are not known.
  if (const sim::TpmModel *model = tpm.model()) {
    s.phase = model->phase() == sim::TpmPhase::PostInit ? "post-init (waiting for start-up)" : "operational";
    s.stateSaved = model->stateSaved();
    if (model->shutdownType())
      s.shutdownType = *model->shutdownType() == sim::TPM_SU_STATE ? "TPM_SU_STATE" : "TPM_SU_CLEAR";
  }
  s.routing = board.tpmRouting().value();
  // The three logs run in parallel by index and reach back before this boot, so the loop starts at
  // this boot's first command. A command beyond the end of Responses gets an empty answer, and one
  // beyond the end of Senders counts as firmware outside the hooks.
  for (size_t i = tpm.FirstCommandThisBoot(); i < tpm.Commands().size(); ++i)
    s.exchanges.push_back({tpm.Commands()[i], i < tpm.Responses().size() ? tpm.Responses()[i] : std::vector<uint8_t>{},
                           i < tpm.Senders().size() ? tpm.Senders()[i] : uint16_t{sim::TPM_SENDER_FIRMWARE}});
  const auto &writes = board.acpiPm().Writes();
  // Copies the tail of the log: with five writes and a first index of 3, the writes at 3 and 4 are
  // kept.
  s.pmWrites.assign(writes.begin() + static_cast<std::ptrdiff_t>(board.acpiPm().FirstWriteThisBoot()), writes.end());
  return s;
}

std::string TpmSectionText(const TpmSection &t) {
  std::ostringstream out;
  if (t.partAbsent) {
    out << "TPM: no part on the board (nothing decodes 0xFED40000)";
  } else {
    out << "TPM: " << t.family << " on " << t.interface << " (" << t.backend << "), interface " << t.tisState;
  }
  // An empty phase drops the saved-state words as well, since "no saved state" would claim
  // something that was not observed.
  if (!t.phase.empty() && !t.partAbsent) {
    out << ", " << t.phase << (t.stateSaved ? ", state saved" : ", no saved state");
    if (!t.shutdownType.empty()) out << ", shut down with " << t.shutdownType;
  }
  out << "; register 0xFED30800 = " << Hex(t.routing, 8) << "\n";
  if (!t.driverEntry.empty()) out << "  TPM driver module: " << t.driverEntry << "\n";
  if (t.exchanges.empty()) out << "  no TPM command this boot\n";
  for (const auto &e : t.exchanges)
    out << "  " << TpmSenderName(e.sender) << ": " << TpmCommandName(e.command) << " -> " << TpmResponseName(e.response)
        << "   [" << HexBytes(e.command) << "] -> [" << HexBytes(e.response) << "]\n";
  out << "ACPI PM writes:";
  if (t.pmWrites.empty()) out << " none";
  // Two digits for each byte of the access: a 2-byte write of 0x800 to port 0x500 prints as
  // "0x500<-0x0800".
  for (const auto &w : t.pmWrites) out << " " << Hex(w.port, 3) << "<-" << Hex(w.value, 2 * w.width);
  out << "\n";
  return out.str();
}

std::string EfiStatusText(EFI_STATUS status) {
  const char *name = EfiStatusName(status);
  // A status without a name is padded to 8 digits; a wider one is not cut.
  return name != nullptr ? name : Hex(status, 8);
}

// Strings that may be missing become null instead of "". state_saved is a plain boolean even
// without a model, so a reader has to check that phase is not null before relying on it. Register,
// port and value go out as numbers, not as the hex strings of the text form.
nlohmann::json TpmSectionJson(const TpmSection &t) {
  nlohmann::json j;
  j["driver_entry"] = t.driverEntry.empty() ? nlohmann::json(nullptr) : nlohmann::json(t.driverEntry);
  j["family"] = t.family;
  j["part_present"] = !t.partAbsent;
  j["interface"] = t.interface;
  j["backend"] = t.backend;
  j["tis_state"] = t.tisState;
  j["phase"] = t.phase.empty() ? nlohmann::json(nullptr) : nlohmann::json(t.phase);
  j["state_saved"] = t.stateSaved;
  j["shutdown_type"] = t.shutdownType.empty() ? nlohmann::json(nullptr) : nlohmann::json(t.shutdownType);
  j["routing_register"] = t.routing;
  // Made an array explicitly because a default json value is null; a boot without commands then
  // gives [], and the same holds for the writes below.
  nlohmann::json exchanges = nlohmann::json::array();
  for (const auto &e : t.exchanges)
    exchanges.push_back({{"sender", TpmSenderName(e.sender)},
                         {"command", TpmCommandName(e.command)},
                         {"command_bytes", HexBytes(e.command)},
                         {"response", TpmResponseName(e.response)},
                         {"response_bytes", HexBytes(e.response)}});
  j["commands"] = exchanges;
  nlohmann::json writes = nlohmann::json::array();
  for (const auto &w : t.pmWrites) writes.push_back({{"port", w.port}, {"width", w.width}, {"value", w.value}});
  j["acpi_pm_writes"] = writes;
  return j;
}

}  // namespace boardsim
