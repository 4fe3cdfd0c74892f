// SPDX-License-Identifier: BSD-2-Clause-Patent
// SHA-256 (FIPS 180-4) for the firmware image: the stand-in for the platform's crypto
// library, which provides the digest that flash protection loads into its MSRs. Code
// that runs in place from flash: no heap, no globals, the state lives in the caller's
// context.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr unsigned SHA256_DIGEST_SIZE = 32;
inline constexpr unsigned SHA256_BLOCK_SIZE = 64;

// The context in the layout of the crypto library's SHA256_CTX (112 bytes on IA32), so
// that a caller built against that library's header can hand it to this one.
struct Sha256Context {
  uint32_t State[8];
  uint32_t LengthLow;                     // message length in bits, low 32 bits
  uint32_t LengthHigh;                    // and high 32 bits
  uint32_t Block[SHA256_BLOCK_SIZE / 4];  // the partial block, as bytes
  uint32_t BlockUsed;                     // bytes held in Block
  uint32_t DigestLength;
};
static_assert(sizeof(Sha256Context) == 112, "SHA256_CTX layout");

// Starts a digest. Never fails.
void Sha256Init(Sha256Context &context);
// Adds `length` bytes. A message of 2^64 bits or more wraps its length, as FIPS 180-4
// does not define longer ones.
void Sha256Update(Sha256Context &context, const void *data, size_t length);
// Writes the 32-byte digest and wipes the context.
void Sha256Final(uint8_t *digest, Sha256Context &context);
