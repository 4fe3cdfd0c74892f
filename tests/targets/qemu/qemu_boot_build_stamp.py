#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""qemu-boot skips the set-up and the build only when nothing they would look at changed.

Against a tree of its own (a few input files, a stand-in image and boardsim, a build
that counts its runs and writes both): a run with nothing changed builds nothing, and
each way an image could go stale makes the next run build: an input touched, a file
added to a source folder, the image rebuilt or removed by hand, an input edited while
the build runs, a build that failed.
Usage: qemu_boot_build_stamp.py SOURCE-DIR"""
import importlib.machinery
import importlib.util
import os
import sys
import tempfile

loader = importlib.machinery.SourceFileLoader("qemu_boot", os.path.join(sys.argv[1], "scripts", "qemu-boot"))
spec = importlib.util.spec_from_loader("qemu_boot", loader)
qemu_boot = importlib.util.module_from_spec(spec)
loader.exec_module(qemu_boot)

failures = []


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


with tempfile.TemporaryDirectory() as root:
    qemu_boot.ROOT = root
    qemu_boot.IMAGE = os.path.join(root, "build", "ia32", "memhooks-qemu.elf")
    qemu_boot.BOARDSIM = os.path.join(root, "build", "host", "bin", "boardsim")
    qemu_boot.BUILD_STAMP = os.path.join(root, "build", "qemu-boot", "build-stamp.json")
    source = os.path.join(root, "firmware", "core", "ModuleEntry.cpp")
    write(source, "int entry;\n")
    write(os.path.join(root, "CMakeLists.txt"), "project(x)\n")

    builds = []
    during_build = []
    failing = []

    def fake_build():
        builds.append(1)
        for action in during_build:
            action()
        if failing:
            raise RuntimeError("the build failed")
        for path in (qemu_boot.IMAGE, qemu_boot.BOARDSIM):
            write(path, f"built {len(builds)}\n")

    qemu_boot.build = fake_build

    def expect(what, built):
        before = len(builds)
        try:
            qemu_boot.build_if_changed()
        except RuntimeError:
            pass
        if (len(builds) > before) != built:
            failures.append(f"{what}: {'no build' if built else 'a build'} where {'one' if built else 'none'} was due")

    def bump(path):
        st = os.stat(path)
        os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns + 1_000_000))

    expect("the first run", True)
    expect("nothing changed", False)
    bump(source)
    expect("a source touched", True)
    expect("nothing changed after it", False)
    write(os.path.join(root, "board", "pei", "New.cpp"), "int added;\n")
    expect("a file added to a source folder", True)
    write(qemu_boot.IMAGE, "built by hand, another size\n")
    expect("the image rebuilt by hand", True)
    os.unlink(qemu_boot.BOARDSIM)
    expect("boardsim removed", True)
    bump(source)
    during_build.append(lambda: bump(source))
    expect("a source touched, and edited again while the build runs", True)
    during_build.clear()
    expect("the run after a source was edited during the build", True)
    expect("nothing changed after that", False)
    failing.append(1)
    bump(source)
    expect("a failing build", True)
    failing.clear()
    expect("the run after a failed build", True)
    expect("nothing changed at the end", False)

for failure in failures:
    print(f"qemu_boot_build_stamp: {failure}")
sys.exit(1 if failures else 0)
