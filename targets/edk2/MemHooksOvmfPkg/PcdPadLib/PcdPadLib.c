// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The pad PCDs' library: no code, its INF's [Pcd] section is what it is for.
**/

#include <Base.h>

/**
  The library's one symbol: a NULL library with no object would not link.

  @return 0.
**/
UINT8
EFIAPI
PcdPadLibPresent (
  VOID
  )
{
  return 0;
}
