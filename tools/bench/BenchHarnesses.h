// SPDX-License-Identifier: BSD-2-Clause-Patent
// The fuzz harnesses the benchmark runs, by the name scripts/fuzz knows them by; the
// build compiles fuzz/<File>Fuzz.cpp with its entry point renamed BenchFuzz_<name>.
// No include guard: included once per use, with MEMHOOKS_BENCH_HARNESS defined.
MEMHOOKS_BENCH_HARNESS(board_data)
MEMHOOKS_BENCH_HARNESS(boardsim_arguments)
MEMHOOKS_BENCH_HARNESS(cmos_boot)
MEMHOOKS_BENCH_HARNESS(console_text)
MEMHOOKS_BENCH_HARNESS(fatal_handler)
MEMHOOKS_BENCH_HARNESS(hob_list)
MEMHOOKS_BENCH_HARNESS(me_answers)
MEMHOOKS_BENCH_HARNESS(scenario_json)
MEMHOOKS_BENCH_HARNESS(setup_variables)
MEMHOOKS_BENCH_HARNESS(spi_descriptor)
MEMHOOKS_BENCH_HARNESS(tpm_responses)
