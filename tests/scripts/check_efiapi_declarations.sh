#!/usr/bin/env bash
# scripts/check-efiapi reads declarations, not lines: on a small tree of interface
# headers, a member whose parameters clang-format moved to the next line is caught
# without EFIAPI and passes with it, as one-line members do.
set -euo pipefail
# SPDX-License-Identifier: BSD-2-Clause-Patent
root=$(cd "$(dirname "$0")/../.." && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/firmware/include" "$tree/board/ppis" "$tree/firmware/services"
fail=0

# $1: what the case is; $2: expected status of the check; stdin: the header.
check() {
  local what=$1 expected=$2 status=0 out
  cat >"$tree/board/ppis/Planted.h"
  out=$(bash "$root/scripts/check-efiapi" --tree "$tree") || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL: $what: status $status, expected $expected"
    echo "$out" | sed 's/^/  /'
    fail=1
  elif [ "$expected" -ne 0 ] && ! grep -q 'board/ppis/Planted.h:' <<<"$out"; then
    echo "FAIL: $what: the planted header is not named"
    echo "$out" | sed 's/^/  /'
    fail=1
  else
    echo "ok: $what"
  fi
}

# Always there and always right: one-line members, EFIAPI, and a comment that looks
# like a member without it.
cat >"$tree/firmware/include/Good.h" <<'H'
#pragma once
typedef struct {
  // (*Commented)(int) is not a declaration
  int(EFIAPI *Short)(int a);
  int(EFIAPI *Long)(int aaaaaaaaaaaaaaaaaaaaaaaa, int bbbbbbbbbbbbbbbbbbbbbbbbbbb,
                    int cccccccccccccccccccccccc);
} GOOD_PPI;
H

check "two-line member without EFIAPI" 1 <<'H'
typedef struct {
  unsigned int(EFIAPI *Fine)(int a);
  unsigned long long(*SubmitCommand)(unsigned int aaaaaaaaaaaaaaaaaaaaaaaaaaa, unsigned int bbbbbbbbbbbbbbbbbbbbbbbbb,
                                     unsigned int ccccccccccccccccc);
} PLANTED_PPI;
H
check "member broken before its parameter list" 1 <<'H'
typedef struct {
  unsigned long long (*
      SubmitCommand)
      (unsigned int a, unsigned int b);
} PLANTED_PPI;
H
check "parameter list on the line after the name, as clang-format breaks a long one" 1 <<'H'
typedef struct {
  unsigned long long(*SubmitCommandToTheBoardManagementControllerThroughTheSystemInterface)
  (unsigned int a, unsigned int b);
} PLANTED_PPI;
H
check "callback parameter without EFIAPI on an EFIAPI member's line" 1 <<'H'
typedef struct {
  int(EFIAPI *Register)(int (*Notify)(int), int b);
} PLANTED_PPI;
H
check "two-line alias without EFIAPI" 1 <<'H'
using Planted = unsigned int (*)(void *coreHost, unsigned int a1, unsigned int a2, unsigned int a3, unsigned int a4,
                                 unsigned int a5);
H
check "two-line member with EFIAPI" 0 <<'H'
typedef struct {
  unsigned long long(EFIAPI *SubmitCommand)(unsigned int aaaaaaaaaaaaaaaaaaaaaaaaaaa, unsigned int bbbbbbbbbbbbbbb,
                                            unsigned int ccccccccccccccccc);
} PLANTED_PPI;
H
check "EFIAPI only in a comment beside it" 1 <<'H'
typedef struct {
  int (/* EFIAPI */ *Planted)(int a,
                              int b);
} PLANTED_PPI;
H

# The tree itself passes.
if ! bash "$root/scripts/check-efiapi" --tree "$root" >/dev/null; then
  echo "FAIL: the module's own interface headers"
  bash "$root/scripts/check-efiapi" --tree "$root" | sed 's/^/  /'
  fail=1
fi
exit $fail
