// SPDX-License-Identifier: BSD-2-Clause-Patent
// PCI configuration access by mechanism 1, for the chipset registers the serial
// console programs before any PCI library exists. Each access runs with interrupts
// disabled and puts back the CONFIG_ADDRESS value it found, so a user of 0xCF8 that
// this code interrupts, or that interrupts it, keeps its address.
#pragma once

#include <cstdint>

// The packed address these functions take: bus << 20 | device << 15 |
// function << 12 | register, the layout of the PCI Express enhanced configuration
// window's offsets.
inline constexpr uint32_t PCI_ADDRESS_BUS_SHIFT = 20;
inline constexpr uint32_t PCI_ADDRESS_DEVICE_SHIFT = 15;
inline constexpr uint32_t PCI_ADDRESS_FUNCTION_SHIFT = 12;
inline constexpr uint32_t PCI_BUS_MASK = 0xFF;
inline constexpr uint32_t PCI_DEVICE_MASK = 0x1F;
inline constexpr uint32_t PCI_FUNCTION_MASK = 0x7;

constexpr uint32_t PciConfigAddress(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg) {
  return bus << PCI_ADDRESS_BUS_SHIFT | device << PCI_ADDRESS_DEVICE_SHIFT | function << PCI_ADDRESS_FUNCTION_SHIFT |
         reg;
}

// Reads the 16-bit register at `address` (register offset even).
uint16_t PciConfigRead16(uint32_t address);
// Reads the 32-bit register at `address` (register offset a multiple of 4).
uint32_t PciConfigRead32(uint32_t address);
// Writes the 16-bit register at `address` (register offset even).
void PciConfigWrite16(uint32_t address, uint16_t value);
// Writes the 32-bit register at `address` (register offset a multiple of 4).
void PciConfigWrite32(uint32_t address, uint32_t value);
