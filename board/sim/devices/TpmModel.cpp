// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "devices/TpmModel.h"

namespace sim {

namespace {
// Answers TPM start-up, state-save and shut-down commands from a small state machine, in the TPM
// 1.2 or 2.0 format according to family_. phase_ decides which commands are accepted: after Init a
// start-up has to come first, and a second one is refused until the next Init. stateSaved_ links
// one power cycle to the next: a save sets it, and a successful start-up uses it up or discards
// it. Each answer is a bare 10-byte header, and the order of the checks decides which error a
// command with several faults gets.
constexpr size_t HEADER_SIZE = 10;
constexpr uint16_t TPM_TAG_RQU_COMMAND = 0x00C1, TPM_TAG_RQU_AUTH1 = 0x00C2, TPM_TAG_RQU_AUTH2 = 0x00C3;
constexpr uint16_t TPM_TAG_RSP_COMMAND = 0x00C4;
constexpr uint16_t TPM_ST_NO_SESSIONS = 0x8001, TPM_ST_SESSIONS = 0x8002;

bool IsTpm12RequestTag(uint16_t tag) {
  return tag == TPM_TAG_RQU_COMMAND || tag == TPM_TAG_RQU_AUTH1 || tag == TPM_TAG_RQU_AUTH2;
}
}  // namespace

const char *TpmFamilyName(TpmFamily family) { return family == TpmFamily::Tpm12 ? "TPM 1.2" : "TPM 2.0"; }

uint32_t TpmBigEndian32(const std::vector<uint8_t> &b, size_t o) {
  // A field that does not fit in the buffer reads as 0 instead of running past its end.
  if (o + 4 > b.size()) return 0;
  return (uint32_t{b[o]} << 24) | (uint32_t{b[o + 1]} << 16) | (uint32_t{b[o + 2]} << 8) | b[o + 3];
}
uint16_t TpmBigEndian16(const std::vector<uint8_t> &b, size_t o) {
  if (o + 2 > b.size()) return 0;
  return static_cast<uint16_t>((b[o] << 8) | b[o + 1]);
}

std::vector<uint8_t> TpmHeaderResponse(uint16_t tag, uint32_t code) {
  return {static_cast<uint8_t>(tag >> 8),
          static_cast<uint8_t>(tag),
          0,
          0,
          0,
          static_cast<uint8_t>(HEADER_SIZE),
          static_cast<uint8_t>(code >> 24),
          static_cast<uint8_t>(code >> 16),
          static_cast<uint8_t>(code >> 8),
          static_cast<uint8_t>(code)};
}

std::vector<uint8_t> TpmModel::Execute(const std::vector<uint8_t> &command) {
  return family_ == TpmFamily::Tpm12 ? Execute12(command) : Execute20(command);
}

std::vector<uint8_t> TpmModel::Execute12(const std::vector<uint8_t> &c) {
  auto answer = [](uint32_t code) { return TpmHeaderResponse(TPM_TAG_RSP_COMMAND, code); };
  // The size field has to equal the bytes received. A 1.2 start-up is 12 bytes: 00 C1, 00 00 00
  // 0C, 00 00 00 99 and a two-byte type.
  if (c.size() < HEADER_SIZE || TpmBigEndian32(c, 2) != c.size()) return answer(Tpm12Rc::BAD_PARAM_SIZE);
  if (!IsTpm12RequestTag(TpmBigEndian16(c, 0))) return answer(Tpm12Rc::BADTAG);
  const uint32_t ordinal = TpmBigEndian32(c, 6);
  if (ordinal == TPM_ORD_STARTUP) {
    if (phase_ != TpmPhase::PostInit) return answer(Tpm12Rc::INVALID_POSTINIT);
    if (c.size() != HEADER_SIZE + 2) return answer(Tpm12Rc::BAD_PARAM_SIZE);
    switch (TpmBigEndian16(c, HEADER_SIZE)) {
      case TPM_ST_CLEAR:
      case TPM_ST_DEACTIVATED:
        // A start-up that does not resume drops the saved state, so a later resume needs a new
        // save.
        stateSaved_ = false;
        break;
      case TPM_ST_STATE:
        // Resuming needs what TPM_SaveState kept; without it the part fails.
        if (!stateSaved_) return answer(Tpm12Rc::FAIL);
        // Saved state serves one resume: after another Init, a second TPM_ST_STATE start-up
        // without a new save gets FAIL.
        stateSaved_ = false;
        break;
      default:
        return answer(Tpm12Rc::BAD_PARAMETER);
    }
    phase_ = TpmPhase::Operational;
    return answer(Tpm12Rc::SUCCESS);
  }
  // This precedes the look at the other ordinals, so before start-up even an unknown one gets
  // INVALID_POSTINIT and not BAD_ORDINAL.
  if (phase_ == TpmPhase::PostInit) return answer(Tpm12Rc::INVALID_POSTINIT);
  if (ordinal == TPM_ORD_SAVE_STATE) {
    if (c.size() != HEADER_SIZE) return answer(Tpm12Rc::BAD_PARAM_SIZE);
    stateSaved_ = true;
    return answer(Tpm12Rc::SUCCESS);
  }
  return answer(Tpm12Rc::BAD_ORDINAL);
}

std::vector<uint8_t> TpmModel::Execute20(const std::vector<uint8_t> &c) {
  // The tag is read before the length is checked. A command shorter than two bytes reads as tag 0
  // and ends in BAD_TAG below.
  const uint16_t tag = TpmBigEndian16(c, 0);
  // A TPM 2.0 answers a TPM 1.2 command in the 1.2 format, so that 1.2 software
  // learns that it is talking to the wrong family.
  if (IsTpm12RequestTag(tag)) return TpmHeaderResponse(TPM_TAG_RSP_COMMAND, Tpm2Rc::BAD_TAG);
  auto answer = [](uint32_t code) { return TpmHeaderResponse(TPM_ST_NO_SESSIONS, code); };
  if (tag != TPM_ST_NO_SESSIONS && tag != TPM_ST_SESSIONS) return answer(Tpm2Rc::BAD_TAG);
  if (c.size() < HEADER_SIZE || TpmBigEndian32(c, 2) != c.size()) return answer(Tpm2Rc::COMMAND_SIZE);
  const uint32_t code = TpmBigEndian32(c, 6);
  // Unlike the 1.2 path, an unknown code is refused before the phase is looked at, so it gets
  // COMMAND_CODE even before start-up.
  if (code != TPM_CC_STARTUP && code != TPM_CC_SHUTDOWN) return answer(Tpm2Rc::COMMAND_CODE);
  if (code == TPM_CC_STARTUP && phase_ != TpmPhase::PostInit) return answer(Tpm2Rc::INITIALIZE);
  if (code != TPM_CC_STARTUP && phase_ == TpmPhase::PostInit) return answer(Tpm2Rc::INITIALIZE);
  // The declared size already matches, so this catches a command of 10 or 11 bytes, which has no
  // complete type field.
  if (c.size() < HEADER_SIZE + 2) return answer(Tpm2Rc::INSUFFICIENT);
  const uint16_t type = TpmBigEndian16(c, HEADER_SIZE);
  if (type != TPM_SU_CLEAR && type != TPM_SU_STATE) return answer(Tpm2Rc::VALUE_P1);
  if (code == TPM_CC_STARTUP) {
    // A resume needs the state an orderly TPM2_Shutdown(TPM_SU_STATE) kept.
    if (type == TPM_SU_STATE && !stateSaved_) return answer(Tpm2Rc::VALUE_P1);
    stateSaved_ = false;
    phase_ = TpmPhase::Operational;
    shutdownType_.reset();
    return answer(Tpm2Rc::SUCCESS);
  }
  // Assigned both ways: a later TPM_SU_CLEAR shutdown withdraws the state an earlier TPM_SU_STATE
  // one kept. The phase stays Operational, so further shutdowns are accepted and the last one
  // counts.
  stateSaved_ = type == TPM_SU_STATE;
  shutdownType_ = type;
  return answer(Tpm2Rc::SUCCESS);
}

}  // namespace sim
