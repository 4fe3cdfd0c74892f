# The firmware image: the module and the real-instruction backend, linked with
# `ld -r` into build/ia32/memhooks.o. scripts/check-ia32-object inspects it.
add_library(memhooks_ia32 OBJECT ${MEMHOOKS_MODULE_SOURCES} ${CMAKE_SOURCE_DIR}/arch/ia32/ArchIa32.cpp)
target_include_directories(memhooks_ia32 PRIVATE ${MEMHOOKS_FIRMWARE_INCLUDES})
target_compile_options(memhooks_ia32 PRIVATE ${MEMHOOKS_WARNINGS})

set(MEMHOOKS_IMAGE ${CMAKE_BINARY_DIR}/memhooks.o)
add_custom_command(
  OUTPUT ${MEMHOOKS_IMAGE}
  COMMAND ld -m elf_i386 -r -o ${MEMHOOKS_IMAGE} $<TARGET_OBJECTS:memhooks_ia32>
  DEPENDS $<TARGET_OBJECTS:memhooks_ia32>
  COMMAND_EXPAND_LISTS
  COMMENT "Linking firmware object memhooks.o")
add_custom_target(memhooks_image ALL DEPENDS ${MEMHOOKS_IMAGE})
