# SPDX-License-Identifier: BSD-2-Clause-Patent
# The probe PEIM for the boot under the virtual machine firmware (scripts/ovmf-boot):
# the memory-init core stand-in, the probe's checks and the module's serial console,
# linked like the module into build/ia32/probe.efi.
file(GLOB probe_memcore_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/board/memcore/*.cpp)
memhooks_firmware_object(
  memhooks_probe_ia32
  probe.o
  ${CMAKE_SOURCE_DIR}/targets/probe/ProbePeim.cpp
  ${CMAKE_SOURCE_DIR}/targets/probe/ProbeLog.cpp
  ${CMAKE_SOURCE_DIR}/targets/probe/ProbeRecoveryStory.cpp
  ${CMAKE_SOURCE_DIR}/targets/qemu/FwCfg.cpp
  ${CMAKE_SOURCE_DIR}/board/ppis/IpmiKcsTransport.cpp
  ${CMAKE_SOURCE_DIR}/board/ppis/SelReadBack.cpp
  ${probe_memcore_sources}
  ${CMAKE_SOURCE_DIR}/firmware/serial/SerialPort.cpp
  ${CMAKE_SOURCE_DIR}/firmware/serial/LpcDecode.cpp
  ${CMAKE_SOURCE_DIR}/firmware/serial/PciConfig.cpp
  ${CMAKE_SOURCE_DIR}/firmware/serial/SuperIoInit.cpp
  ${CMAKE_SOURCE_DIR}/firmware/services/CmosAccess.cpp
  ${CMAKE_SOURCE_DIR}/firmware/arch/ia32/ArchIa32.cpp
  ${CMAKE_SOURCE_DIR}/firmware/arch/ia32/ArchStandInsIa32.cpp)

if(NOT MEMHOOKS_PE_LD)
  return()
endif()
set(probe ${CMAKE_BINARY_DIR}/probe.efi)
add_custom_command(
  OUTPUT ${probe}
  COMMAND ${CMAKE_COMMAND} -E env PEIM_ENTRY=ProbeEntryPoint bash ${CMAKE_SOURCE_DIR}/scripts/link-peim ${MEMHOOKS_PE_LD}
          ${peim_script} ${MEMHOOKS_PE_SECTION_ALIGNMENT} ${probe} ${CMAKE_BINARY_DIR}/probe.o
  DEPENDS ${CMAKE_BINARY_DIR}/probe.o ${peim_script} memhooks_probe_ia32_image ${CMAKE_SOURCE_DIR}/scripts/link-peim
  COMMENT "Linking probe PEIM probe.efi (PE32, base relocations)")
add_custom_target(memhooks_probe_peim ALL DEPENDS ${probe})
