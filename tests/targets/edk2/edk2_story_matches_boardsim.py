#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The recovery story under EDK II's real PEI core tells what the simulated board tells.

  edk2_story_matches_boardsim.py [--module binary|source] [--keep DIR]

Boots OVMF IA32 as scripts/edk2-platform builds it (EDK II's PEI core, PcdPeim with the
board's PCDs, VariablePei, ResetSystemPei, the module from its INF) on
qemu-system-i386 -M q35 (the module from its binary INF, or with --module source built
from its sources by EDK II's build) with QEMU's BMC on the KCS interface at 0xCA2, the varstore
holding the setup variables of boardsim's dimm-failure scenario, and the probe PEIM
playing the memory-init core (fw_cfg opt/memhooks/probe-story). Boot 1: socket 0
channel F DIMM 1 fails training, slot 28 records it in CMOS, logs it in the SEL and
resets through ResetSystem2. Boot 2, in the same QEMU (CMOS and the BMC kept): slot 0
reads the setup variables, takes the channel out of service, shows the report, sets
PCD 0x6F and logs the channel-disable entry; training completes.

Held against boardsim's dimm-failure, byte for byte where both have the byte: CMOS
0x50-0x56 after each boot, the SEL records read back from the BMC (type and event
bytes: record IDs and time stamps are each BMC's own), the serial console's bytes,
PCD 0x6F, and the channels the core enabled and trained. Logs in DIR
(default build/edk2-story). Exits 0 when all agree, 1 otherwise.
"""

import argparse
import json
import os
import signal
import struct
import subprocess
import sys
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "targets", "qemu"))
from qemu_matches_boardsim import sel_bytes, sel_event  # noqa: E402  the qemu label's comparer

SCENARIO = "dimm-failure"
STORY_FW_CFG = "opt/memhooks/probe-story"
BOARDSIM = os.path.join(ROOT, "build", "host", "bin", "boardsim")
CMOS_RECORD = range(0x50, 0x57)
# QEMU under TCG takes some seconds a boot; the deadline covers a slow, shared machine.
DEADLINE_SECONDS = 120
# The scenario blob's records (targets/qemu/ScenarioFormat.h): a variable, a boot's start.
RECORD_VARIABLE, RECORD_BOOT_BEGIN = 4, 14


def blob_variables(path, boot):
    """The setup variables the scenario gives `boot`: (name, GUID, attributes, data)."""
    data = open(path, "rb").read()
    variables, current, offset = [], 0, 12
    while offset + 4 <= len(data):
        kind, length = struct.unpack_from("<HH", data, offset)
        if length < 4:
            break
        body = offset + 4
        if kind == RECORD_BOOT_BEGIN:
            current = struct.unpack_from("<I", data, body)[0]
        elif kind == RECORD_VARIABLE and current in (0, boot):
            guid = uuid.UUID(bytes_le=data[body:body + 16])
            attributes, name_bytes, size = struct.unpack_from("<IH2xI", data, body + 16)
            name = data[body + 28:body + 28 + name_bytes].decode("utf-16-le").rstrip("\0")
            start = body + 28 + ((name_bytes + 3) & ~3)
            variables.append((name, str(guid), attributes, data[start:start + size]))
        offset += length
    return variables


def story_boots(log):
    """The probe's story lines, boot by boot (a boot starts at its cmos-start line)."""
    boots = []
    for raw in log.splitlines():
        line = raw.decode("ascii", "replace")
        if not line.startswith("story: "):
            continue
        words = line[len("story: "):].split()
        if words[0] == "cmos-start":
            boots.append({"sel": []})
        if not boots:
            continue
        b = boots[-1]
        if words[0] in ("cmos-start", "cmos-end"):
            b[words[0]] = [int(w, 16) for w in words[1:]]
        elif words[0] == "channels":
            b["channels " + words[1]] = [int(w, 16) != 0 for w in words[2:]]
        elif words[0] == "trained":
            bits = int(words[1], 16)
            b["trained"] = [bool(bits >> i & 1) for i in range(16)]
        elif words[0] == "pcd":
            b["pcd 0x6f"] = int(words[2], 16)
        elif words[0] == "sel":
            b["sel"].append(bytes.fromhex(words[1]))
        elif words[0] in ("done", "sel-end", "ipmi-transport") or words[0].startswith("FAIL"):
            b[words[0]] = line
    return boots


def run_qemu(out, image, variables):
    """One QEMU run of the story; returns its debug log and its COM1 bytes."""
    code = os.path.join(image, "OVMF_CODE.fd")
    vars_fd = os.path.join(out, "OVMF_VARS.fd")
    with open(os.path.join(image, "OVMF_VARS.fd"), "rb") as src, open(vars_fd, "wb") as dst:
        dst.write(src.read())
    add = []
    for name, guid, attributes, data in variables:
        path = os.path.join(out, name + ".bin")
        with open(path, "wb") as f:
            f.write(data)
        add += ["--add", name, guid, hex(attributes), path]
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "ovmfvars", "ovmf-vars"), vars_fd] + add, check=True,
                   stdout=subprocess.DEVNULL)
    debug, serial, pidfile = (os.path.join(out, n) for n in ("debug.log", "serial.log", "qemu.pid"))
    for p in (debug, serial, pidfile):
        if os.path.exists(p):
            os.remove(p)
    cmd = ["qemu-system-i386", "-M", "q35,smm=on", "-accel", "tcg", "-smp", "2", "-m", "256", "-display", "none",
           "-nodefaults", "-global", "driver=cfi.pflash01,property=secure,value=on",
           "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={code}",
           "-drive", f"if=pflash,format=raw,unit=1,file={vars_fd}",
           "-debugcon", f"file:{debug}", "-global", "isa-debugcon.iobase=0x402", "-serial", f"file:{serial}",
           "-device", "ipmi-bmc-sim,id=bmc0", "-device", "isa-ipmi-kcs,bmc=bmc0,ioport=0xca2",
           "-fw_cfg", f"name={STORY_FW_CFG},string={SCENARIO}", "-pidfile", pidfile]
    qemu = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=open(os.path.join(out, "qemu-stderr.log"), "w"))
    started = time.monotonic()
    try:
        while time.monotonic() - started < DEADLINE_SECONDS and qemu.poll() is None:
            if os.path.exists(debug) and b"story: done" in open(debug, "rb").read():
                # OVMF goes on to DXE; the story's bytes are on COM1 already.
                time.sleep(0.5)
                break
            time.sleep(0.25)
    finally:
        stop(qemu, pidfile)
    print(f"edk2-story: QEMU ran {time.monotonic() - started:.1f} s; logs in {out}")
    return open(debug, "rb").read(), open(serial, "rb").read()


