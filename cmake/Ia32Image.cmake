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

# The firmware stand-ins (PEI foundation, memory-init core) built the same way, to
# hold them to the same rules: build/ia32/standins.o.
file(GLOB standin_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/pei/*.cpp ${CMAKE_SOURCE_DIR}/memcore/*.cpp
     ${CMAKE_SOURCE_DIR}/ppis/*.cpp)
add_library(memhooks_standins_ia32 OBJECT ${standin_sources} ${CMAKE_SOURCE_DIR}/arch/ia32/ArchIa32.cpp
                                          ${CMAKE_SOURCE_DIR}/arch/ia32/ArchStandInsIa32.cpp)
target_include_directories(memhooks_standins_ia32 PRIVATE ${MEMHOOKS_FIRMWARE_INCLUDES})
target_compile_options(memhooks_standins_ia32 PRIVATE ${MEMHOOKS_WARNINGS})
set(MEMHOOKS_STANDINS_IMAGE ${CMAKE_BINARY_DIR}/standins.o)
add_custom_command(
  OUTPUT ${MEMHOOKS_STANDINS_IMAGE}
  COMMAND ld -m elf_i386 -r -o ${MEMHOOKS_STANDINS_IMAGE} $<TARGET_OBJECTS:memhooks_standins_ia32>
  DEPENDS $<TARGET_OBJECTS:memhooks_standins_ia32>
  COMMAND_EXPAND_LISTS
  COMMENT "Linking firmware stand-ins object standins.o")
add_custom_target(memhooks_standins_image ALL DEPENDS ${MEMHOOKS_STANDINS_IMAGE})
