// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "services/BoardPcd.h"

#include "PlatformPcds.h"
#include "services/PeiServicesAccess.h"

bool ReadBoardPcd8(uint32_t token, uint8_t &value) {
  const auto *pcd = static_cast<const EFI_PEI_PCD_PPI *>(LocatePpiOrNull(PI_PCD_PPI_GUID));
  if (pcd == nullptr) return false;
  value = pcd->Get8(&BOARD_PCD_TOKEN_SPACE_GUID, token);
  return true;
}
