# SPDX-License-Identifier: BSD-2-Clause-Patent
# The firmware images: each is a set of freestanding objects linked with `ld -r`
# into one relocatable object in build/ia32, which scripts/check-ia32-object inspects.
function(memhooks_firmware_object target output)
  add_library(${target} OBJECT ${ARGN})
  target_include_directories(${target} PRIVATE ${MEMHOOKS_FIRMWARE_INCLUDES} ${MEMHOOKS_BOARD_INCLUDES} ${MEMHOOKS_TARGETS_INCLUDES})
  target_compile_options(${target} PRIVATE ${MEMHOOKS_WARNINGS})
  # Each object's frame sizes (.su) and call graph (.ci) beside it, for
  # scripts/figures; neither changes the code.
  target_compile_options(${target} PRIVATE -fstack-usage -fcallgraph-info=su,da)
  set(image ${CMAKE_BINARY_DIR}/${output})
  add_custom_command(
    OUTPUT ${image}
    COMMAND ld -m elf_i386 -r -o ${image} $<TARGET_OBJECTS:${target}>
    # The object library as a target as well: a parallel build must compile the
    # objects before it links them.
    DEPENDS ${target} $<TARGET_OBJECTS:${target}>
    COMMAND_EXPAND_LISTS
    COMMENT "Linking firmware object ${output}")
  add_custom_target(${target}_image ALL DEPENDS ${image})
endfunction()

# The module and the real-instruction backend: build/ia32/memhooks.o, optimised
# across its files at the link (LTO). The per-file objects are fat: they carry the
# code each file compiles to on its own, with its .su/.ci, besides the bytecode the
# link optimises. The relocatable LTO link writes the frames and call graph of the
# code it produced, build/ia32/memhooks.lto.ltrans0.ltrans.su/.ci, which
# scripts/figures reads. Like any PEIM, the object then exports its entry point
# alone: what the entry point does not reach (the out-of-line copies of functions
# the link inlined everywhere) is dropped, every other symbol is made local (inline
# variables are weak, not GNU-unique, so that they can be), and the undefined
# SHA-256 functions stay for the platform's library.
add_library(memhooks_ia32 OBJECT ${MEMHOOKS_MODULE_SOURCES} ${CMAKE_SOURCE_DIR}/firmware/arch/ia32/ArchIa32.cpp
                                 ${CMAKE_SOURCE_DIR}/firmware/arch/ia32/ArchTscWaitIa32.cpp)
