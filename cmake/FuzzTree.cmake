# SPDX-License-Identifier: BSD-2-Clause-Patent
# Fuzzing tree (its libraries are those of HostTree.cmake, with the same sources and
# links; keep the two in step): the module and the firmware stand-ins as 32-bit Linux
# code under AddressSanitizer and UndefinedBehaviorSanitizer, the simulated board as
# plain 32-bit code (below), and one libFuzzer harness per input the firmware takes
# from outside (fuzz/).
#
# Coverage feedback comes from the module (and boardsim's own code) only by default: the stand-ins and the
# simulator clear and copy whole memory regions and records for every input, and
# instrumenting them would spend most of each execution there and steer the fuzzer
# towards the board instead of the firmware under test. The stand-ins keep the
# sanitizers, so a fault in them is still reported. MEMHOOKS_FUZZ_COVERAGE=all
# instruments them and the board too.
#
# The simulated board (the machine, the device models, the board and its boot runner,
# but the scenario reader) is compiled without sanitizers and at -O2 by default: it is
# not under test, and checked it was most of each whole-boot input. The module's own
# accesses stay checked (its reads and writes of the board's memory, which the board
# allocates on the heap through the sanitizer runtime's malloc, keep their redzones).
# libstdc++ annotates its containers for AddressSanitizer only with
# _GLIBCXX_SANITIZE_VECTOR, which this tree does not define, so containers shared by
# checked and unchecked code agree. MEMHOOKS_FUZZ_SANITIZE_SIM=ON (or MEMHOOKS_FUZZ_COVERAGE=all) checks the board too.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

set(MEMHOOKS_FUZZ_COVERAGE "module" CACHE STRING "Code that gives the fuzzer coverage feedback: module or all")
set(MEMHOOKS_FUZZ_SECONDS 3 CACHE STRING "Seconds each harness fuzzes in its CTest smoke run, after replaying its corpus")

# A static library needs only its own sources compiled, so libraries build side by side.
set(CMAKE_OPTIMIZE_DEPENDENCIES ON)

# The fuzzing engine's build (.clusterfuzzlite/build.sh) brings its own compiler, flags
# (sanitizers, optimisation, debug info) and engine: then the coverage flags it gives go
# where this tree wants coverage feedback, and the harnesses link its engine.
option(MEMHOOKS_FUZZ_ENGINE_FLAGS "Take the sanitizer, optimisation and debug flags from CMAKE_CXX_FLAGS (a fuzzing engine's build)" OFF)
set(MEMHOOKS_FUZZ_COVERAGE_FLAGS "-fsanitize=fuzzer-no-link" CACHE STRING "Flags that give coverage feedback, for the code that gives it")
set(MEMHOOKS_FUZZ_ENGINE "-fsanitize=fuzzer" CACHE STRING "What a harness links for its fuzzing engine (the engine's LIB_FUZZING_ENGINE)")
separate_arguments(MEMHOOKS_FUZZ_COVERAGE_FLAGS)
separate_arguments(MEMHOOKS_FUZZ_ENGINE)
option(MEMHOOKS_FUZZ_SANITIZE_SIM "Compile the simulated board with the sanitizers too" OFF)
# Last on the compile line, so they win over the engine's CMAKE_CXX_FLAGS as well.
set(MEMHOOKS_FUZZ_SIM_FLAGS -fno-sanitize=all -O2)

