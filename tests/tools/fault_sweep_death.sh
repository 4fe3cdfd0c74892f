#!/usr/bin/env bash
# A worker that dies in a cell (a sanitizer report): the cell is named with the
# report's first lines as a broken invariant, and the worker's other cells still run.
set -euo pipefail
# SPDX-License-Identifier: BSD-2-Clause-Patent
faultsweep=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cell="GetVariable #1"
if FAULTSWEEP_TEST_DIE_IN="$cell" "$faultsweep" --sweep foundation --sample --jobs 1 --write-part "$work/part.txt" \
  healthy >"$work/out" 2>"$work/err"; then
  echo "a cell that died did not fail the sweep" >&2
  exit 1
fi
grep -q "healthy, boot 1, $cell died: .*AddressSanitizer: heap-buffer-overflow" "$work/err"
grep -q "^R.*	$cell	the run died" "$work/part.txt"
# Every other sampled cell has its outcome, run by the worker that took over.
total=$("$faultsweep" --sweep foundation --sample --jobs 1 --write-part /dev/stdout healthy | grep -c '^R')
test "$(grep -c '^R' "$work/part.txt")" -eq "$total"
test "$(grep -c 'the run died' "$work/part.txt")" -eq 1
