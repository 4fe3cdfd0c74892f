// SPDX-License-Identifier: BSD-2-Clause-Patent
// Stand-in of the board's data module: it publishes the board data PPI, whose
// GetData hands out the descriptor of the two board configuration record tables.
// Firmware like the module: its state lives in one BoardDataModule that its starter
// provides, and the tables stay owned by the starter (on the board, they are flash).
#pragma once

#include "BoardData.h"
#include "PeiServices.h"

namespace ppis {

// What the data module carries, and how it misbehaves.
struct BoardDataConfig {
  bool Absent;  // the module is not in this firmware: no PPI is installed
  const void *TableA;
  uint32_t LengthA;  // as reported; may exceed what the consumer has room for
  const void *TableB;
  uint32_t LengthB;
  EFI_STATUS CallStatus;  // an error status makes every GetData call fail with it
};

struct BoardDataModule {
  BOARD_DATA_PPI Ppi;  // first: GetData finds its module from the PPI pointer
  EFI_PEI_PPI_DESCRIPTOR Descriptor;
  BoardDataConfig Config;
  // ---- what tests read ------------------------------------------------------------
  uint32_t Calls;
  uint32_t LastSizeIn;
  EFI_GUID LastDataGuid;
};

// Clears `module`, takes `config` and, unless the module is absent, installs the PPI.
// Returns InstallPpi's status, or EFI_SUCCESS for an absent module.
EFI_STATUS BoardDataModuleStart(BoardDataModule *module, const BoardDataConfig &config);

}  // namespace ppis
