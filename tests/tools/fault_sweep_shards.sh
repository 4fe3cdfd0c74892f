#!/usr/bin/env bash
# Two shards of a sampled sweep, each written as a part, merged: the merged table must
# hold every sampled row of the committed one, and a missing shard must be refused.
set -euo pipefail
# SPDX-License-Identifier: BSD-2-Clause-Patent
faultsweep=$1
docs=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for k in 1 2; do
  "$faultsweep" --sweep power-loss --sample --shard "$k/2" --write-part "$work/part-$k.txt" \
    dimm-failure flash-wanted-locked-disabled >/dev/null
done
"$faultsweep" --merge "$work/part-1.txt" "$work/part-2.txt" --write-docs "$work" --check-docs "$docs" --strict
# Each shard ran its own cells: together every sampled cell, none twice.
test "$(grep -c '^R' "$work/part-1.txt")" -gt 0
test "$(grep -c '^R' "$work/part-2.txt")" -gt 0
if "$faultsweep" --merge "$work/part-1.txt" --write-docs "$work" 2>"$work/error"; then
  echo "a merge with a shard missing was taken" >&2
  exit 1
fi
grep -q "shard 2 of 2 is missing" "$work/error"
