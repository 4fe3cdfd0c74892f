// SPDX-License-Identifier: BSD-2-Clause-Patent
// SHA-256 (FIPS 180-4) as the platform's crypto library provides it to firmware:
// the OpenSSL-compatible one-shot context API. The firmware image leaves these
// three symbols for that library to resolve; the host links libcrypto.
#pragma once

#include <cstddef>

#include "Efi.h"

struct SHA256state_st;  // opaque: the module only hands out context memory

// Bytes of context memory the library needs on IA32.
inline constexpr size_t SHA256_CONTEXT_SIZE = 112;

// The library is built apart from the module, with the platform's standard calling
// convention.
extern "C" {
int EFIAPI SHA256_Init(SHA256state_st *c);
int EFIAPI SHA256_Update(SHA256state_st *c, const void *data, size_t len);
int EFIAPI SHA256_Final(unsigned char *md, SHA256state_st *c);
}
