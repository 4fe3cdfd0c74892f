// SPDX-License-Identifier: BSD-2-Clause-Patent
// The simulated two-socket board: the machine and every device model on it. A Board
// lives across boots; Reset() applies what a reset does to each device on the board
// (CMOS is battery-backed and survives, processor state and RAM do not).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "Machine.h"
#include "devices/AcpiPmIo.h"
#include "devices/Bmc.h"
#include "devices/DimmSlots.h"
#include "devices/LpcBridge.h"
#include "devices/MeDevice.h"
#include "devices/PchPowerManagement.h"
#include "devices/PciConfigHost.h"
#include "devices/PostCode.h"
#include "devices/ResetControl.h"
#include "devices/RtcCmos.h"
#include "devices/SerialTerminal.h"
#include "devices/SpiFlashController.h"
#include "devices/SuperIo.h"
#include "devices/TpmTis.h"
#include "devices/Uart16550.h"
#include "devices/VgaText.h"

namespace sim {

struct BoardConfig {
  MachineConfig machine;
  // CMOS contents the board arrives with (index -> byte), on top of the RTC's own
  // power-on values: records and settings left by earlier boots.
  std::map<uint8_t, uint8_t> cmos;
  LpcBridge::Ids lpcIds;
  // Fault plans: how each device misbehaves from the first boot on.
  RtcCmosFaults rtcFaults;
  LpcBridgeFaults lpcFaults;
  SuperIoFaults superIoFaults;
  Uart16550Faults uartFaults;
  ResetControlFaults resetFaults;
  // The TPM: family, interface and timing (optionally a swtpm behind it), its fault
  // plan, and the chipset's TPM routing register at 0xFED30800.
  TpmTisConfig tpm;
  TpmTisFaults tpmFaults;
  uint32_t tpmRouting = 0;
  AcpiPmIoFaults acpiPmFaults;
  BmcFaults bmcFaults;
  bool meDisabled = false;  // the ME-disable indication in the PCH's power management
  MeBehaviour me;
  // The DIMMs in the board's 32 slots: all present and good unless told otherwise.
  DimmSlots::Population dimms{};
  // The SPI flash controller and the flash parts behind it.
  SpiFlashConfig spiFlash;
  SpiFlashFaults spiFaults;
};

class Board {
 public:
  explicit Board(BoardConfig config = {});
  Board(const Board &) = delete;
  Board &operator=(const Board &) = delete;

  Machine &machine() { return machine_; }
  const BoardConfig &config() const { return config_; }

  RtcCmos &rtc() { return rtc_; }
  PciConfigHost &pciHost() { return pciHost_; }
  LpcBridge &lpc() { return lpc_; }
  SuperIo &superIo() { return superIo_; }
  Uart16550 &uart() { return uart_; }
  VgaText &vga() { return vga_; }
  ResetControl &resetControl() { return resetControl_; }
  PostCode &postCodes() { return postCodes_; }
  TpmTis &tpm() { return tpm_; }
  TpmRoutingRegister &tpmRouting() { return tpmRouting_; }
  AcpiPmIo &acpiPm() { return acpiPm_; }
  // The port the memory-init core names for the fatal major code.
  PostCode &checkpoints() { return checkpoints_; }
  Bmc &bmc() { return bmc_; }
  PchPowerManagement &pmc() { return pmc_; }
  DimmSlots &dimms() { return dimms_; }
  MeDevice &me() { return me_; }
  SpiFlashController &spiFlash() { return spiFlash_; }

  // What a terminal on the serial line shows after everything the UART has sent.
  std::array<std::string, SerialTerminal::ROWS> SerialScreen() const;

  // What a reset of the given kind does to the board's hardware.
  void Reset(BootEnd kind);

 private:
  BoardConfig config_;
  Machine machine_;
  RtcCmos rtc_;
  PciConfigHost pciHost_;
  LpcBridge lpc_;
  SuperIo superIo_;
  Uart16550 uart_;
  VgaText vga_;
  ResetControl resetControl_;
  PostCode postCodes_;
  PostCode checkpoints_;
  Bmc bmc_;
  PchPowerManagement pmc_;
  DimmSlots dimms_;
  MeDevice me_;
  SpiFlashController spiFlash_;
  TpmTis tpm_;
  TpmRoutingRegister tpmRouting_;
  AcpiPmIo acpiPm_;
};

}  // namespace sim
