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

# The module as a PEIM image: build/ia32/memhooks.efi.
include(cmake/PeimImage.cmake)
