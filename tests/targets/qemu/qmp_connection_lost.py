#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""qemu-boot's QMP connection when QEMU exits in the middle of a command.

A run's last boot ends through isa-debug-exit as soon as the guest has its key:
QEMU may exit before it has answered send-key, and the socket is then reset or
closed. Either way qemu-boot must read it as QEMU's end, not fail with a traceback.
Usage: qmp_connection_lost.py SOURCE-DIR"""
import importlib.machinery
import importlib.util
import json
import os
import socket
import sys
import tempfile
import threading
import time

loader = importlib.machinery.SourceFileLoader("qemu_boot", os.path.join(sys.argv[1], "scripts", "qemu-boot"))
spec = importlib.util.spec_from_loader("qemu_boot", loader)
qemu_boot = importlib.util.module_from_spec(spec)
loader.exec_module(qemu_boot)


def fake_qemu(listener, how):
    """Greets, accepts qmp_capabilities, then ends on the next command as QEMU's exit does."""
    peer, _ = listener.accept()
    peer.sendall(b'{"QMP": {"version": {}, "capabilities": []}}\n')
    peer.recv(4096)
    peer.sendall(b'{"return": {}}\n')
    if how == "reset":
        # Closing with the command still unread makes Linux reset the connection.
        peer.recv(1, socket.MSG_PEEK)
    else:
        peer.recv(4096)
    peer.close()


def run(how):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "qmp")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(path)
        listener.listen(1)
        thread = threading.Thread(target=fake_qemu, args=(listener, how))
        thread.start()
        qmp = qemu_boot.Qmp(path, time.monotonic() + 5)
        try:
            qemu_boot.resume(lambda: qmp.command("send-key", keys=[{"type": "qcode", "data": "ret"}]))
            event = qmp.poll_event(1)
            while event and event.get("event") != "QMP-CLOSED":
                event = qmp.poll_event(1)
        finally:
            thread.join()
            listener.close()
        return event


failures = 0
for how in ("close", "reset"):
    event = run(how)
    if not event or event.get("event") != "QMP-CLOSED":
        print(f"QEMU's socket {how} in the middle of send-key: the loop saw {json.dumps(event)}, not QMP-CLOSED")
        failures += 1
sys.exit(1 if failures else 0)
