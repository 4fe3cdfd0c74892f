// SPDX-License-Identifier: BSD-2-Clause-Patent
// A number in decimal, most significant digit first, through the caller's one-byte
// writer: the probe's log and the QEMU image's run report each print to their own
// debug port.
#pragma once

#include <stdint.h>

template <typename PutChar>
void PutDecimal(uint32_t value, PutChar put) {
  char digits[10];  // 4294967295
  uint32_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) put(digits[--n]);
}
