#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The same firmware on QEMU's devices and on the simulated board shows the same.

  qemu_matches_boardsim.py NAME [boardsim scenario arguments...]
  ... --shows=BOOT:TEXT   QEMU's screen and serial terminal show TEXT in that boot

Boots the scenario with scripts/qemu-boot (which has boardsim write the fw_cfg
scenario and its own report) and holds each QEMU boot against boardsim's boot of
the same number: how the boot ended, the bytes the serial line carried, the VGA
text screen, the CMOS bytes the firmware keeps records and settings in, the UART's
settings, the SEL records (where boardsim reports them), the result of every
hook the memory-init core called, the TPM driver's entry status and, with a TPM
attached, every TPM command and response (swtpm's log on QEMU's side). The PNG screens stay in
build/host/qemu/NAME for whoever looks at a failure.
"""

import json
import os
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))  # tests/targets/qemu/
SKIP = 77
CMOS_SHOWN = [0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x76, 0x77, 0x78, 0x7D]
# How boardsim names the end of a boot, by the name QEMU's run gives it.
# HOBs the module builds whose bytes hold no address: the setup variable cache and
# the board configuration data. (The registry holds addresses; MeBootInfo follows
# the ME, which QEMU lacks; the flash-protection HOBs follow the SPI flash, which it
# lacks too.)
HOBS_COMPARED = {"3bb57b12-ce3b-4253-b2cb-4cfa1a2a06cb": "the setup variable cache",
                 "aac08905-6700-48aa-b88c-ca1e53c55da0": "the board configuration data"}
ENDS = {"ran to its end": {"completed"}, "reset": {"cold reset", "warm reset"}, "dead loop": {"dead loop"},
        "fault": {"fault"}}


def sel_bytes(entry):
    """A SEL record as boardsim reports it: hex text, a list of bytes, or an object with either."""
    if isinstance(entry, dict):
        entry = entry.get("hex", entry.get("bytes", entry.get("record")))
    if isinstance(entry, str):
        return bytes.fromhex(entry)
    return bytes(entry)


def sel_event(record):
    """What both BMCs must agree on: record type and the event (generator, EvM
    revision, sensor type and number, event type, data); record IDs and timestamps
    are each BMC's own."""
    return record[2:3] + record[7:16]


def tpm_timed_out(qemu, board):
    """Whether a QEMU boot's TPM driver ran out of time where the simulated board's succeeded."""
    for q, b in zip(qemu, board):
        if q.get("statuses", {}).get("tpm-driver-entry") == "EFI_TIMEOUT" and \
                (b.get("tpm") or {}).get("driver_entry") == "EFI_SUCCESS":
            return True
    return False


