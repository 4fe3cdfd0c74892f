// SHA-256 (FIPS 180-4) as the platform's crypto library provides it to firmware:
// the OpenSSL-compatible one-shot context API. The firmware image leaves these
// three symbols for that library to resolve; the host links libcrypto.
#pragma once

#include <cstddef>

struct SHA256state_st;  // opaque: the module only hands out context memory

// Bytes of context memory the library needs on IA32.
inline constexpr size_t SHA256_CONTEXT_SIZE = 112;

extern "C" {
int SHA256_Init(SHA256state_st *c);
int SHA256_Update(SHA256state_st *c, const void *data, size_t len);
int SHA256_Final(unsigned char *md, SHA256state_st *c);
}
