#!/usr/bin/env python3
"""QREDIR.COM under headless DOSBox on a machine that does not have what it is told to use.

- missing: COM2 switched off (DOSBox's serial2=disabled, where an absent UART reads FFh with "data ready"
  for ever): QREDIR refuses it at load, over SLIP (/S:2) and for the gateway link (/C:2), and nothing stays
  resident (QREDIR /U then finds no copy); on COM1, DOSBox's dummy UART, it loads and unloads.

    qredir_hostile_test.py --com-dir DIR [--keep DIR]
"""

import argparse
import os
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testing", "dosbox"))
import dosbox_session as dosbox  # noqa: E402
from qredir_checks import CRLF, Check, finish  # noqa: E402

# QREDIR's errorlevels (README).
LOADED, NOT_LOADED, NO_UART = 0, 3, 11


def no_uart(port):
    return b"QREDIR finds no serial port at COM%d (no UART answers at its address)" % port + CRLF


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--com-dir", required=True)
    parser.add_argument("--keep", help="run in this directory and leave it behind")
    options = parser.parse_args()
    directory = options.keep or tempfile.mkdtemp(prefix="qredir-hostile-")
    os.makedirs(directory, exist_ok=True)
    check = Check()

    session = dosbox.Session("missing", files={"QREDIR.COM": os.path.join(options.com_dir, "QREDIR.COM")},
                             serial={"serial1": "dummy", "serial2": "disabled"}, timeout=60)
    # (tail, errorlevel, output or None for "any", what)
    rows = [
        ("/S:2 /I:10.0.2.15", NO_UART, no_uart(2), "IP over SLIP on the missing COM2"),
        ("/C:2", NO_UART, no_uart(2), "the gateway link on the missing COM2"),
        ("/U", NOT_LOADED, b"QREDIR is not loaded" + CRLF, "nothing resident after the refusals"),
        ("/S:1 /I:10.0.2.15", LOADED, None, "IP over SLIP on COM1, a UART"),
        ("/U", LOADED, b"QREDIR unloaded" + CRLF, "unloaded"),
        ("/C:1", LOADED, None, "the gateway link on COM1"),
        ("/U", LOADED, b"QREDIR unloaded" + CRLF, "unloaded again"),
    ]
    steps = [(session.run("QREDIR", tail), errorlevel, output, what) for tail, errorlevel, output, what in rows]
    for s, e in dosbox.run_sessions([session], os.path.join(directory, "sessions")):
        check(False, f"session {s.name}: {e}\n{s.log}")

    for step, errorlevel, output, what in steps:
        if output is None:
            loaded = step.output is not None and step.output.startswith(b"QREDIR loaded")
            check(step.errorlevel == errorlevel and loaded, f"{what}: errorlevel {step.errorlevel}, output {step.output!r}")
        else:
            check.step(step, output, errorlevel, what)
    return finish(check, directory, options.keep)


if __name__ == "__main__":
    sys.exit(main())
