// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SHA-256 entry points under the names and conventions of the crypto library the
// module is written against (OpenSSL's SHA256_Init/Update/Final: 1 for success; the
// standard calling convention, EFIAPI), for the firmware image only; the host build
// links the library itself.
#include "Efi.h"
#include "cryptolib/Sha256.h"

// The library's own name for its context, as its callers declare these functions
// (firmware/flashprotect/Sha256.h): one declaration of each across a link-time
// optimised image.
struct SHA256state_st : Sha256Context {};

extern "C" {

int EFIAPI SHA256_Init(SHA256state_st *context) {
  if (!context) return 0;
  Sha256Init(*context);
  return 1;
}

int EFIAPI SHA256_Update(SHA256state_st *context, const void *data, size_t length) {
  if (!context || (!data && length != 0)) return 0;
  Sha256Update(*context, data, length);
  return 1;
}

int EFIAPI SHA256_Final(unsigned char *digest, SHA256state_st *context) {
  if (!context || !digest) return 0;
  Sha256Final(digest, *context);
  return 1;
}

}  // extern "C"
