# SPDX-License-Identifier: BSD-2-Clause-Patent
# The module as a firmware build takes it in: a PE32 image with base relocations
# (build/ia32/memhooks.efi), so a PEI core can run it in place or shadow it into
# memory. The SHA-256 functions it leaves to the platform's crypto library come, in
# this image only, from the freestanding stand-in in cryptolib/.
#
# The mingw linker reads our ELF objects and writes PE32 with a .reloc section; an
# ELF image converted with objcopy would carry no base relocations. File alignment
# equals section alignment (32 bytes), so file offsets are the image's RVAs and the
# image can execute straight from the firmware volume.
memhooks_firmware_object(memhooks_cryptolib_ia32 cryptolib.o ${CMAKE_SOURCE_DIR}/board/cryptolib/Sha256.cpp
                         ${CMAKE_SOURCE_DIR}/board/cryptolib/Sha256OpenSslNames.cpp)

find_program(MEMHOOKS_PE_LD i686-w64-mingw32-ld)
if(NOT MEMHOOKS_PE_LD)
  message(STATUS "i686-w64-mingw32-ld not found: memhooks.efi is not built (scripts/setup installs it)")
  return()
endif()

set(MEMHOOKS_PE_SECTION_ALIGNMENT 0x20 CACHE STRING "section and file alignment of memhooks.efi")
set(peim ${CMAKE_BINARY_DIR}/memhooks.efi)
set(peim_script ${CMAKE_SOURCE_DIR}/cmake/peim.ld)
add_custom_command(
  OUTPUT ${peim}
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/link-peim ${MEMHOOKS_PE_LD} ${peim_script} ${MEMHOOKS_PE_SECTION_ALIGNMENT}
          ${peim} ${CMAKE_BINARY_DIR}/memhooks.o ${CMAKE_BINARY_DIR}/cryptolib.o
  DEPENDS ${CMAKE_BINARY_DIR}/memhooks.o ${CMAKE_BINARY_DIR}/cryptolib.o ${peim_script} memhooks_ia32_image
          memhooks_cryptolib_ia32_image ${CMAKE_SOURCE_DIR}/scripts/link-peim
  COMMENT "Linking PEIM image memhooks.efi (PE32, base relocations)")
add_custom_target(memhooks_peim ALL DEPENDS ${peim})
