// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "scenario/Board.h"

#include <utility>

#include "memcore/MemoryInitCore.h"

namespace sim {

Board::Board(BoardConfig config)
    : config_(std::move(config)),
      machine_(config_.machine),
      rtc_(machine_),
      pciHost_(machine_),
      lpc_(machine_, pciHost_, config_.lpcIds),
      superIo_(machine_, lpc_),
      uart_(machine_, lpc_, superIo_),
      vga_(machine_),
      resetControl_(machine_),
      postCodes_(machine_),
      checkpoints_(machine_, memcore::CORE_CHECKPOINT_PORT),
      bmc_(machine_),
      pmc_(machine_),
      dimms_(machine_, config_.dimms),
      me_(machine_, pciHost_),
      spiFlash_(machine_, pciHost_, config_.spiFlash),
      tpm_(machine_, config_.tpm),
      tpmRouting_(machine_, config_.tpmRouting),
      acpiPm_(machine_) {
  for (const auto &[index, value] : config_.cmos) rtc_.SetByte(index, value);
  rtc_.faults() = config_.rtcFaults;
  lpc_.faults() = config_.lpcFaults;
  superIo_.faults() = config_.superIoFaults;
  uart_.faults() = config_.uartFaults;
  resetControl_.faults() = config_.resetFaults;
  tpm_.faults() = config_.tpmFaults;
  acpiPm_.faults() = config_.acpiPmFaults;
  bmc_.faults() = config_.bmcFaults;
  pmc_.SetMeDisabled(config_.meDisabled);
  me_.behaviour() = config_.me;
  spiFlash_.faults() = config_.spiFaults;
}

std::array<std::string, SerialTerminal::ROWS> Board::SerialScreen() const {
  SerialTerminal terminal;
  terminal.Feed(uart_.SentBytes());
  return terminal.Screen();
}

void Board::Reset(BootEnd kind) {
  // Power coming back is a cold start for everything on the board; what survives a
  // power loss (CMOS on its battery, the SEL in the BMC's flash, the DIMMs) also
  // survives a cold reset.
  if (kind == BootEnd::PowerLoss) kind = BootEnd::ColdReset;
  machine_.ResetProcessors(kind);
  machine_.ClearTrace();
  machine_.ClearFigures();
  // Warm and cold resets both assert PLTRST#, which returns the PCH's LPC bridge and
  // its DMI registers, the super I/O (on LRESET#) with its UART, the display
  // adapter and the reset control register to their power-on state: every boot
  // has to open decoding and program the console again. The RTC and its CMOS run
  // from the battery well, which no platform reset touches, so the records and
  // settings of earlier boots are still there. Fault plans describe the board, not
  // its state, and stay.
  rtc_.Reset(kind);
  pciHost_.Reset(kind);
  lpc_.Reset(kind);
  superIo_.Reset(kind);
  uart_.Reset(kind);
  vga_.Clear();
  resetControl_.Reset(kind);
  // PLTRST# is also the TPM's _TPM_Init; the PM1 status bits sit in the resume well.
  tpm_.Reset(kind);
  acpiPm_.Reset(kind);
  pmc_.Reset(kind);
  // The BMC runs on standby power: only its KCS transfer in flight is lost.
  bmc_.Reset(kind);
  me_.Reset(kind);
  spiFlash_.Reset(kind);
}

}  // namespace sim
