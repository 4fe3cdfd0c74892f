#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""qemu-boot names the TPM commands swtpm took as the simulated board's report does:
who sent each there and what it is, matched by its bytes in order, so that two
identical TPM2_Shutdown commands keep their own senders; a command the simulated
board did not send keeps its hex alone.
Usage: qemu_boot_tpm_names.py SOURCE-DIR"""
import importlib.machinery
import importlib.util
import os
import sys

loader = importlib.machinery.SourceFileLoader("qemu_boot", os.path.join(sys.argv[1], "scripts", "qemu-boot"))
spec = importlib.util.spec_from_loader("qemu_boot", loader)
qemu_boot = importlib.util.module_from_spec(spec)
loader.exec_module(qemu_boot)

STARTUP = "80 01 00 00 00 0c 00 00 01 44 00 00"
SHUTDOWN_STATE = "80 01 00 00 00 0c 00 00 01 45 00 01"
OK = "80 01 00 00 00 0a 00 00 00 00"
expected = {"boots": [
    {"tpm": {"commands": [
        {"sender": "the TPM driver module", "command": "TPM2_Startup(TPM_SU_CLEAR)", "command_bytes": STARTUP,
         "response": "TPM_RC_SUCCESS", "response_bytes": OK},
        {"sender": "the operating system", "command": "TPM2_Shutdown(TPM_SU_STATE)", "command_bytes": SHUTDOWN_STATE,
         "response": "TPM_RC_SUCCESS", "response_bytes": OK}]}},
    {"tpm": {"commands": [
        {"sender": "slot 4 (TpmSaveStateHook)", "command": "TPM2_Shutdown(TPM_SU_STATE)",
         "command_bytes": SHUTDOWN_STATE, "response": "TPM_RC_SUCCESS", "response_bytes": OK}]}}]}


def hexed(text):
    return text.replace(" ", "")


runs = [[{"command": hexed(STARTUP), "response": hexed(OK)}, {"command": hexed(SHUTDOWN_STATE), "response": hexed(OK)}],
        [{"command": hexed(SHUTDOWN_STATE), "response": "8001000000100000000100"},
         {"command": "8001000000", "response": None}]]
named = qemu_boot.describe_tpm_runs(runs, expected)
lines = [qemu_boot.tpm_exchange_text(e) for run in named for e in run]
wanted = [
    f"the TPM driver module: TPM2_Startup(TPM_SU_CLEAR) -> TPM_RC_SUCCESS   [{hexed(STARTUP)}] -> [{hexed(OK)}]",
    f"the operating system: TPM2_Shutdown(TPM_SU_STATE) -> TPM_RC_SUCCESS   [{hexed(SHUTDOWN_STATE)}] -> [{hexed(OK)}]",
    f"slot 4 (TpmSaveStateHook): TPM2_Shutdown(TPM_SU_STATE) -> a response the simulated board did not get   "
    f"[{hexed(SHUTDOWN_STATE)}] -> [8001000000100000000100]",
    "not sent on the simulated board: [8001000000] -> [None]",
]
fail = 0
for got, want in zip(lines + [None] * len(wanted), wanted):
    if got != want:
        print(f"got:    {got}\nwanted: {want}")
        fail = 1
sys.exit(fail)
