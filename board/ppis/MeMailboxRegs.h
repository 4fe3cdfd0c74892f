// SPDX-License-Identifier: BSD-2-Clause-Patent
// The host side of the ME's message mailbox, as the ME message module drives it: the
// request is written a dword at a time, a write to CONTROL sends it, and the answer
// is read back a dword at a time once RESPONSE_LENGTH says how long it is.
#pragma once

#include <cstdint>

namespace MeMailboxRegs {
inline constexpr uint32_t BASE = 0xFEDA2000u;
inline constexpr uint32_t SIZE = 0x20;
inline constexpr uint32_t REQUEST = 0x00;          // write: next request dword
inline constexpr uint32_t CONTROL = 0x04;          // write: CONTROL_SEND
inline constexpr uint32_t RESPONSE_LENGTH = 0x08;  // read: bytes of the answer, 0 while there is none
inline constexpr uint32_t RESPONSE = 0x0C;         // read: next answer dword
inline constexpr uint32_t CONTROL_SEND = 1;
// Reads of RESPONSE_LENGTH before the module gives up on an answer.
inline constexpr uint32_t ANSWER_WAIT_READS = 1000;
inline constexpr uint32_t LONGEST_MESSAGE = 64;
}  // namespace MeMailboxRegs
