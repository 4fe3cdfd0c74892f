// SPDX-License-Identifier: BSD-2-Clause-Patent
// The ME modules of the board, as this one's neighbours: the message PPI, which
// carries a request to the ME through its mailbox and brings the answer back, and
// the location PPI, which says where the ME's PCI device is.
#pragma once

#include "MePpis.h"
#include "PeiServices.h"

namespace ppis {

extern const ME_MESSAGE_PPI MAILBOX_ME_MESSAGE;

// Installs MeMessagePpi. Returns InstallPpi's status.
EFI_STATUS EFIAPI MeMessageEntryPoint(void *FileHandle, const EFI_PEI_SERVICES **PeiServices);

// A location PPI that answers with the board's fixed place (segment 0, bus 0, device
// 22), for boards whose ME module publishes one.
extern const ME_LOCATION_PPI FIXED_ME_LOCATION;
EFI_STATUS EFIAPI MeLocationEntryPoint(void *FileHandle, const EFI_PEI_SERVICES **PeiServices);

}  // namespace ppis
