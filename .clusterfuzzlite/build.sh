#!/bin/bash -eu
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The fuzzing engine's build (OSS-Fuzz, ClusterFuzzLite): the libFuzzer harnesses of
# fuzz/, the same CMake targets scripts/fuzz runs (cmake/FuzzTree.cmake), compiled with
# the engine's compiler and flags and linked with its fuzzing engine, into $OUT, each
# with its kept corpus as seed corpus and its options.
#
# The engine runs this in the project's folder ($SRC/memhooks, the Dockerfile's WORKDIR)
# with CC, CXX, CFLAGS, CXXFLAGS, LIB_FUZZING_ENGINE, OUT, SRC and WORK set; the CMake
# tree goes to $WORK/memhooks-fuzz. scripts/clusterfuzzlite-build runs it the same way.
: "${CC:?}" "${CXX:?}" "${CFLAGS?}" "${CXXFLAGS?}" "${LIB_FUZZING_ENGINE:?}" "${OUT:?}" "${SRC:?}"
project=$PWD
[ -f "$project/cmake/FuzzTree.cmake" ] || project=$SRC/memhooks
work=${WORK:-$project/build}/memhooks-fuzz

# The firmware's records and tables have their IA32 layout only in 32-bit code.
case "${ARCHITECTURE:-i386}" in
  i386) ;;
  *) echo "build.sh: memhooks fuzzes as i386 code only, not ${ARCHITECTURE}" >&2; exit 1 ;;
esac

# The engine's coverage flags go only where the tree wants coverage feedback (the
# module, boardsim and the scenario reader: see cmake/FuzzTree.cmake).
coverage=""
case " $CFLAGS $CXXFLAGS " in *" -fsanitize=fuzzer-no-link "*) coverage=-fsanitize=fuzzer-no-link ;; esac
without_coverage() {
  local flags=" $1 "
  while [[ "$flags" == *" -fsanitize=fuzzer-no-link "* ]]; do flags=${flags/ -fsanitize=fuzzer-no-link / }; done
  echo "$flags"
}
cflags=$(without_coverage "$CFLAGS")
cxxflags=$(without_coverage "$CXXFLAGS")

cmake -S "$project" -B "$work" -DCMAKE_TOOLCHAIN_FILE="$project/cmake/engine-i686-linux.cmake" \
  -DCMAKE_BUILD_TYPE= -DMEMHOOKS_TARGET=fuzz -DMEMHOOKS_FUZZ_ENGINE_FLAGS=ON \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DMEMHOOKS_FUZZ_COVERAGE_FLAGS="$coverage" -DMEMHOOKS_FUZZ_ENGINE="$LIB_FUZZING_ENGINE" >/dev/null
cmake --build "$work" -j "$(nproc)"

mkdir -p "$OUT"
for harness in "$work"/bin/fuzz_*; do
  name=$(basename "$harness")
  cp "$harness" "$OUT/$name"
  # libFuzzer's own time-out matches scripts/fuzz: the simulated clock is the hang check.
  printf '[libfuzzer]\ntimeout = 60\n' >"$OUT/$name.options"
  corpus=$project/fuzz/corpus/${name#fuzz_}
  if [ -d "$corpus" ]; then
    python3 - "$corpus" "$OUT/${name}_seed_corpus.zip" <<'PY'
import os, sys, zipfile
corpus, archive = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
    for entry in sorted(os.listdir(corpus)):
        path = os.path.join(corpus, entry)
        if os.path.isfile(path):
            z.write(path, entry)
PY
  fi
done
