// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cryptolib/Sha256.h"

namespace {

constexpr uint32_t ROUND_CONSTANTS[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t INITIAL_STATE[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline uint32_t Rotr(uint32_t x, unsigned n) { return x >> n | x << (32 - n); }

// The partial block is kept as bytes in the context's words.
inline uint8_t *BlockBytes(Sha256Context &c) { return reinterpret_cast<uint8_t *>(c.Block); }

void Compress(uint32_t state[8], const uint8_t *block) {
  uint32_t w[64];
  for (unsigned i = 0; i < 16; ++i)
    w[i] =
        static_cast<uint32_t>(block[4 * i]) << 24 | block[4 * i + 1] << 16 | block[4 * i + 2] << 8 | block[4 * i + 3];
  for (unsigned i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6],
           h = state[7];
  for (unsigned i = 0; i < 64; ++i) {
    const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + ROUND_CONSTANTS[i] + w[i];
    const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

}  // namespace

void Sha256Init(Sha256Context &context) {
  for (unsigned i = 0; i < 8; ++i) context.State[i] = INITIAL_STATE[i];
  context.LengthLow = 0;
  context.LengthHigh = 0;
  for (auto &word : context.Block) word = 0;
  context.BlockUsed = 0;
  context.DigestLength = SHA256_DIGEST_SIZE;
}

void Sha256Update(Sha256Context &context, const void *data, size_t length) {
  const auto *bytes = static_cast<const uint8_t *>(data);
  // The length in bits, 64 bits wide, kept in two words so that IA32 code needs no
  // 64-bit shift helpers from a compiler run-time it does not have.
  const uint32_t bitsLow = static_cast<uint32_t>(length) << 3;
  const uint32_t bitsHigh = static_cast<uint32_t>(static_cast<uint64_t>(length) >> 29);
  context.LengthHigh += bitsHigh + (context.LengthLow + bitsLow < context.LengthLow ? 1u : 0u);
  context.LengthLow += bitsLow;
  uint8_t *block = BlockBytes(context);
  while (length > 0) {
    const size_t room = SHA256_BLOCK_SIZE - context.BlockUsed;
    const size_t take = length < room ? length : room;
    for (size_t i = 0; i < take; ++i) block[context.BlockUsed + i] = bytes[i];
    context.BlockUsed += static_cast<uint32_t>(take);
    bytes += take;
    length -= take;
    if (context.BlockUsed == SHA256_BLOCK_SIZE) {
      Compress(context.State, block);
      context.BlockUsed = 0;
    }
  }
}

void Sha256Final(uint8_t *digest, Sha256Context &context) {
  uint8_t *block = BlockBytes(context);
  const uint32_t low = context.LengthLow, high = context.LengthHigh;
  block[context.BlockUsed++] = 0x80;
  // The 8-byte length must fit after the padding: otherwise one more block.
  if (context.BlockUsed > SHA256_BLOCK_SIZE - 8) {
    while (context.BlockUsed < SHA256_BLOCK_SIZE) block[context.BlockUsed++] = 0;
    Compress(context.State, block);
    context.BlockUsed = 0;
  }
  while (context.BlockUsed < SHA256_BLOCK_SIZE - 8) block[context.BlockUsed++] = 0;
  for (unsigned i = 0; i < 4; ++i) {
    block[56 + i] = static_cast<uint8_t>(high >> (24 - 8 * i));
    block[60 + i] = static_cast<uint8_t>(low >> (24 - 8 * i));
  }
  Compress(context.State, block);
  for (unsigned i = 0; i < 8; ++i)
    for (unsigned j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(context.State[i] >> (24 - 8 * j));
  // The context held the message; leave nothing of it on the stack it came from.
  uint8_t *wipe = reinterpret_cast<uint8_t *>(&context);
  for (size_t i = 0; i < sizeof context; ++i) wipe[i] = 0;
}