target_include_directories(memhooks_ia32 PRIVATE ${MEMHOOKS_FIRMWARE_INCLUDES})
target_compile_options(memhooks_ia32 PRIVATE ${MEMHOOKS_WARNINGS} -fstack-usage -fcallgraph-info=su,da -flto
                                             -ffat-lto-objects -ffunction-sections -fdata-sections -fno-gnu-unique)
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
separate_arguments(module_link_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
set(module_object ${CMAKE_BINARY_DIR}/memhooks.o)
set(module_lto_object ${CMAKE_BINARY_DIR}/memhooks.lto.o)
# EFI_STATUS MemHooksEntryPoint(const void *, const EFI_PEI_SERVICES **), core/ModuleEntry.h,
# of C linkage.
set(module_entry MemHooksEntryPoint)
add_custom_command(
  OUTPUT ${module_object}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${CMAKE_BINARY_DIR}/memhooks.lto.ltrans0.ltrans.su
          ${CMAKE_BINARY_DIR}/memhooks.lto.ltrans0.ltrans.ci
  # The output is relocatable (-r), but the module is optimised as the whole
  # program it is (-flinker-output=exec -fwhole-program): nothing outside calls into
  # it but through its entry point (MODULE_ENTRY_POINT, core/ModuleEntry.h) and the
  # tables that entry point publishes.
  COMMAND ${CMAKE_CXX_COMPILER} ${module_link_flags} -ffunction-sections -fdata-sections -fno-gnu-unique -flto
          -flto-partition=one -flinker-output=exec -fwhole-program -r -nostdlib -fstack-usage -fcallgraph-info=su,da
          -dumpdir ${CMAKE_BINARY_DIR}/memhooks.lto. -o ${module_lto_object} $<TARGET_OBJECTS:memhooks_ia32>
  COMMAND ld -m elf_i386 -r --gc-sections -e ${module_entry} -o ${module_object} ${module_lto_object}
  # Made local, the module's copies of inline functions must leave their COMDAT
  # groups too: an image linking a copy of its own would otherwise see that copy
  # discarded for the module's group and its calls resolved to nothing.
  COMMAND objcopy --keep-global-symbol=${module_entry} --remove-section=.group ${module_object}
  DEPENDS memhooks_ia32 $<TARGET_OBJECTS:memhooks_ia32>
  COMMAND_EXPAND_LISTS
  COMMENT "Linking firmware object memhooks.o (link-time optimisation)")
add_custom_target(memhooks_ia32_image ALL DEPENDS ${module_object})

# The firmware stand-ins (PEI foundation, memory-init core), held to the same rules:
# build/ia32/standins.o.
file(GLOB standin_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/board/pei/*.cpp ${CMAKE_SOURCE_DIR}/board/memcore/*.cpp
     ${CMAKE_SOURCE_DIR}/board/ppis/*.cpp)
memhooks_firmware_object(memhooks_standins_ia32 standins.o ${standin_sources} ${CMAKE_SOURCE_DIR}/firmware/arch/ia32/ArchIa32.cpp
                         ${CMAKE_SOURCE_DIR}/firmware/arch/ia32/ArchStandInsIa32.cpp)

# The QEMU image: the checked module object, the crypto library's stand-in, the
# firmware stand-ins and the image's start-up (qemu/) linked at 1 MiB into a multiboot v1 ELF, build/ia32/memhooks-qemu.elf, for
# `qemu-system-i386 -M q35 -kernel`. The stand-ins are compiled again, with their
# own copy of the real-instruction backend and of CMOS access: the module object
# exports nothing but its entry point.
enable_language(ASM)
file(GLOB qemu_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/targets/qemu/*.cpp ${CMAKE_SOURCE_DIR}/targets/qemu/*.S)
add_library(memhooks_qemu_ia32 OBJECT ${qemu_sources} ${standin_sources} ${CMAKE_SOURCE_DIR}/firmware/arch/ia32/ArchStandInsIa32.cpp
                                      ${CMAKE_SOURCE_DIR}/firmware/arch/ia32/ArchIa32.cpp ${CMAKE_SOURCE_DIR}/firmware/services/CmosAccess.cpp)
target_include_directories(memhooks_qemu_ia32 PRIVATE ${MEMHOOKS_FIRMWARE_INCLUDES} ${MEMHOOKS_BOARD_INCLUDES}
                                                   ${MEMHOOKS_TARGETS_INCLUDES})
target_compile_options(memhooks_qemu_ia32 PRIVATE ${MEMHOOKS_WARNINGS})
set(qemu_image ${CMAKE_BINARY_DIR}/memhooks-qemu.elf)
add_custom_command(
  OUTPUT ${qemu_image}
  COMMAND ld -m elf_i386 -static -nostdlib --build-id=none -z max-page-size=0x1000 -z noexecstack -T
          ${CMAKE_SOURCE_DIR}/targets/qemu/Image.ld -o ${qemu_image} ${CMAKE_BINARY_DIR}/memhooks.o
          ${CMAKE_BINARY_DIR}/cryptolib.o $<TARGET_OBJECTS:memhooks_qemu_ia32>
  DEPENDS memhooks_ia32_image ${CMAKE_BINARY_DIR}/memhooks.o memhooks_cryptolib_ia32_image
          ${CMAKE_BINARY_DIR}/cryptolib.o memhooks_qemu_ia32 $<TARGET_OBJECTS:memhooks_qemu_ia32>
          ${CMAKE_SOURCE_DIR}/targets/qemu/Image.ld
  COMMAND_EXPAND_LISTS
  COMMENT "Linking the QEMU image memhooks-qemu.elf")
add_custom_target(memhooks_qemu_image ALL DEPENDS ${qemu_image})

# The module as a PEIM image: build/ia32/memhooks.efi.
include(cmake/PeimImage.cmake)

# The probe PEIM for the boot under the virtual machine firmware: build/ia32/probe.efi.
include(cmake/ProbeImage.cmake)