def main():
    name, scenario = sys.argv[1], sys.argv[2:]
    # "--shows=BOOT:TEXT": what a person must see on QEMU's screen and serial line
    # in that boot, whatever the simulated board says.
    shows = [a.split("=", 1)[1].split(":", 1) for a in scenario if a.startswith("--shows=")]
    scenario = [a for a in scenario if not a.startswith("--shows=")]
    out = os.path.join(ROOT, "build", "host", "qemu", name)
    os.makedirs(out, exist_ok=True)
    report = os.path.join(out, "qemu.json")
    cmd = [sys.executable, os.path.join(ROOT, "scripts", "qemu-boot"), "--no-build", "--quiet", "--out", out,
           "--json", report]
    cmd += scenario
    for attempt in (1, 2):
        if os.path.exists(report):
            os.remove(report)
        run = subprocess.run(cmd)
        if run.returncode == SKIP:
            return SKIP
        if not os.path.exists(report):
            print(f"{name}: qemu-boot wrote no report")
            return 1
        with open(report) as f:
            run_report = json.load(f)
        qemu = run_report["boots"]
        with open(os.path.join(out, "boardsim.json")) as f:
            board = json.load(f)["boots"]
        if attempt == 1 and tpm_timed_out(qemu, board):
            # Under TCG the TIS waits are bounded by polls of emulated registers, not
            # by the board's time; on a loaded host swtpm (another process) can answer
            # after them. That is the host's doing: the run is made once more.
            print(f"{name}: the TPM driver timed out on QEMU's swtpm, which answers on the simulated board: "
                  "running QEMU once more")
            continue
        break

    failures = []
    if len(qemu) != len(board):
        failures.append(f"QEMU booted {len(qemu)} times, the simulated board {len(board)} times")
    for q, b in zip(qemu, board):
        n = q["number"]
        if b["end"] not in ENDS.get(q["end"], set()):
            failures.append(f"boot {n}: QEMU's boot ended as '{q['end']}', the simulated board's as '{b['end']}'")
        # The only reset the firmware has is the foundation's ResetSystem2, which
        # writes the reset control port 0xCF9.
        if q["end"] == "reset" and "PeiResetSystem2" not in (q.get("reset_by") or ""):
            failures.append(f"boot {n}: the machine was reset from {q.get('reset_by')}, not through ResetSystem2")
        if q.get("cpuid_given") is not None and q.get("cpuid") != q["cpuid_given"]:
            failures.append(f"boot {n}: the processor reports CPUID leaf 1 EAX {q.get('cpuid')}, the board's is "
                            f"{q['cpuid_given']:#x}")
        if q["serial_bytes"] != b["serial_bytes"]:
            failures.append(f"boot {n}: the serial line carried\n    {q['serial_bytes']} on QEMU,\n"
                            f"    {b['serial_bytes']} on the simulated board")
        if q["screen"] is not None and q["screen"] != b["screen"]:
            rows = [i for i in range(25) if q["screen"][i] != b["screen"][i]]
            failures.append(f"boot {n}: the VGA screen differs in rows {rows}: QEMU shows "
                            + "; ".join(repr(q["screen"][i].rstrip()) for i in rows) + ", the simulated board "
                            + "; ".join(repr(b["screen"][i].rstrip()) for i in rows))
        if q["cmos"] is None:
            failures.append(f"boot {n}: the image reported no CMOS bytes")
        else:
            qc, bc = bytes.fromhex(q["cmos"]), bytes.fromhex(b["cmos"])
            for i in CMOS_SHOWN:
                if qc[i] != bc[i]:
                    failures.append(f"boot {n}: CMOS {i:#04x} holds {qc[i]:#04x} on QEMU, {bc[i]:#04x} on the "
                                    "simulated board")
        # A boot that reset leaves the UART to the next one; only a boot that got to
        # its end reports it.
        if q.get("uart") is not None and "uart" in b and q["uart"] != b["uart"]:
            failures.append(f"boot {n}: the UART holds {q['uart']} on QEMU, {b['uart']} on the simulated board")
        if "sel" in b:
            # The image reads the whole SEL back; boardsim shows what this boot stored.
            seen = len(qemu[n - 2].get("sel", [])) if n >= 2 and len(qemu) >= n - 1 else 0
            q_sel = [sel_event(bytes.fromhex(r)) for r in q.get("sel", [])[seen:]]
            b_sel = [sel_event(sel_bytes(r)) for r in b["sel"]]
            if q_sel != b_sel:
                failures.append(f"boot {n}: the BMC's SEL holds {[r.hex() for r in q_sel]} on QEMU, "
                                f"{[r.hex() for r in b_sel]} on the simulated board (type and event bytes)")
        if q["end"] == "ran to its end" and "hobs" in b:
            q_hobs = {h["guid"]: h for h in q.get("hobs", [])}
            b_hobs = {h["guid"]: h for h in b.get("hobs", [])}
            for guid, what in HOBS_COMPARED.items():
                qh, bh = q_hobs.get(guid), b_hobs.get(guid)
                if (qh is None) != (bh is None):
                    failures.append(f"boot {n}: {what} HOB is {'missing' if qh is None else 'there'} on QEMU, "
                                    f"{'missing' if bh is None else 'there'} on the simulated board")
                elif qh is not None and (qh["length"], qh["data"]) != (bh["length"], bh["data"]):
                    failures.append(f"boot {n}: {what} HOB differs: {qh['length']} bytes on QEMU, {bh['length']} on "
                                    "the simulated board, or other contents")
        # The memory-init core's own log of the hook calls it made, for a boot that
        # got back to the image (a boot that reset leaves its log behind).
        if q["end"] == "ran to its end" and q.get("core_hooks") is not None:
            q_hooks = [(h["slot"], h["args"], h["returned"], h["result"]) for h in q["core_hooks"]]
            b_hooks = [(h["slot"], h["args"], h["returned"], h["result"]) for h in b["hooks"]]
            # boardsim names no result for a slot without a value.
            q_hooks = [(sl, a, r, res if bh[3] is not None else None) for (sl, a, r, res), bh in zip(q_hooks, b_hooks)] \
                + q_hooks[len(b_hooks):]
            if q_hooks != b_hooks:
                failures.append(f"boot {n}: the core's hook calls differ:\n    QEMU  {q_hooks}\n    board {b_hooks}")
    # The TPM traffic: what swtpm behind QEMU's tpm-tis took and answered between
    # resets, against what the simulated board's TPM took and answered boot by boot
    # (boots that sent nothing leave nothing on either side).
    tpm = run_report.get("tpm") or {}
    if tpm.get("family", "none") != "none":
        def exchanges(boot):
            return [{"command": e["command_bytes"].replace(" ", ""), "response": e["response_bytes"].replace(" ", "")}
                    for e in (boot.get("tpm") or {}).get("commands", [])]
        b_runs = [x for x in (exchanges(b) for b in board) if x]
        q_runs = tpm.get("runs", [])
        if q_runs != b_runs:
            failures.append(f"the TPM's commands and responses differ:\n    QEMU  {q_runs}\n    board {b_runs}")
    for m in run_report.get("mismatches", []):
        failures.append(m)
    for boot, text in shows:
        q = next((x for x in qemu if str(x["number"]) == boot), None)
        if q is None:
            failures.append(f"boot {boot} never came on QEMU, so '{text}' was not shown")
            continue
        if not any(text in row for row in q["screen"] or []):
            failures.append(f"boot {boot}: the VGA screen does not show '{text}'")
        if not any(text in row for row in q["serial_screen"]):
            failures.append(f"boot {boot}: the serial terminal does not show '{text}'")
    for f in failures:
        print(f"{name}: {f}")
    if not failures:
        print(f"{name}: {len(qemu)} boot(s) on QEMU match the simulated board; screens in {out}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
