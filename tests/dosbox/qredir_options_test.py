#!/usr/bin/env python3
"""QREDIR.COM's command line under headless DOSBox: /? and its errorlevel, each kind of refusal named with
its reason, a command line DOS cut refused, the options from a /@: file, and the zone the load message
states. No serial peer: the SLIP link loads without sending, and nothing here asks for the time.

    qredir_options_test.py --qredir PATH [--keep DIR]
"""

import argparse
import os
import re
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testing", "dosbox"))
import dosbox_session as dosbox  # noqa: E402
from qredir_checks import CRLF, Check, finish  # noqa: E402

LOADED, USAGE = 0, 1
POINTER = b"QREDIR /? lists the options" + CRLF
CFG_LINE = "/S:1 /I:10.0.2.15 /N:CFGPC /Z:CET-1CEST,M3.5.0,M10.5.0/3 /A:OFF /Q:example.org /T:2500"
SLIP = "/S:1 /I:10.0.2.15"

# (the command tail, the refused argument and the start of its reason)
REFUSED = [
    ("/B:1234", "/B:1234", "is not a line speed: 2 to 115200"),
    ("/S:1", "/S:1", "needs this PC's address: /I:a.b.c.d"),
    (f"{SLIP} /Z:CET-1CEST", "/Z:CET-1CEST", "has no summer time dates: add them"),
    (f"{SLIP} /Z:X", "/Z:X", "is not a time zone"),
    ("/P /M:255.255.255.0", "/M:255.255.255.0", "is for a static address: DHCP gives the mask"),
    (f"{SLIP} /H:ABCDEFGHIJKLMNOP=10.0.2.2", "/H:ABCDEFGHIJKLMNOP=10.0.2.2", "has a server name over 15"),
    ("/X", "/X", "is not an option of QREDIR"),
    ("/H:TIMESRV=10.0.2.2", "/H:TIMESRV=10.0.2.2", "is an option of the IP link"),
]


def plan(files, long_tail):
    steps = {}
    help_session = dosbox.Session("help", files=files)
    steps["help"] = help_session.run("QREDIR", "/?")
    steps["refused"] = [(row, help_session.run("QREDIR", row[0])) for row in REFUSED]
    steps["cut"] = help_session.run("QREDIR", long_tail)
    steps["no_file"] = help_session.run("QREDIR", "/@:NONE.CFG")

    # The same long line through the file loads as written; the zone stated from /Z:.
    file_session = dosbox.Session("file", files=files)
    steps["file"] = file_session.run("QREDIR", "/@:QREDIR.CFG")
    steps["file_unload"] = file_session.run("QREDIR", "/U")
    # No /Z: and no TZ: the PC keeps UTC, and the line says how to give a zone.
    steps["utc"] = file_session.run("QREDIR", SLIP)
    file_session.run("QREDIR", "/U")
    # A TZ without dates is everyone's, taken with the USA's dates, and said so.
    file_session.command("set TZ=EST5EDT")
    steps["tz"] = file_session.run("QREDIR", SLIP)
    file_session.run("QREDIR", "/U")
    file_session.command("set TZ=")
    # The bracket form DOS can type, and UTC as users write it.
    steps["brackets"] = file_session.run("QREDIR", f"{SLIP} /Z:[+0545]-5:45")
    file_session.run("QREDIR", "/U")
    steps["utc_name"] = file_session.run("QREDIR", f"{SLIP} /Z:utc")
    file_session.run("QREDIR", "/U")
    return [help_session, file_session], steps


def check_help(check, step):
    lines = (step.output or b"").split(CRLF)
    check(step.errorlevel == LOADED and lines[0].startswith(b"usage: QREDIR") and lines[-1] == b"" and
          len(lines) - 1 <= 24 and all(len(line) < 80 for line in lines),
          f"/?: errorlevel {step.errorlevel}, {len(lines) - 1} lines, widest "
          f"{max(len(line) for line in lines)}: {step.output!r}")


