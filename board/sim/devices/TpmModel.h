// SPDX-License-Identifier: BSD-2-Clause-Patent
// The TPM behind the board's TIS/PTP interface: something that takes one command's
// bytes and gives back the response's bytes. TpmModel is the simulator's own TPM,
// answering the start-up and shut-down commands as a TPM 1.2 or 2.0 part does;
// SwtpmLink (SwtpmLink.h) forwards to a real TPM emulator instead.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

enum class TpmFamily : uint8_t { Tpm12, Tpm20 };
const char *TpmFamilyName(TpmFamily family);

class TpmEngine {
 public:
  virtual ~TpmEngine() = default;
  // _TPM_Init: the platform reset line reached the TPM. It then accepts only its
  // start-up command.
  virtual void Init() = 0;
  virtual std::vector<uint8_t> Execute(const std::vector<uint8_t> &command) = 0;
};

// Response codes the model gives, numbered as TCG's TPM 1.2 and TPM 2.0 standards number them.
namespace Tpm12Rc {
inline constexpr uint32_t SUCCESS = 0x00;
inline constexpr uint32_t BAD_PARAMETER = 0x03;
inline constexpr uint32_t FAIL = 0x09;
inline constexpr uint32_t BAD_ORDINAL = 0x0A;
inline constexpr uint32_t BAD_PARAM_SIZE = 0x19;
inline constexpr uint32_t BADTAG = 0x1E;
inline constexpr uint32_t INVALID_POSTINIT = 0x26;
}  // namespace Tpm12Rc
namespace Tpm2Rc {
inline constexpr uint32_t SUCCESS = 0x000;
inline constexpr uint32_t BAD_TAG = 0x01E;
inline constexpr uint32_t INSUFFICIENT = 0x09A;
inline constexpr uint32_t INITIALIZE = 0x100;
inline constexpr uint32_t COMMAND_SIZE = 0x142;
inline constexpr uint32_t COMMAND_CODE = 0x143;
inline constexpr uint32_t VALUE_P1 = 0x1C4;  // TPM_RC_VALUE in parameter 1
}  // namespace Tpm2Rc

// TPM 1.2 ordinals and TPM 2.0 command codes the model knows.
inline constexpr uint32_t TPM_ORD_SAVE_STATE = 0x98;
inline constexpr uint32_t TPM_ORD_STARTUP = 0x99;
inline constexpr uint32_t TPM_CC_STARTUP = 0x144;
inline constexpr uint32_t TPM_CC_SHUTDOWN = 0x145;
// TPM 1.2 start-up types; TPM 2.0 start-up and shut-down types.
inline constexpr uint16_t TPM_ST_CLEAR = 1, TPM_ST_STATE = 2, TPM_ST_DEACTIVATED = 3;
inline constexpr uint16_t TPM_SU_CLEAR = 0, TPM_SU_STATE = 1;

// Where a TPM is in its life cycle.
enum class TpmPhase : uint8_t {
  PostInit,     // after _TPM_Init: only the start-up command is accepted
  Operational,  // started
};

class TpmModel : public TpmEngine {
 public:
  explicit TpmModel(TpmFamily family) : family_(family) {}

  void Init() override { phase_ = TpmPhase::PostInit; }
  std::vector<uint8_t> Execute(const std::vector<uint8_t> &command) override;

  // ---- backdoor ---------------------------------------------------------------
  TpmFamily family() const { return family_; }
  TpmPhase phase() const { return phase_; }
  // The state a TPM_SaveState or TPM2_Shutdown(TPM_SU_STATE) preserved for the next
  // start-up, kept across _TPM_Init.
  bool stateSaved() const { return stateSaved_; }
  // The type of the last TPM2_Shutdown accepted since start-up, if any.
  std::optional<uint16_t> shutdownType() const { return shutdownType_; }
  // As an S3 entry leaves it: the state the TPM keeps for its resume.
  void SetStateSaved(bool saved) { stateSaved_ = saved; }
  // As an earlier firmware stage leaves it: started with a clear start-up.
  void SetStarted() {
    phase_ = TpmPhase::Operational;
    shutdownType_.reset();
  }

 private:
  std::vector<uint8_t> Execute12(const std::vector<uint8_t> &command);
  std::vector<uint8_t> Execute20(const std::vector<uint8_t> &command);

  TpmFamily family_;
  TpmPhase phase_ = TpmPhase::PostInit;
  bool stateSaved_ = false;
  std::optional<uint16_t> shutdownType_;
};

// Big-endian fields of TPM command and response headers.
uint32_t TpmBigEndian32(const std::vector<uint8_t> &bytes, size_t offset);
uint16_t TpmBigEndian16(const std::vector<uint8_t> &bytes, size_t offset);
// A response of header only: tag, size 10, response code.
std::vector<uint8_t> TpmHeaderResponse(uint16_t tag, uint32_t code);

}  // namespace sim
