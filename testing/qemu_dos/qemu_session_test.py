#!/usr/bin/env python3
"""The QEMU session runner on its own: a batch run to its end with output, errorlevel, a collected file and
stamped clock readings; a batch that never ends, ended by QEMU's process id at its timeout with the screen
kept for the error; and the pieces a run needs named when they are missing.

    qemu_session_test.py --com-dir DIR --genuine-dos DIR
"""

import argparse
import datetime
import os
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qemu_session as qemu  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--com-dir", required=True)
    parser.add_argument("--genuine-dos", required=True)
    options = parser.parse_args()
    faults = []

    def check(ok, what):
        if not ok:
            faults.append(what)

    with tempfile.TemporaryDirectory() as empty:
        missing = qemu.missing_pieces(empty)
        check(any(m.endswith(qemu.IMAGE) for m in missing) and any(m.endswith(qemu.DRIVER) for m in missing),
              f"missing pieces not named: {missing}")
    missing = qemu.missing_pieces(options.genuine_dos)
    if missing:
        print("FAIL: the genuine-DOS pieces are missing: " + ", ".join(missing))
        return 1

    files = {"QRIG.COM": os.path.join(options.com_dir, "QRIG.COM")}
    ends = qemu.Session("ends", files, timeout=60)
    refused = ends.run("QRIG", "?")  # not a command: usage, errorlevel 1
    before = ends.clock()
    ends.watch(3)
    after = ends.clock()
    hangs = qemu.Session("hangs", files, timeout=4)
    hangs.command("QRIG W 60000")  # about an hour of ticks
    unreached = hangs.run("QRIG", "T")
    start = time.monotonic()
    failures = dict((s.name, e) for s, e in qemu.run_sessions([ends, hangs], options.genuine_dos))
    took = time.monotonic() - start

    check("ends" not in failures, f"a batch that ends: {failures.get('ends')}")
    check(refused.errorlevel == 1 and refused.output == b"QRIG X | T | W ticks | M | C | H | E file\r\n",
          f"output and errorlevel of a step: {refused}")
    now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    for reading in (before, after):
        # The battery clock starts at the host's UTC time; the DOS clock reads it at boot, to the second.
        check(reading.dos is not None and abs(reading.dos - reading.stamp) < datetime.timedelta(seconds=2) and
              reading.stamp <= now, f"a clock reading: {reading}")
    if before.stamp and after.stamp:
        check(before.stamp < after.stamp, f"readings out of order: {before}, {after}")
    check(len(ends.ticks) == 3 and all(b[1] < a[1] for b, a in zip(ends.ticks, ends.ticks[1:])),
          f"three ticks, each later: {ends.ticks}")
    written = before.dos and f"{before.dos:%Y-%m-%d %H:%M:%S}.{before.dos.microsecond // 10000:02d}\r\n".encode()
    check(written and before.text == written, f"the clock on COM2 and in its file: {before}, {before.text!r}")

    error = str(failures.get("hangs", ""))
    check("hangs" in failures and "status" in error and "FreeDOS" in error,
          f"a batch that never ends is an error, with the screen: {error[-300:]!r}")
    check(unreached.errorlevel is None, f"a step after the hang has no errorlevel: {unreached}")
    check(took < 4 + 20, f"the hung session ended at its timeout: both took {took:.1f} s")

    for f in faults:
        print("FAIL", f)
    print(f"{len(faults)} failed; both sessions in {took:.1f} s")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
