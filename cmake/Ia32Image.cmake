# The firmware images: each is a set of freestanding objects linked with `ld -r`
# into one relocatable object in build/ia32, which scripts/check-ia32-object inspects.
function(memhooks_firmware_object target output)
  add_library(${target} OBJECT ${ARGN})
  target_include_directories(${target} PRIVATE ${MEMHOOKS_FIRMWARE_INCLUDES})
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

# The module and the real-instruction backend: build/ia32/memhooks.o.
memhooks_firmware_object(memhooks_ia32 memhooks.o ${MEMHOOKS_MODULE_SOURCES} ${CMAKE_SOURCE_DIR}/arch/ia32/ArchIa32.cpp
                         ${CMAKE_SOURCE_DIR}/arch/ia32/ArchTscWaitIa32.cpp)

# The firmware stand-ins (PEI foundation, memory-init core), held to the same rules:
# build/ia32/standins.o.
file(GLOB standin_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/pei/*.cpp ${CMAKE_SOURCE_DIR}/memcore/*.cpp
     ${CMAKE_SOURCE_DIR}/ppis/*.cpp)
memhooks_firmware_object(memhooks_standins_ia32 standins.o ${standin_sources} ${CMAKE_SOURCE_DIR}/arch/ia32/ArchIa32.cpp
                         ${CMAKE_SOURCE_DIR}/arch/ia32/ArchStandInsIa32.cpp)

# The QEMU image: the checked module object, the crypto library's stand-in, the
# firmware stand-ins and the image's start-up (qemu/) linked at 1 MiB into a multiboot v1 ELF, build/ia32/memhooks-qemu.elf, for
# `qemu-system-i386 -M q35 -kernel`. The stand-ins are compiled again without the
# real-instruction backend, which the module object already carries.
enable_language(ASM)
file(GLOB qemu_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/qemu/*.cpp ${CMAKE_SOURCE_DIR}/qemu/*.S)
add_library(memhooks_qemu_ia32 OBJECT ${qemu_sources} ${standin_sources} ${CMAKE_SOURCE_DIR}/arch/ia32/ArchStandInsIa32.cpp)
target_include_directories(memhooks_qemu_ia32 PRIVATE ${MEMHOOKS_FIRMWARE_INCLUDES})
target_compile_options(memhooks_qemu_ia32 PRIVATE ${MEMHOOKS_WARNINGS})
set(qemu_image ${CMAKE_BINARY_DIR}/memhooks-qemu.elf)
add_custom_command(
  OUTPUT ${qemu_image}
  COMMAND ld -m elf_i386 -static -nostdlib --build-id=none -z max-page-size=0x1000 -z noexecstack -T
          ${CMAKE_SOURCE_DIR}/qemu/Image.ld -o ${qemu_image} ${CMAKE_BINARY_DIR}/memhooks.o
          ${CMAKE_BINARY_DIR}/cryptolib.o $<TARGET_OBJECTS:memhooks_qemu_ia32>
  DEPENDS memhooks_ia32_image ${CMAKE_BINARY_DIR}/memhooks.o memhooks_cryptolib_ia32_image
          ${CMAKE_BINARY_DIR}/cryptolib.o memhooks_qemu_ia32 $<TARGET_OBJECTS:memhooks_qemu_ia32>
          ${CMAKE_SOURCE_DIR}/qemu/Image.ld
  COMMAND_EXPAND_LISTS
  COMMENT "Linking the QEMU image memhooks-qemu.elf")
add_custom_target(memhooks_qemu_image ALL DEPENDS ${qemu_image})

# The module as a PEIM image: build/ia32/memhooks.efi.
include(cmake/PeimImage.cmake)

# The probe PEIM for the boot under the virtual machine firmware: build/ia32/probe.efi.
include(cmake/ProbeImage.cmake)