set(MEMHOOKS_FUZZ_IGNORELIST ${CMAKE_SOURCE_DIR}/cmake/fuzz-ignore.txt)
if(NOT MEMHOOKS_FUZZ_ENGINE_FLAGS)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# Not position-independent, as the host tree, in the engine's build too (its
# compiler makes PIE by default): 32-bit PIE code reaches every global and every
# call through a program-counter thunk.
add_compile_options(-fno-pie)
add_link_options(-no-pie)
if(NOT MEMHOOKS_FUZZ_ENGINE_FLAGS OR CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  add_compile_options(-fsanitize-ignorelist=${MEMHOOKS_FUZZ_IGNORELIST})
endif()

find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(nlohmann_json REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)

set(MEMHOOKS_FUZZ_COVERAGE_OPTIONS "")
if(MEMHOOKS_FUZZ_COVERAGE_FLAGS)
  set(MEMHOOKS_FUZZ_COVERAGE_OPTIONS ${MEMHOOKS_FUZZ_COVERAGE_FLAGS} -fsanitize-coverage-ignorelist=${MEMHOOKS_FUZZ_IGNORELIST})
endif()

function(memhooks_fuzz_library name coverage)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${MEMHOOKS_FIRMWARE_INCLUDES})
  target_compile_options(${name} PRIVATE ${MEMHOOKS_WARNINGS})
  if(coverage OR MEMHOOKS_FUZZ_COVERAGE STREQUAL "all")
    target_compile_options(${name} PRIVATE ${MEMHOOKS_FUZZ_COVERAGE_OPTIONS})
  endif()
endfunction()

memhooks_fuzz_library(memhooks_machine OFF ${CMAKE_SOURCE_DIR}/board/sim/Machine.cpp ${CMAKE_SOURCE_DIR}/board/sim/ArchSim.cpp ${CMAKE_SOURCE_DIR}/board/sim/BoardMemory.cpp
                      ${CMAKE_SOURCE_DIR}/board/sim/ArchTscWaitSim.cpp)
target_include_directories(memhooks_machine PUBLIC ${MEMHOOKS_BOARD_INCLUDES})
if(NOT MEMHOOKS_FUZZ_SANITIZE_SIM AND NOT MEMHOOKS_FUZZ_COVERAGE STREQUAL "all")
  target_compile_options(memhooks_machine PRIVATE ${MEMHOOKS_FUZZ_SIM_FLAGS})
endif()

memhooks_fuzz_library(memhooks_module ON ${MEMHOOKS_MODULE_SOURCES})
# The module compiles against its own headers alone; what links it links the board's
# backend of the facade and the crypto library beside it.
target_link_libraries(memhooks_module INTERFACE memhooks_machine OpenSSL::Crypto)
# The serial port's line-status wait was where a whole-boot input spent most of its
# time (a thousand reads a character at 9600 baud, before the wait became one facade
# call per change of the status byte), and each of its comparisons of the status byte
# was a call into the engine's comparison tracing. Those bytes come from the UART
# model, never from the input, so the file keeps its edge counters (the same coverage
# and features) but not the tracing; the baud codes it compares with CMOS are eight
# values of one byte.
set(serial_port ${CMAKE_SOURCE_DIR}/firmware/serial/SerialPort.cpp)

# The whole-boot harnesses (cmos_boot, fatal_handler) link a copy of the module of
# their own, its objects in the harness itself (so none of memhooks_module's are
# taken). It keeps every file's edge counters (the same coverage and features) and
# traces comparisons only where the module compares bytes the input gives whole: the
# CMOS access, the platform hook's CMOS settings, the message table the error codes
# select and the boot's report of the CMOS records. The rest compares what the board
# answers (the ME's status each readiness poll, with a HOB-list walk for its record;
# PPI and variable look-ups by GUID; PCI, LPC, super I/O, TPM and flash registers),
# the same for every input, or, in the fatal handler's warning-log scan, a byte of
# type, size and location at each of 4096 offsets, with the pointer-overflow checks
# around each read: small values the mutations find by themselves (from an empty
# corpus the harness reached its edges as fast without the tracing), where the
# tracing was two fifths of each input.
add_library(memhooks_module_boot OBJECT ${MEMHOOKS_MODULE_SOURCES})
target_include_directories(memhooks_module_boot PUBLIC ${MEMHOOKS_FIRMWARE_INCLUDES})
target_compile_options(memhooks_module_boot PRIVATE ${MEMHOOKS_WARNINGS} ${MEMHOOKS_FUZZ_COVERAGE_OPTIONS})
set_target_properties(memhooks_module_boot PROPERTIES MEMHOOKS_UNTRACED_COMPARES ON)
set(boot_traced_sources ${MEMHOOKS_MODULE_SOURCES})
list(FILTER boot_traced_sources INCLUDE REGEX "/firmware/(prep/[^/]*|memerror/(MemoryErrorMessages|MemoryErrorReport)|services/CmosAccess)\\.cpp$")
set(boot_untraced_sources ${MEMHOOKS_MODULE_SOURCES})
list(REMOVE_ITEM boot_untraced_sources ${boot_traced_sources} ${serial_port})
set_source_files_properties(${boot_untraced_sources} TARGET_DIRECTORY memhooks_module
                            PROPERTIES COMPILE_OPTIONS "$<$<BOOL:$<TARGET_PROPERTY:MEMHOOKS_UNTRACED_COMPARES>>:-fno-sanitize-coverage=trace-cmp>")
