#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Every command the README and the pages under docs/ show, as printed.

  docs_commands.py SOURCE-DIR BUILD-DIR

Collects each command of a shell block (```sh) and each `scripts/...` or
`build/host/bin/...` command written inline, in README.md, docs/*.md and the
packages' READMEs. A command that is quick and leaves the tree alone is run as
printed (scripts/boardsim as the program it builds and runs), in a scratch folder (a placeholder DIR, FILE or SCENARIO stands for a folder,
a file or a built-in scenario there; a scenario file the page shows with "Saved as
`NAME`" is written there first), and must end with status 0; where the page shows
what it prints, every line shown must come out, in order ("..." stands for lines the
page leaves out). Any other command must be
one that a CTest test or CI runs, named in LONG_RUNS below. A command in the pages that
is neither fails the test: the pages show nothing no test runs.
"""

import glob
import os
import re
import subprocess
import sys
import tempfile

# Commands that run minutes, build trees or need a machine of their own, and the test
# that runs each (a CTest name, or "CI" for .ci/run itself).
LONG_RUNS = {
    "scripts/test": "CI",
    "scripts/setup": "CI",
    "cmake --preset host && cmake --build --preset host && ctest --preset host": "CI",
    "cmake --preset ia32 && cmake --build --preset ia32": "ia32_firmware_object",
    "bash scripts/check-ia32-object": "ia32_firmware_object",
    "scripts/check-ia32-object": "ia32_firmware_object",
    "scripts/figures": "ia32_firmware_figures",
    "scripts/figures --update-readme": "ia32_firmware_figures",
    "scripts/build-peim": "firmware_volume",
    "scripts/check-fv": "firmware_volume",
    "ctest --preset host -L fv --output-on-failure": "firmware_volume",
    "scripts/ovmf-boot": "ovmf_pei_core",
    "ctest --preset host -L ovmf --output-on-failure": "ovmf_pei_core",
    "scripts/qemu-boot": "qemu_recovery-story",
    "scripts/qemu-boot healthy --cmos 0x76=1 --cmos 0x77=3": "qemu_console-9600-baud",
    "scripts/qemu-boot SCENARIO --out DIR --json FILE": "qemu_healthy",
    "scripts/edk2-source": "edk2_mdepkg_layouts",
    "scripts/edk2-platform": "edk2_platform",
    "scripts/edk2-platform --module source": "edk2_recovery_story_from_source",
    "python3 tests/targets/edk2/edk2_story_matches_boardsim.py": "edk2_recovery_story",
    "scripts/fault-sweep": "fault_sweep",
    "scripts/fault-sweep --sweep power-loss dimm-failure --check-docs docs": "scripts_command_line",
    "scripts/fault-sweep --scenario my-board.json --sweep device-faults": "fault_sweep",
    "scripts/fault-sweep --merge /parts/part-*.txt --write-docs docs": "fault_sweep_shards",
    "build/host/bin/faultsweep --jobs 10 --sweep NAME": "fault_sweep",
    "scripts/fuzz": "CI",
    "WORKERS=6 scripts/fuzz all 1050": "CI",
    "scripts/fuzz console_text 600": "CI",
    "scripts/fuzz --keep console_text": "CI",
    "ctest --preset fuzz": "CI",
    "scripts/clusterfuzzlite-build": "CI",
    "ctest --preset host -L swtpm": "swtpm_tpm_paths",
    "scripts/coverage": "scripts_command_line",
    "scripts/bench": "scripts_command_line",
    "scripts/bench [--markdown] [SECONDS [RUNS [WHICH]]]": "scripts_command_line",
    "BENCH_CPU=10 scripts/bench --markdown": "scripts_command_line",
    "scripts/golden": "GoldenBoots",
    "scripts/golden --dump DIR": "GoldenBoots",
    "scripts/docs-screens": "scripts_command_line",
    "scripts/check-firmware-rules": "CI",
    "scripts/check-efiapi": "ia32_firmware_object",
    "build/host/bin/fvtool peim --image PROBE.efi --guid GUID --name NAME --after-ppi PPI-GUID -o PROBE.ffs":
        "ovmf_pei_core",
    "build/host/bin/fvtool fv -o PROBE.fv PROBE.ffs [MORE.ffs...]": "firmware_volume",
}
PLACEHOLDERS = {"DIR": "out", "FILE": "out.json", "SCENARIO": "healthy"}
INLINE = re.compile(r"`((?:scripts/[a-z0-9-]+|build/host/bin/[a-z]+)(?: [^`]*)?)`")
FENCE = re.compile(r"^```(\w*)\n(.*?)^```", re.S | re.M)


def pages(root):
    found = ["README.md"] + sorted(os.path.relpath(p, root) for p in glob.glob(os.path.join(root, "docs", "*.md")))
    return found + ["firmware/MemHooksPkg/README.md", "targets/edk2/README.md"]


def commands(text):
    """(command, what the page shows it printing or None) in page order."""
    found = []
    blocks = list(FENCE.finditer(text))
    for i, m in enumerate(blocks):
        if m.group(1) not in ("sh", "bash"):
            continue
        for line in m.group(2).splitlines():
            command = line.split("  #")[0].strip()
            if command:
                found.append((command, None))
    for m in INLINE.finditer(text):
        command = " ".join(m.group(1).split())  # a command may wrap across lines
        # What it prints: a plain block right after the paragraph naming it "prints this".
        shown = None
        after = text[m.end():m.end() + 400]
        if re.match(r".*?\bprints\b", after.split("\n\n")[0], re.S):
            block = next((b for b in blocks if b.start() > m.end() and b.group(1) == ""), None)
            if block is not None:
                shown = block.group(2).splitlines()
        found.append((command, shown))
    return found


def saved_files(text):
    """Files a page shows whole: a ```json block after "Saved as `NAME`"."""
    return {m.group(1): m.group(2) for m in
            re.finditer(r"Saved as `([\w.-]+)`:?\s*\n+```json\n(.*?)^```", text, re.S | re.M)}


def main():
    root, build = sys.argv[1], sys.argv[2]
    tests = subprocess.run(["ctest", "--test-dir", build, "-N"], capture_output=True, text=True).stdout
    known = set(re.findall(r"Test\s+#\d+: (\S+)", tests)) | {"CI"}
    failures, ran, mapped = [], 0, 0
    seen = set()
    for page in pages(root):
        text = open(os.path.join(root, page)).read()
        for command, shown in commands(text):
            if (command, shown is None) in seen:
                continue
            seen.add((command, shown is None))
            if command in LONG_RUNS:
                test = LONG_RUNS[command]
                if test not in known and not any(t.startswith(test + ".") for t in known):
                    failures.append(f"{page}: `{command}` is run by {test}, which is no test")
                mapped += 1
                continue
            if not (command.startswith("scripts/boardsim") or command.startswith("build/host/bin/boardsim")):
                failures.append(f"{page}: `{command}` is shown but no test runs it (add it to LONG_RUNS or run it)")
                continue
            with tempfile.TemporaryDirectory() as scratch:
                for name, content in saved_files(text).items():
                    with open(os.path.join(scratch, name), "w") as f:
                        f.write(content)
                words = [PLACEHOLDERS.get(w, w) for w in command.split()]
                # scripts/boardsim sets up and builds, then runs this same program: the
                # build is CI's, and a configure here would race the tests beside it.
                words[0] = os.path.join(build, "bin", "boardsim")
                run = subprocess.run(words, cwd=scratch, capture_output=True, text=True, timeout=600)
            ran += 1
            if run.returncode != 0:
                failures.append(f"{page}: `{command}` ended with status {run.returncode}: {run.stderr.strip()[:300]}")
                continue
            if shown:
                out = run.stdout.splitlines()
                at = 0
                # A line "..." stands for what the page leaves out.
                for line in (shown_line for shown_line in shown if shown_line != "..."):
                    while at < len(out) and out[at] != line:
                        at += 1
                    if at == len(out):
                        failures.append(f"{page}: `{command}` does not print, as the page shows: {line!r}")
                        break
    for f in failures:
        print(f"docs-commands: {f}")
    print(f"docs-commands: {ran} commands run as printed, {mapped} run by the tests named for them, "
          f"{len(failures)} not as the pages say")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
