# SPDX-License-Identifier: BSD-2-Clause-Patent
# Host tree: the module against the simulator backend, the firmware stand-ins, the
# simulated board, boardsim and the tests, all as 32-bit Linux code.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# A static library needs only its own sources compiled, so libraries build side by side
# instead of waiting for the ones they link.
set(CMAKE_OPTIMIZE_DEPENDENCIES ON)

# Coverage: every target is instrumented, though only the module is reported. Inline
# functions of the module's headers that boardsim or the tests also use are linked
# once, from whichever object the linker keeps; that copy must count too.
if(MEMHOOKS_COVERAGE)
  add_compile_options(--coverage)
  add_link_options(--coverage)
endif()

if(MEMHOOKS_SANITIZE)
  # -O1 keeps the sanitizers' reports exact and makes whole-boot tests several
  # times faster than -O0.
  add_compile_options(-O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Not position-independent: 32-bit PIE code reaches every global and every call
# through the PLT by a thunk, a sixth of a whole-boot test's time under the sanitizers.
add_compile_options(-fno-pie)
add_link_options(-no-pie)

# The tests' own code and the tools' entry points only drive the libraries, whose run
# time is theirs: they compile unoptimised (half the compile under the sanitizers), and
# without the checks UndefinedBehaviorSanitizer puts on every member access (null,
# alignment, dynamic type), a third of what is left. A null access there still faults
# and is reported; the libraries keep every check.
set(MEMHOOKS_DRIVER_OPTIONS -O0)
if(MEMHOOKS_SANITIZE)
  list(APPEND MEMHOOKS_DRIVER_OPTIONS -fno-sanitize=vptr,null,alignment)
endif()

find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(nlohmann_json REQUIRED)
find_package(CLI11 REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)

function(memhooks_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${MEMHOOKS_FIRMWARE_INCLUDES})
  target_compile_options(${name} PRIVATE ${MEMHOOKS_WARNINGS})
endfunction()

# The simulated machine and the facade's simulator backend.
memhooks_library(memhooks_machine ${CMAKE_SOURCE_DIR}/board/sim/Machine.cpp ${CMAKE_SOURCE_DIR}/board/sim/ArchSim.cpp ${CMAKE_SOURCE_DIR}/board/sim/BoardMemory.cpp
                 ${CMAKE_SOURCE_DIR}/board/sim/ArchTscWaitSim.cpp)
target_include_directories(memhooks_machine PUBLIC ${MEMHOOKS_BOARD_INCLUDES})

memhooks_library(memhooks_module ${MEMHOOKS_MODULE_SOURCES})
# The module compiles against its own headers alone; what links it links the board's
# backend of the facade and the crypto library beside it.
target_link_libraries(memhooks_module INTERFACE memhooks_machine OpenSSL::Crypto)

file(GLOB pei_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/board/pei/*.cpp)
memhooks_library(memhooks_pei ${pei_sources})
target_link_libraries(memhooks_pei PUBLIC memhooks_machine)

file(GLOB memcore_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/board/memcore/*.cpp ${CMAKE_SOURCE_DIR}/board/ppis/*.cpp)
memhooks_library(memhooks_memcore ${memcore_sources})
target_link_libraries(memhooks_memcore PUBLIC memhooks_pei memhooks_machine)

# The QEMU image's scenario reader, for the tests that hold it against the blob
# boardsim writes (the rest of qemu/ runs only in the image).
memhooks_library(memhooks_qemu_scenario ${CMAKE_SOURCE_DIR}/targets/qemu/ScenarioLoader.cpp ${CMAKE_SOURCE_DIR}/targets/qemu/FwCfg.cpp)
target_link_libraries(memhooks_qemu_scenario PUBLIC memhooks_machine)
target_include_directories(memhooks_qemu_scenario PUBLIC ${MEMHOOKS_TARGETS_INCLUDES})

# Device models, the board, scenarios and the boot runner.
file(GLOB board_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/board/sim/devices/*.cpp ${CMAKE_SOURCE_DIR}/board/sim/scenario/*.cpp)
memhooks_library(memhooks_board ${board_sources})
target_link_libraries(memhooks_board PUBLIC memhooks_module memhooks_memcore memhooks_pei memhooks_machine
                                            nlohmann_json::nlohmann_json PkgConfig::VTERM)
# The scenario reader and boardsim's boot report are the tree's two slowest compiles at
# -O1 under the sanitizers (JSON templates), and a small part of any run's time.
if(MEMHOOKS_SANITIZE)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/board/sim/scenario/Scenarios.cpp PROPERTIES COMPILE_OPTIONS -O0)
endif()

# boardsim: its reports are a library, so the tests can check what a person sees.
file(GLOB boardsim_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/boardsim/*.cpp)
list(FILTER boardsim_sources EXCLUDE REGEX "/Main\\.cpp$")
# The reports that build JSON (nlohmann's templates) compile as two translation units,
# unoptimised: the library's parse and its instantiations twice instead of per file, and
# at -O1 each of them took three times as long as at -O0, for a small part of any run.
# They join the library's archive as objects.
set(boardsim_json_sources "")
foreach(source IN LISTS boardsim_sources)
  file(STRINGS ${source} json_include REGEX "nlohmann")
  if(json_include)
    list(APPEND boardsim_json_sources ${source})
  endif()
endforeach()
list(REMOVE_ITEM boardsim_sources ${boardsim_json_sources})
add_library(memhooks_boardsim_json OBJECT ${boardsim_json_sources})
target_include_directories(memhooks_boardsim_json PUBLIC ${MEMHOOKS_FIRMWARE_INCLUDES} ${CMAKE_SOURCE_DIR}/tools
                                                         ${MEMHOOKS_TARGETS_INCLUDES})
target_compile_options(memhooks_boardsim_json PRIVATE ${MEMHOOKS_WARNINGS})
if(MEMHOOKS_SANITIZE)
  target_compile_options(memhooks_boardsim_json PRIVATE -O0)
endif()
target_link_libraries(memhooks_boardsim_json PUBLIC memhooks_board nlohmann_json::nlohmann_json)
# Two units: the boot report and the reports of the hook slots each have helpers of the
# same names (GuidText, Hex) in their anonymous namespaces.
foreach(source IN LISTS boardsim_json_sources)
  if(source MATCHES "/(BootReport|Figures|Timeline)\\.cpp$")
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP boardsim_boot_report)
  else()
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP boardsim_slot_reports)
  endif()
endforeach()
set_target_properties(memhooks_boardsim_json PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
memhooks_library(memhooks_boardsim ${boardsim_sources} $<TARGET_OBJECTS:memhooks_boardsim_json>)
target_include_directories(memhooks_boardsim PUBLIC ${CMAKE_SOURCE_DIR}/tools ${MEMHOOKS_TARGETS_INCLUDES})
target_link_libraries(memhooks_boardsim PUBLIC memhooks_board nlohmann_json::nlohmann_json PNG::PNG ZLIB::ZLIB)
# --timeline draws with Debian's matplotlib, which is Debian's own Python's.
target_compile_definitions(memhooks_boardsim_json PRIVATE MEMHOOKS_PLOT_PYTHON="/usr/bin/python3"
                           MEMHOOKS_TIMELINE_SCRIPT="${CMAKE_SOURCE_DIR}/tools/boardsim/timeline-png")
add_executable(boardsim ${CMAKE_SOURCE_DIR}/tools/boardsim/Main.cpp)
target_compile_options(boardsim PRIVATE ${MEMHOOKS_WARNINGS} ${MEMHOOKS_DRIVER_OPTIONS})
target_link_libraries(boardsim PRIVATE memhooks_boardsim CLI11::CLI11)

# faultsweep: every foundation call, every moment of power loss and every device fault
# of every boot in turn.
add_executable(faultsweep ${CMAKE_SOURCE_DIR}/tools/faultsweep/FaultSweep.cpp ${CMAKE_SOURCE_DIR}/tools/faultsweep/Main.cpp)
target_compile_options(faultsweep PRIVATE ${MEMHOOKS_WARNINGS})
target_include_directories(faultsweep PRIVATE ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(faultsweep PRIVATE memhooks_boardsim CLI11::CLI11)
set_source_files_properties(${CMAKE_SOURCE_DIR}/tools/faultsweep/Main.cpp PROPERTIES COMPILE_OPTIONS "${MEMHOOKS_DRIVER_OPTIONS}")

# The three sweeps, sampled to fit CI: a broken invariant fails, and so does an outcome
# that differs from the committed tables (a change of behaviour comes with them
# regenerated).
add_test(NAME fault_sweep
         COMMAND $<TARGET_FILE:faultsweep> --jobs 2 --sample --strict --check-docs ${CMAKE_SOURCE_DIR}/docs)
set_tests_properties(fault_sweep PROPERTIES LABELS faults TIMEOUT 300)
# Shards and their merge give the tables one run gives: two shards of the sampled
# power-loss sweep of two scenarios, merged and held against the committed table.
add_test(NAME fault_sweep_shards
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tools/fault_sweep_shards.sh $<TARGET_FILE:faultsweep>
                 ${CMAKE_SOURCE_DIR}/docs)
set_tests_properties(fault_sweep_shards PROPERTIES LABELS faults TIMEOUT 300)
# A worker that dies in one cell names that cell and leaves the others run.
add_test(NAME fault_sweep_death COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tools/fault_sweep_death.sh
                                        $<TARGET_FILE:faultsweep>)
set_tests_properties(fault_sweep_death PROPERTIES LABELS faults TIMEOUT 300)

# fvtool: PEIM files and firmware volumes; its writer is a library for the tests and
# for other images that carry their own PEIMs.
file(GLOB fvtool_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/fvtool/*.cpp)
list(FILTER fvtool_sources EXCLUDE REGEX "/Main\\.cpp$")
memhooks_library(memhooks_fvtool ${fvtool_sources})
target_include_directories(memhooks_fvtool PUBLIC ${CMAKE_SOURCE_DIR}/tools)
add_executable(fvtool ${CMAKE_SOURCE_DIR}/tools/fvtool/Main.cpp)
target_compile_options(fvtool PRIVATE ${MEMHOOKS_WARNINGS} ${MEMHOOKS_DRIVER_OPTIONS})
target_link_libraries(fvtool PRIVATE memhooks_fvtool CLI11::CLI11)

# The crypto library's stand-in, compiled for the host so that a test can hold it
# against the real library.
memhooks_library(memhooks_cryptolib ${CMAKE_SOURCE_DIR}/board/cryptolib/Sha256.cpp)
target_include_directories(memhooks_cryptolib PUBLIC ${MEMHOOKS_BOARD_INCLUDES})

# bench: boots per second of the simulated board, and the fixed part of each fuzz
# harness, compiled in with its entry point renamed. Built where its figures mean
# something, the optimised trees (the bench preset, scripts/bench); no test runs it, and
# in the test tree its twelve sources were 20 s of compile (under the sanitizers) for nothing.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(MEMHOOKS_BENCH_DEFAULT ON)
else()
  set(MEMHOOKS_BENCH_DEFAULT OFF)
endif()
option(MEMHOOKS_BENCH "Build bench, the simulator's throughput figures" ${MEMHOOKS_BENCH_DEFAULT})
if(MEMHOOKS_BENCH)
  set(bench_harnesses board_data:BoardData boardsim_arguments:BoardsimArguments cmos_boot:CmosBoot
                      console_text:ConsoleText fatal_handler:FatalHandler hob_list:HobList me_answers:MeAnswers
                      scenario_json:ScenarioJson setup_variables:SetupVariables spi_descriptor:SpiDescriptor
                      tpm_responses:TpmResponses)
  set(bench_sources ${CMAKE_SOURCE_DIR}/tools/bench/Main.cpp ${MEMHOOKS_FUZZ_SUPPORT_SOURCES})
  foreach(entry IN LISTS bench_harnesses)
    string(REPLACE ":" ";" pair ${entry})
    list(GET pair 0 name)
    list(GET pair 1 file)
    set(source ${CMAKE_SOURCE_DIR}/fuzz/${file}Fuzz.cpp)
    set_source_files_properties(${source} PROPERTIES COMPILE_DEFINITIONS "LLVMFuzzerTestOneInput=BenchFuzz_${name}")
    list(APPEND bench_sources ${source})
  endforeach()
  add_executable(bench ${bench_sources})
  target_compile_options(bench PRIVATE ${MEMHOOKS_WARNINGS})
  target_include_directories(bench PRIVATE ${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_SOURCE_DIR}/tools/bench)
  target_link_libraries(bench PRIVATE memhooks_boardsim)
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(bench PRIVATE -Wno-error)  # as memhooks_boardsim's, above
  endif()
  if(CMAKE_INTERPROCEDURAL_OPTIMIZATION)
    # Optimised across files, GCC 12 sees libstdc++'s string concatenation in the
    # report's lines as a copy of up to 4 GiB (-Wstringop-overflow, a false positive).
    target_link_options(bench PRIVATE -Wno-stringop-overflow)
  endif()
endif()

# GoogleTest from the sources Debian ships.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own code is not under test: it is compiled unoptimised, without debug
# info and without the sanitizers' checks (its allocations still go through their
# allocator), six times faster.
foreach(gtest_target gtest gtest_main gmock gmock_main)
  target_compile_options(${gtest_target} PRIVATE -O0 -g0)
  if(MEMHOOKS_SANITIZE)
    target_compile_options(${gtest_target} PRIVATE -fno-sanitize=all)
  endif()
endforeach()

enable_testing()
file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
# The swtpm suite is its own program; the MdePkg layout check compiles its two
# programs itself, with MdePkg's headers on one side.
list(FILTER test_sources EXCLUDE REGEX "/tests/(swtpm|targets/edk2)/")
add_executable(memhooks_tests ${test_sources})
target_include_directories(memhooks_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# The identical-output test reads its expected files from the source tree.
target_compile_definitions(memhooks_tests PRIVATE MEMHOOKS_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# The tests compile as one translation unit per folder of tests/ (a unity build): a
# folder's files share one parse of GoogleTest and the headers they include and one copy
# of the code those instantiate, which is most of a test object's compile under the
# sanitizers. A file added to a folder joins its unit by itself; the names in its
# anonymous namespace must differ from those of the other files in the folder.
# -DMEMHOOKS_UNITY_TESTS=OFF compiles each file on its own.
option(MEMHOOKS_UNITY_TESTS "Compile the tests as one translation unit per folder" ON)
foreach(source IN LISTS test_sources)
  file(RELATIVE_PATH group ${CMAKE_SOURCE_DIR}/tests ${source})
  get_filename_component(group ${group} DIRECTORY)
  string(MAKE_C_IDENTIFIER "tests_${group}" group)
  set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${group})
endforeach()
set_target_properties(memhooks_tests PROPERTIES UNITY_BUILD ${MEMHOOKS_UNITY_TESTS} UNITY_BUILD_MODE GROUP)
target_compile_options(memhooks_tests PRIVATE ${MEMHOOKS_DRIVER_OPTIONS} ${MEMHOOKS_WARNINGS})
target_link_libraries(memhooks_tests PRIVATE memhooks_boardsim memhooks_fvtool memhooks_cryptolib memhooks_qemu_scenario
                                             GTest::gtest_main GTest::gmock nlohmann_json::nlohmann_json)
# One CTest entry per test suite (per value of a parameterized test), named for it.
include(${CMAKE_SOURCE_DIR}/cmake/GTestSuites.cmake)
memhooks_gtest_suites(memhooks_tests unit)

# The TPM paths against a real TPM emulator (swtpm on 127.0.0.1), label swtpm.
file(GLOB swtpm_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/swtpm/*.cpp)
add_executable(memhooks_swtpm_tests ${swtpm_test_sources})
target_include_directories(memhooks_swtpm_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_options(memhooks_swtpm_tests PRIVATE ${MEMHOOKS_WARNINGS} ${MEMHOOKS_DRIVER_OPTIONS})
target_link_libraries(memhooks_swtpm_tests PRIVATE memhooks_board GTest::gtest_main)
add_test(NAME swtpm_tpm_paths COMMAND memhooks_swtpm_tests)
set_tests_properties(swtpm_tpm_paths PROPERTIES LABELS swtpm TIMEOUT 60 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")

# The firmware object: built freestanding in its own tree, then inspected.
add_test(NAME ia32_firmware_object COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-ia32-object ${CMAKE_SOURCE_DIR})
set_tests_properties(ia32_firmware_object PROPERTIES LABELS ia32 TIMEOUT 600 RESOURCE_LOCK ia32_tree
                                                      FIXTURES_SETUP ia32_image)

# scripts/check-efiapi reads declarations: planted members on a small tree of headers.
add_test(NAME efiapi_check_declarations COMMAND bash ${CMAKE_SOURCE_DIR}/tests/scripts/check_efiapi_declarations.sh)
set_tests_properties(efiapi_check_declarations PROPERTIES LABELS ia32 TIMEOUT 60)

# The firmware figures can still be computed (a figure past its goal is reported, not
# failed); skipped where there is no Python.
add_test(NAME ia32_firmware_figures
         COMMAND sh -c "command -v python3 >/dev/null || exit 77; exec python3 scripts/figures >/dev/null"
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(ia32_firmware_figures PROPERTIES LABELS ia32 TIMEOUT 600 SKIP_RETURN_CODE 77
                                                      RESOURCE_LOCK ia32_tree)

# The module as a PEIM in a firmware volume, checked by UEFIExtract.
add_test(NAME firmware_volume COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-fv $<TARGET_FILE:fvtool> ${CMAKE_SOURCE_DIR})
set_tests_properties(firmware_volume PROPERTIES LABELS fv TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK ia32_tree)

# The module and the probe PEIM dispatched by the real PEI core of Debian's 32-bit
# OVMF on qemu-system-i386 with two processors (scripts/ovmf-boot).
add_test(NAME ovmf_pei_core COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/ovmf-boot $<TARGET_FILE:fvtool>)
# QEMU's own "terminating on signal" when the script stops it is no news to print.
set_tests_properties(ovmf_pei_core PROPERTIES LABELS ovmf TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK ia32_tree
                                              FAIL_REGULAR_EXPRESSION "terminating on signal")

# boardsim runs its default board and prints valid JSON.
add_test(NAME boardsim_default_board COMMAND $<TARGET_FILE:boardsim> --json)
set_tests_properties(boardsim_default_board PROPERTIES LABELS boardsim)
# boardsim --png DIR writes the boot's screen picture there.
add_test(NAME boardsim_png
         COMMAND bash -c "out=$(mktemp -d) && \"$0\" --png \"$out\" >/dev/null && test -s \"$out/boot-1.png\"; rc=$?; rm -rf \"$out\"; exit $rc"
                 $<TARGET_FILE:boardsim>)
set_tests_properties(boardsim_png PROPERTIES LABELS boardsim)
# A report that cannot be written is a failed run: a full disk and a closed output.
add_test(NAME boardsim_output_failure
         COMMAND bash -c "! '$<TARGET_FILE:boardsim>' --json > /dev/full 2>/dev/null && ! '$<TARGET_FILE:boardsim>' >&- 2>/dev/null")
set_tests_properties(boardsim_output_failure PROPERTIES LABELS boardsim)
# boardsim's exit statuses, its scenario list as text and JSON, outputs it cannot
# write, and --timeline's pictures.
add_test(NAME boardsim_command_line COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tools/boardsim-command-line
                                            $<TARGET_FILE:boardsim>)
set_tests_properties(boardsim_command_line PROPERTIES LABELS boardsim TIMEOUT 120)
# Every script answers --help and a wrong argument with its usage and touches nothing
# of the tree; the README's fault sweep runs as printed.
add_test(NAME scripts_command_line COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tools/scripts-command-line ${CMAKE_SOURCE_DIR})
set_tests_properties(scripts_command_line PROPERTIES LABELS scripts TIMEOUT 300 SKIP_RETURN_CODE 77
                                                     DEPENDS "boardsim_default_board")

# The IA32 image on QEMU's q35 machine holds its boots against boardsim's for the
# same scenario: serial bytes, VGA text, CMOS records and settings, hook results.
# The image comes from the ia32 check above; boardsim from this tree.
find_package(Python3 COMPONENTS Interpreter)

# The module's UEFI and PI definitions against MdePkg's, and its published records under
# EDK II's layout rules, from Debian's edk2 source (scripts/edk2-source fetches it once).
add_test(NAME edk2_mdepkg_layouts COMMAND bash ${CMAKE_SOURCE_DIR}/tests/targets/edk2/check-mdepkg-layouts)
set_tests_properties(edk2_mdepkg_layouts PROPERTIES LABELS edk2 TIMEOUT 600 RESOURCE_LOCK ia32_tree)
# The module built from its sources by EDK II's own build (MemHooksPkg.dsc).
add_test(NAME edk2_module_from_source COMMAND bash ${CMAKE_SOURCE_DIR}/tests/targets/edk2/check-source-build)
set_tests_properties(edk2_module_from_source PROPERTIES LABELS edk2 TIMEOUT 600 RESOURCE_LOCK "ia32_tree;edk2_tree")
# OVMF IA32 built from the edk2 source with the module's package and the board's PCDs
# (cached by its inputs), booted once: the module under EDK II's PEI core with its PCDs.
# The platform's build is the longest test when nothing is cached, so it and the stories
# after it start first (COST) and take the IA32 tree as the fixture leaves it, under
# the build scripts' own lock, while the other tests run beside them.
add_test(NAME edk2_platform COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/edk2-platform)
set_tests_properties(edk2_platform PROPERTIES LABELS edk2 TIMEOUT 1200 RESOURCE_LOCK edk2_tree
                                              FIXTURES_REQUIRED ia32_image COST 1000)
# The recovery story on that platform, held against boardsim's dimm-failure.
add_test(NAME edk2_recovery_story
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/targets/edk2/edk2_story_matches_boardsim.py)
set_tests_properties(edk2_recovery_story PROPERTIES LABELS edk2 TIMEOUT 1200 RESOURCE_LOCK edk2_tree COST 900
                                                    FIXTURES_REQUIRED ia32_image
                                                    DEPENDS "edk2_platform;boardsim_default_board")
# The same story with the module built from its sources inside the platform's build.
add_test(NAME edk2_recovery_story_from_source
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/targets/edk2/edk2_story_matches_boardsim.py --module source)
set_tests_properties(edk2_recovery_story_from_source PROPERTIES LABELS edk2 TIMEOUT 1200 RESOURCE_LOCK edk2_tree
                     COST 800 FIXTURES_REQUIRED ia32_image DEPENDS "edk2_recovery_story;boardsim_default_board")

if(Python3_Interpreter_FOUND)
  set(qemu_scenarios
      # The default recovery story: boot 1 records the failing DIMM and resets through
      # port 0xCF9, boot 2 shows the report on screen and serial line.
      "recovery-story\;--shows=2:Memory Error : Disable Channel P0_ChF\;--shows=2:Bad DIMM : P0_F1"
      "healthy\;healthy"
      "socket1-failure\;socket1-failure"
      "s3-resume\;s3-resume"
      "console-9600-baud\;healthy\;--cmos\;0x76=1\;--cmos\;0x77=3"
      "console-7e1-line\;healthy\;--cmos\;0x76=1\;--cmos\;0x77=6\;--cmos\;0x78=0x1A"
      # The CMOS record a failed boot leaves (DIMM 0 of socket 0, channel B): the
      # boot-time report on screen and serial line.
      "report-of-a-recorded-dimm\;healthy\;--cmos\;0x50=0xEC\;--cmos\;0x51=0x04"
      # A processor of family code 11: the board configuration data in layout 2.
      "board-config-family-11\;healthy\;--cpuid=0xC06F0"
      # Slot 4 saves the TPM's state on the S4 resume, to swtpm on both sides.
      "tpm20-state-save\;${CMAKE_SOURCE_DIR}/tests/targets/qemu/scenarios/tpm20-s4-resume.json"
      "tpm12-state-save\;${CMAKE_SOURCE_DIR}/tests/targets/qemu/scenarios/tpm12-s4-resume.json"
      # The hook table's defaults, every slot that leaves nothing behind called.
      "hook-table\;hook-table")
  # A machine without the TPM the simulated board has: the image's TPM driver fails
  # where boardsim's succeeds, and qemu-boot says so with exit status 1.
  add_test(NAME qemu_tpm-driver-fails-without-its-tpm
           COMMAND bash -c "'${Python3_EXECUTABLE}' '${CMAKE_SOURCE_DIR}/scripts/qemu-boot' healthy --no-build --quiet \
                    --tpm none --out '${CMAKE_BINARY_DIR}/qemu/no-tpm' > '${CMAKE_BINARY_DIR}/qemu-no-tpm.log'; rc=$?; \
                    cat '${CMAKE_BINARY_DIR}/qemu-no-tpm.log'; [ $rc = 77 ] && exit 77; [ $rc = 1 ] && \
                    grep -q \"the TPM driver's entry returned EFI_[A-Z_]* on QEMU, EFI_SUCCESS on the simulated board\" \
                    '${CMAKE_BINARY_DIR}/qemu-no-tpm.log'")
  set_tests_properties(qemu_tpm-driver-fails-without-its-tpm PROPERTIES LABELS qemu TIMEOUT 60 SKIP_RETURN_CODE 77
                                                                        FIXTURES_REQUIRED ia32_image)
  foreach(entry IN LISTS qemu_scenarios)
    set(arguments ${entry})
    list(GET arguments 0 name)
    add_test(NAME qemu_${name} COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/targets/qemu/qemu_matches_boardsim.py
                                       ${arguments})
    set_tests_properties(qemu_${name} PROPERTIES LABELS qemu TIMEOUT 60 SKIP_RETURN_CODE 77 FIXTURES_REQUIRED
                                                 ia32_image DEPENDS boardsim_default_board)
  endforeach()
  # Every command the README and docs/ show: quick ones run as printed (their shown
  # output held to what they print), the rest named with the test that runs them.
  add_test(NAME docs_commands COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/docs_commands.py
                                      ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(docs_commands PROPERTIES LABELS scripts TIMEOUT 300 DEPENDS boardsim_default_board)
  add_test(NAME qemu_boot_cleans_up COMMAND bash ${CMAKE_SOURCE_DIR}/tests/targets/qemu/qemu-boot-cleans-up ${CMAKE_SOURCE_DIR})
  set_tests_properties(qemu_boot_cleans_up PROPERTIES LABELS qemu TIMEOUT 60 SKIP_RETURN_CODE 77 FIXTURES_REQUIRED
                                                      ia32_image DEPENDS boardsim_default_board)
  # QEMU may exit in the middle of the QMP command that let the guest end its run.
  add_test(NAME qemu_boot_qmp_connection_lost
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/targets/qemu/qmp_connection_lost.py ${CMAKE_SOURCE_DIR})
  set_tests_properties(qemu_boot_qmp_connection_lost PROPERTIES LABELS qemu TIMEOUT 30)
  # qemu-boot builds again whenever an input or the image changed, and only then.
  add_test(NAME qemu_boot_build_stamp
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/targets/qemu/qemu_boot_build_stamp.py ${CMAKE_SOURCE_DIR})
  set_tests_properties(qemu_boot_build_stamp PROPERTIES LABELS qemu TIMEOUT 30)
  # qemu-boot names swtpm's commands by the simulated board's senders and names.
  add_test(NAME qemu_boot_tpm_names
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/targets/qemu/qemu_boot_tpm_names.py ${CMAKE_SOURCE_DIR})
  set_tests_properties(qemu_boot_tpm_names PROPERTIES LABELS qemu TIMEOUT 30)
endif()
