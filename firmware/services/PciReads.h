// SPDX-License-Identifier: BSD-2-Clause-Patent
// PCI configuration reads through the platform's PciAccessTable, which PlatformHost
// (registry slot 2) points to: the memory-init core's own path to configuration
// space, segments included.
#pragma once

#include <cstdint>

// `address`: bits 63:32 the segment, 27:20 bus, 19:15 device, 14:12 function, 11:0
// register. Each read hands entry 0 a PciAccessRecord built on the stack and returns
// what it wrote: all ones for a device that is absent or hidden. PlatformHost must be
// published before the first read (the core fills slot 2 before it calls a hook); a
// read without it returns all ones.
uint16_t PciRead16(uint64_t address);
uint32_t PciRead32(uint64_t address);