set_source_files_properties(${serial_port} TARGET_DIRECTORY memhooks_module
                            PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)

file(GLOB pei_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/board/pei/*.cpp)
# The stand-ins keep the sanitizers (a module that hands them a short buffer or a
# stale pointer is caught there) but not the engine's -O1, which is for the code under
# test: at -O2 their PPI look-ups, allocations and copies (an eighth of a whole boot at
# -O1) take a quarter less time.
memhooks_fuzz_library(memhooks_pei OFF ${pei_sources})
target_compile_options(memhooks_pei PRIVATE -O2)
target_link_libraries(memhooks_pei PUBLIC memhooks_machine)

file(GLOB memcore_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/board/memcore/*.cpp ${CMAKE_SOURCE_DIR}/board/ppis/*.cpp)
memhooks_fuzz_library(memhooks_memcore OFF ${memcore_sources})
target_compile_options(memhooks_memcore PRIVATE -O2)
target_link_libraries(memhooks_memcore PUBLIC memhooks_pei memhooks_machine)

file(GLOB board_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/board/sim/devices/*.cpp ${CMAKE_SOURCE_DIR}/board/sim/scenario/*.cpp)
memhooks_fuzz_library(memhooks_board OFF ${board_sources})
# The scenario reader takes a person's file: an input surface, so it gives feedback.
set_source_files_properties(${CMAKE_SOURCE_DIR}/board/sim/scenario/Scenarios.cpp ${CMAKE_SOURCE_DIR}/board/sim/scenario/NumberText.cpp
                            PROPERTIES COMPILE_OPTIONS "${MEMHOOKS_FUZZ_COVERAGE_OPTIONS}")
if(NOT MEMHOOKS_FUZZ_SANITIZE_SIM AND NOT MEMHOOKS_FUZZ_COVERAGE STREQUAL "all")
  set(unchecked_board_sources ${board_sources})
  list(FILTER unchecked_board_sources EXCLUDE REGEX "/board/sim/scenario/(Scenarios|NumberText)\\.cpp$")
  set_source_files_properties(${unchecked_board_sources} PROPERTIES COMPILE_OPTIONS "${MEMHOOKS_FUZZ_SIM_FLAGS}")
endif()
target_link_libraries(memhooks_board PUBLIC memhooks_module memhooks_memcore memhooks_pei memhooks_machine
                                            nlohmann_json::nlohmann_json PkgConfig::VTERM)

# What every harness shares: the fuzzed board and the properties checked after each input.
add_library(memhooks_fuzz_support STATIC ${MEMHOOKS_FUZZ_SUPPORT_SOURCES})
# The range checks and copies run on the board's records, unchecked as the board's
# own code, and without the C library's memcpy and memcmp, which the sanitizer and
# the engine intercept (see the file).
set_source_files_properties(${CMAKE_SOURCE_DIR}/fuzz/FuzzMemory.cpp PROPERTIES COMPILE_OPTIONS "${MEMHOOKS_FUZZ_SIM_FLAGS};-fno-builtin")
target_include_directories(memhooks_fuzz_support PUBLIC ${CMAKE_SOURCE_DIR}/fuzz)
target_compile_options(memhooks_fuzz_support PRIVATE ${MEMHOOKS_WARNINGS})
target_link_libraries(memhooks_fuzz_support PUBLIC memhooks_board)

# boardsim: its boot, as a person runs it, for the harnesses that fuzz a whole boot,
# and its own inputs (command-line values), so it gives coverage feedback too.
file(GLOB boardsim_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/boardsim/*.cpp)
list(FILTER boardsim_sources EXCLUDE REGEX "/Main\\.cpp$")
memhooks_fuzz_library(memhooks_boardsim ON ${boardsim_sources})
target_include_directories(memhooks_boardsim PUBLIC ${CMAKE_SOURCE_DIR}/tools ${MEMHOOKS_TARGETS_INCLUDES})
target_link_libraries(memhooks_boardsim PUBLIC memhooks_board nlohmann_json::nlohmann_json PNG::PNG ZLIB::ZLIB)
# --timeline draws with Debian's matplotlib, which is Debian's own Python's.
target_compile_definitions(memhooks_boardsim PRIVATE MEMHOOKS_PLOT_PYTHON="/usr/bin/python3"
                           MEMHOOKS_TIMELINE_SCRIPT="${CMAKE_SOURCE_DIR}/tools/boardsim/timeline-png")
target_link_libraries(memhooks_fuzz_support PUBLIC memhooks_boardsim)

# cmos_boot's own code compares nothing the mutations could learn from: its loops
# run over the RTC's bytes (setting the input's, then comparing each with what the
# boot left) and the boots' results, and each comparison was a call into the engine's
# tracing, a twentieth of an input. The file keeps its edge counters, so the same
# coverage and features.
set_source_files_properties(${CMAKE_SOURCE_DIR}/fuzz/CmosBootFuzz.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)

enable_testing()
# Each harness replays its kept corpus, then fuzzes for a few seconds from it; new
# inputs go to the build tree, never into the kept corpus.
# A third argument names the harness's own copy of the module (an object library).
function(memhooks_fuzz_harness name source)
  add_executable(fuzz_${name} ${CMAKE_SOURCE_DIR}/fuzz/${source})
  target_compile_options(fuzz_${name} PRIVATE ${MEMHOOKS_WARNINGS} ${MEMHOOKS_FUZZ_COVERAGE_OPTIONS})
  target_link_libraries(fuzz_${name} PRIVATE ${ARGN} memhooks_fuzz_support)
  target_link_options(fuzz_${name} PRIVATE ${MEMHOOKS_FUZZ_ENGINE})
  set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
  add_test(NAME fuzz_${name}_workdir COMMAND ${CMAKE_COMMAND} -E make_directory ${work})
  set_tests_properties(fuzz_${name}_workdir PROPERTIES FIXTURES_SETUP fuzz_${name}_dir LABELS fuzz)
  add_test(NAME fuzz_${name}
           COMMAND $<TARGET_FILE:fuzz_${name}> -max_total_time=${MEMHOOKS_FUZZ_SECONDS} -timeout=60 -seed=1
                   -print_final_stats=1 -artifact_prefix=${work}/ ${work} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(fuzz_${name} PROPERTIES FIXTURES_REQUIRED fuzz_${name}_dir LABELS fuzz TIMEOUT 120)
endfunction()

memhooks_fuzz_harness(hob_list HobListFuzz.cpp)
memhooks_fuzz_harness(cmos_boot CmosBootFuzz.cpp memhooks_module_boot)
memhooks_fuzz_harness(console_text ConsoleTextFuzz.cpp)
memhooks_fuzz_harness(fatal_handler FatalHandlerFuzz.cpp memhooks_module_boot)
memhooks_fuzz_harness(setup_variables SetupVariablesFuzz.cpp)
memhooks_fuzz_harness(boardsim_arguments BoardsimArgumentsFuzz.cpp)
memhooks_fuzz_harness(board_data BoardDataFuzz.cpp)
memhooks_fuzz_harness(me_answers MeAnswersFuzz.cpp)
memhooks_fuzz_harness(tpm_responses TpmResponsesFuzz.cpp)
memhooks_fuzz_harness(spi_descriptor SpiDescriptorFuzz.cpp)
memhooks_fuzz_harness(scenario_json ScenarioJsonFuzz.cpp)
