// SPDX-License-Identifier: BSD-2-Clause-Patent
// The IPMI transport PPI of the board's BMC module: requests go to the BMC over the
// KCS system interface at 0xCA2/0xCA3. Firmware, like the module it serves.
#pragma once

#include "Ipmi.h"
#include "PeiServices.h"

namespace ppis {

// Status reads before a KCS step gives up: about 10 ms at ~1 us a port read. A BMC
// takes a byte within microseconds; one that has not answered by then is hung.
inline constexpr uint32_t KCS_WAIT_READS = 10000;

// The PEIM entry: installs the transport PPI. Returns InstallPpi's status.
EFI_STATUS EFIAPI IpmiTransportEntryPoint(void *FileHandle, const EFI_PEI_SERVICES **PeiServices);

// The PPI as installed, for tests that call the transport directly.
extern const IPMI_TRANSPORT_PPI KCS_IPMI_TRANSPORT;

}  // namespace ppis