def stop(qemu, pidfile):
    """Debian's qemu-system-i386 may run the emulator as its child: stop it by the pid it
    wrote, SIGKILL after a grace period (QEMU 7.2 can hang in its shutdown after SIGTERM)."""
    pids = [qemu.pid]
    try:
        pids.append(int(open(pidfile).read()))
    except (OSError, ValueError):
        pass
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        try:
            qemu.wait(timeout=2)
            return
        except subprocess.TimeoutExpired:
            continue


def compare(qemu_boots, board, serial):
    """What differs between the story on EDK II's PEI core and boardsim's boots."""
    failures = []
    if len(qemu_boots) != 2 or "done" not in qemu_boots[-1]:
        return [f"the story ran {len(qemu_boots)} boot(s) and did not end in a completed boot 2 "
                f"({[sorted(b) for b in qemu_boots]})"]
    b1, b2 = board
    if b1["end"] not in ("cold reset", "warm reset") or b2["end"] != "completed":
        failures.append(f"boardsim's boots ended '{b1['end']}' and '{b2['end']}'")
    # CMOS after each boot: boot 1's is what boot 2 started with.
    for n, got, b in ((1, qemu_boots[1]["cmos-start"], b1), (2, qemu_boots[1]["cmos-end"], b2)):
        want = [bytes.fromhex(b["cmos"])[i] for i in CMOS_RECORD]
        if got != want:
            failures.append(f"CMOS 0x50-0x56 after boot {n}: {bytes(got).hex()} on EDK II's PEI core, "
                            f"{bytes(want).hex()} on the simulated board")
    got_sel = [sel_event(r).hex() for r in qemu_boots[1]["sel"]]
    want_sel = [sel_event(sel_bytes(r)).hex() for b in board for r in b.get("sel", [])]
    if got_sel != want_sel:
        failures.append(f"the BMC's SEL holds {got_sel} under EDK II, {want_sel} on the simulated board "
                        "(type and event bytes)")
    want_serial = b"".join(bytes.fromhex(b["serial_bytes"]) for b in board)
    if serial[:len(want_serial)] != want_serial:
        failures.append(f"COM1 carried {serial[:len(want_serial) + 16]!r} under EDK II, the simulated board's "
                        f"serial line {want_serial!r}")
    want_pcd = [p["value"] for p in b2.get("pcds_set", []) if p["token"] == 0x6F and p["token_space"] is None]
    if qemu_boots[1].get("pcd 0x6f") != (want_pcd[-1] if want_pcd else None):
        failures.append(f"PCD 0x6F reads {qemu_boots[1].get('pcd 0x6f')} from EDK II's PCD database, "
                        f"the simulated board set {want_pcd}")
    for key, want in (("channels enabled", b2["channels_enabled"]), ("trained", b2["channels_trained"])):
        if qemu_boots[1].get(key) != want:
            failures.append(f"boot 2's {key}: {qemu_boots[1].get(key)} under EDK II, {want} on the simulated board")
    if qemu_boots[0].get("channels settings") != [True] * 16:
        failures.append(f"boot 1 began with the channels {qemu_boots[0].get('channels settings')} enabled")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--module", choices=("binary", "source"), default="binary",
                        help="the module from its binary INF (default) or built from its sources by EDK II")
    parser.add_argument("--keep", metavar="DIR", help="where the logs go (default build/edk2-story[-source])")
    args = parser.parse_args()
    suffix = "" if args.module == "binary" else "-" + args.module
    out = args.keep or os.path.join(ROOT, "build", "edk2-story" + suffix)
    image = os.path.join(ROOT, "build", "edk2-image" + suffix)
    os.makedirs(out, exist_ok=True)
    if subprocess.run(["bash", os.path.join(ROOT, "scripts", "edk2-platform"), "--module", args.module,
                       "--no-boot"]).returncode != 0:
        print("edk2-story: scripts/edk2-platform could not build the platform (above)")
        return 1
    blob = os.path.join(out, "scenario.blob")
    board_run = subprocess.run([BOARDSIM, "--json", "--scenario", SCENARIO, "--fw-cfg", blob], capture_output=True,
                               text=True)
    if board_run.returncode != 0:
        print(f"edk2-story: boardsim failed: {board_run.stderr}")
        return 1
    board = json.loads(board_run.stdout)["boots"]
    variables = blob_variables(blob, 1)
    debug, serial = run_qemu(out, image, variables)
    boots = story_boots(debug)
    with open(os.path.join(out, "story.json"), "w") as f:
        json.dump([{k: (v.hex() if isinstance(v, bytes) else [x.hex() for x in v] if k == "sel" else v)
                    for k, v in b.items()} for b in boots], f, indent=1)
    for line in debug.decode("ascii", "replace").splitlines():
        if line.startswith("story: ") or "ASSERT" in line:
            print(f"  {line}")
    failures = compare(boots, board, serial)
    for f in failures:
        print(f"edk2-story: {f}")
    if not failures:
        print(f"edk2-story: the recovery story under EDK II's PEI core, the module from its {args.module} INF, "
              f"matches the simulated board's {SCENARIO} ({len(variables)} setup variables in the varstore)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