def loaded(step, name):
    return re.match(rb"QREDIR loaded on COM1, IP 10\.0\.2\.15 over SLIP, computer name %s, \d+ bytes resident\r\n"
                    % name, step.output or b"") is not None and step.errorlevel == LOADED


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qredir", required=True)
    parser.add_argument("--keep", help="run in this directory and leave it behind")
    options = parser.parse_args()
    directory = options.keep or tempfile.mkdtemp(prefix="qredir-options-")
    os.makedirs(directory, exist_ok=True)
    config = os.path.join(directory, "qredir.cfg")
    with open(config, "w", newline="") as f:
        f.write("; QREDIR's options\r\n" + CFG_LINE.replace(" /Z:", "\r\n/Z:") + "\r\n")
    files = {"QREDIR.COM": options.qredir, "QREDIR.CFG": config}
    # The file's line and more on the command line: past the 126 characters DOS passes.
    long_tail = CFG_LINE + " /H:TIMESRV=10.0.2.2 /H:OTHER=10.0.2.3 /D:10.0.2.3"
    assert len(long_tail) > 126
    sessions, steps = plan(files, long_tail)

    check = Check()
    for session, e in dosbox.run_sessions(sessions, os.path.join(directory, "sessions")):
        check(False, f"session {session.name}: {e}\n{session.log}")
    check_help(check, steps["help"])
    for (tail, argument, reason), step in steps["refused"]:
        first = b"QREDIR: " + argument.encode() + b" " + reason.encode()
        check(step.errorlevel == USAGE and (step.output or b"").startswith(first) and
              (step.output or b"").endswith(CRLF + POINTER) and (step.output or b"").count(CRLF) == 2,
              f"QREDIR {tail}: errorlevel {step.errorlevel}, output {step.output!r}")
    cut = steps["cut"]
    check(cut.errorlevel == USAGE and b"so DOS may have cut it" in (cut.output or b"") and
          b"/@:" in (cut.output or b""), f"a cut command line: {cut}")
    check(steps["no_file"].errorlevel == 6 and steps["no_file"].output == b"QREDIR cannot read NONE.CFG (DOS error 2)"
          + CRLF, f"a missing /@: file: {steps['no_file']}")

    file_step = steps["file"]
    check(loaded(file_step, b"CFGPC") and re.search(
        rb"\r\nQREDIR keeps the local time of /Z:CET-1CEST,M3\.5\.0,M10\.5\.0/3\r\n  UTC\+0[12]:00 now; "
        rb"UTC\+0[12]:00 from \d{4}-(03|10)-\d\d 01:00 UTC\r\n$", file_step.output or b""),
        f"the options from the file: {file_step}")
    check(steps["file_unload"].output == b"QREDIR unloaded" + CRLF, f"unload: {steps['file_unload']}")
    check(loaded(steps["utc"], b"WKSTA") and (steps["utc"].output or b"").endswith(
        b"\r\nQREDIR keeps the PC on UTC: no /Z: or TZ gives a zone\r\n"
        b"  for one: /Z:CET-1CEST,M3.5.0,M10.5.0/3 or /Z:EST5EDT,M3.2.0,M11.1.0 or TZ\r\n"),
        f"no zone: {steps['utc']}")
    check(loaded(steps["tz"], b"WKSTA") and re.search(
        rb"\r\nQREDIR keeps the local time of TZ=EST5EDT with the USA's dates M3\.2\.0,M11\.1\.0\r\n  "
        rb"UTC-0[45]:00 now; UTC-0[45]:00 from \d{4}-(03|11)-\d\d 0[67]:00 UTC\r\n$", steps["tz"].output or b""),
        f"TZ without dates: {steps['tz']}")
    check(loaded(steps["brackets"], b"WKSTA") and (steps["brackets"].output or b"").endswith(
        b"\r\nQREDIR keeps the local time of /Z:[+0545]-5:45\r\n  UTC+05:45 all year\r\n"),
        f"the bracket form: {steps['brackets']}")
    check(loaded(steps["utc_name"], b"WKSTA") and (steps["utc_name"].output or b"").endswith(
        b"\r\nQREDIR keeps the local time of /Z:utc\r\n  UTC all year\r\n"), f"/Z:utc: {steps['utc_name']}")

    return finish(check, directory, options.keep)


if __name__ == "__main__":
    sys.exit(main())
