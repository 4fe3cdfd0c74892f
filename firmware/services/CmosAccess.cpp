// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "services/CmosAccess.h"

#include "Arch.h"
#include "services/RtcRegs.h"

namespace {

void SettlingDelay() { Arch::IoWrite8(RtcRegs::IO_DELAY_PORT, RtcRegs::IO_DELAY_VALUE); }

void SelectIndex(uint8_t index) {
  Arch::IoWrite8(RtcRegs::INDEX_PORT, index);
  SettlingDelay();
}

}  // namespace

EFI_STATUS CmosWaitReady() {
  SelectIndex(RtcRegs::REGISTER_A);
  uint32_t readsLeft = CMOS_UPDATE_WAIT_READS;
  uint8_t registerA;
  const bool ended =
      Arch::IoReadWhile8(RtcRegs::DATA_PORT, RtcRegs::REGISTER_A_UIP, RtcRegs::REGISTER_A_UIP, &registerA, &readsLeft);
  return ended ? EFI_SUCCESS : EFI_TIMEOUT;
}

uint8_t CmosRead(uint8_t index) {
  // Only the time registers change during an update; the RAM bytes this module uses
  // are safe to touch even when the wait gave up on a stuck RTC.
  (void)CmosWaitReady();
  SelectIndex(index);
  const uint8_t value = Arch::IoRead8(RtcRegs::DATA_PORT);
  SettlingDelay();
  return value;
}

void CmosWrite(uint8_t index, uint8_t value) {
  (void)CmosWaitReady();
  SelectIndex(index);
  Arch::IoWrite8(RtcRegs::DATA_PORT, value);
  SettlingDelay();
}
