// SPDX-License-Identifier: BSD-2-Clause-Patent
// The firmware image's SHA-256 stand-in gives the digests the crypto library gives,
// whatever the message length and however the caller splits it into updates.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "cryptolib/Sha256.h"

namespace {

// Callers built against the library's header hand its context to the stand-in.
static_assert(sizeof(Sha256Context) == sizeof(SHA256_CTX));

std::vector<uint8_t> LibraryDigest(const std::vector<uint8_t> &message) {
  std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned length = 0;
  EXPECT_EQ(EVP_Digest(message.data(), message.size(), digest.data(), &length, EVP_sha256(), nullptr), 1);
  digest.resize(length);
  return digest;
}

std::vector<uint8_t> StandInDigest(const std::vector<uint8_t> &message, size_t chunk) {
  Sha256Context context;
  Sha256Init(context);
  for (size_t at = 0; at < message.size(); at += chunk)
    Sha256Update(context, message.data() + at, std::min(chunk, message.size() - at));
  std::vector<uint8_t> digest(SHA256_DIGEST_SIZE);
  Sha256Final(digest.data(), context);
  return digest;
}

std::vector<uint8_t> Pattern(size_t length, uint32_t seed) {
  std::vector<uint8_t> bytes(length);
  for (auto &b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

TEST(Sha256StandIn, DigestsMatchTheCryptoLibrary) {
  // Lengths around the block (64) and the padding limit (55 bytes still fit the length
  // in the same block, 56 need one more), and messages of many blocks.
  const size_t lengths[] = {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096, 100003};
  for (size_t length : lengths) {
    const std::vector<uint8_t> message = Pattern(length, static_cast<uint32_t>(length));
    SCOPED_TRACE("length " + std::to_string(length));
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{64}, size_t{65}, length ? length : 1})
      EXPECT_EQ(StandInDigest(message, chunk), LibraryDigest(message)) << "updates of " << chunk;
  }
  // The published example: "abc".
  const std::vector<uint8_t> abc = {'a', 'b', 'c'};
  const std::vector<uint8_t> expected = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                         0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                         0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  EXPECT_EQ(StandInDigest(abc, 3), expected);
}

TEST(Sha256StandIn, FinalLeavesNoMessageBytesInTheContext) {
  Sha256Context context;
  Sha256Init(context);
  const std::string secret = "flash protection table";
  Sha256Update(context, secret.data(), secret.size());
  uint8_t digest[SHA256_DIGEST_SIZE];
  Sha256Final(digest, context);
  const auto *bytes = reinterpret_cast<const uint8_t *>(&context);
  for (size_t i = 0; i < sizeof context; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

}  // namespace
