"""What the DOSBox tests of QREDIR.COM share: QUELDRA's messages, the session's folder and files, QUELDRA run
under QTESTRED's log with the DOS clock read around it, and a tally of checks. The processes on the host are
in host.py."""

import argparse
import datetime
import os
import re
import shutil
import tempfile

from host import SKIP, Chrony, Lines, enter_namespace, isolate  # noqa: F401 (the tests' names for them)
from qtestred import Log, date_time, hundredths_of_day

SERVER_AHEAD = datetime.timedelta(days=3)  # the chronyd fixture's clock, given "+3d"
SET, REMOTE = 0, 2  # QUELDRA's exit statuses (README)
CRLF = b"\r\n"


def calling(name):
    return CRLF + b"Calling \\\\" + name + CRLF


def time_set(name):
    return calling(name) + CRLF + b"Time Set" + CRLF


def error(number, name):
    return calling(name) + CRLF + b"Error %d Trying to get the Time from \\\\%s" % (number, name) + CRLF


def serial(port):
    return {"serial1": f"nullmodem server:127.0.0.1 port:{port} transparent:1"}


def base_files(options, directory):
    """The DOS programs every session gets (`options` names QUELDRA.COM's folder and QREDIR and QRPROBE)."""
    passing = os.path.join(directory, "PASS.BIN")  # QTESTRED's script: log only, pass the redirector on
    with open(passing, "wb") as f:
        f.write(bytes(48))
    return {"QUELDRA.COM": os.path.join(options.com_dir, "QUELDRA.COM"),
            "QTESTRED.COM": os.path.join(options.com_dir, "QTESTRED.COM"),
            "QREDIR.COM": options.qredir, "QRPROBE.COM": options.probe, "PASS.BIN": passing}


def logged_run(session, tail, tag):
    """QUELDRA with QTESTRED logging its DOS calls, and the DOS clock read before and after it."""
    session.command("QTESTRED S PASS.BIN")
    session.command(f"QTESTRED T >B{tag}.BIN")
    step = session.run("QUELDRA", tail)
    session.command(f"QTESTRED T >A{tag}.BIN")
    session.command(f"QTESTRED D >L{tag}.BIN")
    for prefix in "BAL":
        session.collect(f"{prefix}{tag}.BIN")
    return step


class Check:
    def __init__(self):
        self.faults = []
        self.passed = 0

    def __call__(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.faults.append(what)
        return ok

    def step(self, step, output, errorlevel, what):
        self(step.output == output and step.errorlevel == errorlevel,
             f"{what}: errorlevel {step.errorlevel}, output {step.output!r}; expected {errorlevel}, {output!r}")


class Rows:
    """Each case in one row: a session's DOS command and what it must print, with which errorlevel; the rows
    are checked together once the sessions have run. `output` is the bytes expected, a compiled pattern the
    whole output must match, or a function of the output that says whether it is right. With `log`, QUELDRA
    runs under QTESTRED's log (logged_run) with that tag. The step is returned for checks beyond its output."""

    def __init__(self):
        self.rows = []

    def __call__(self, session, program, tail, output, errorlevel, what, log=None):
        step = logged_run(session, tail, log) if log else session.run(program, tail)
        self.rows.append((step, output, errorlevel, what))
        return step

    def check(self, check):
        for step, output, errorlevel, what in self.rows:
            got = step.output or b""
            if isinstance(output, re.Pattern):
                right, shown = output.fullmatch(got) is not None, output.pattern
            elif callable(output):
                right, shown = output(got), "(as the row says)"
            else:
                right, shown = got == output, output
            check(right and step.errorlevel == errorlevel,
                  f"{what}: errorlevel {step.errorlevel}, output {step.output!r}; expected {errorlevel}, {shown!r}")


def logged(session, tag):
    log, before, after = (session.collected.get(f"{p}{tag}.BIN") for p in "LBA")
    if not log or not before or not after:
        return None, None, None, None
    elapsed = (hundredths_of_day(after) - hundredths_of_day(before)) % (24 * 360000) / 100
    return Log(log), date_time(before), date_time(after), elapsed


def check_clock_set(check, session, tag, when, what):
    """The DOS date afterwards and the registers of AH=2Dh and AH=2Bh are `when`'s."""
    log, _, after, elapsed = logged(session, tag)
    if not check(log is not None, f"{what}: no log or clock read back"):
        return None
    y, mo, d, h, mi, s = when
    set_time, set_date = log.call(0x2D), log.call(0x2B)
    check(set_time is not None and set_time[2:4] == (h << 8 | mi, s << 8),
          f"{what}: AH=2Dh given {set_time}, not {h}:{mi}:{s}.00")
    check(set_date is not None and set_date[2:4] == (y, mo << 8 | d), f"{what}: AH=2Bh given {set_date}")
    check(after[0] == (y, mo, d), f"{what}: DOS date afterwards {after[0]}, not {(y, mo, d)}")
    return elapsed


def check_server_ahead(check, session, tag, what, aligned=True):
    """AH=2Dh and AH=2Bh were given chronyd's time, three days ahead of UTC (on a whole second if `aligned`),
    and the DOS date moved to it. Returns the seconds from QUELDRA's start to its end on the DOS clock (None
    without a log)."""
    log, _, after, elapsed = logged(session, tag)
    if not check(log is not None and log.call(0x2D) is not None, f"{what}: no AH=2Dh logged"):
        return elapsed
    set_time, set_date = log.call(0x2D), log.call(0x2B)
    given = datetime.datetime(set_date[2], set_date[3] >> 8, set_date[3] & 0xFF, set_time[2] >> 8,
                              set_time[2] & 0xFF, set_time[3] >> 8)
    ahead = given - datetime.datetime.utcnow()
    check(abs(ahead - SERVER_AHEAD) < datetime.timedelta(seconds=10),
          f"{what}: the time given to DOS {given} is not three days ahead of UTC ({ahead})")
    check(not aligned or set_time[3] & 0xFF == 0, f"{what}: aligned, yet hundredths {set_time[3] & 0xFF}")
    check(after[0] == (given.year, given.month, given.day), f"{what}: the DOS date afterwards is {after[0]}")
    return elapsed


def finish(check, directory, keep):
    """Prints the faults and the tally, removes the run's directory unless kept; the exit status."""
    for f in check.faults:
        print("FAIL", f)
    print(f"{check.passed} passed, {len(check.faults)} failed")
    if not keep:
        shutil.rmtree(directory, ignore_errors=True)
    return 1 if check.faults else 0


def prepare(options, prefix, addresses=()):
    """The session's folder (--keep, or a new one), the namespace isolated (`addresses` added to loopback),
    and QREDIR's session files; returns the folder and the files."""
    directory = options.keep or tempfile.mkdtemp(prefix=prefix)
    os.makedirs(directory, exist_ok=True)
    isolate(directory, addresses)
    files = base_files(argparse.Namespace(com_dir=options.com_dir, qredir=os.path.join(options.com_dir, "QREDIR.COM"),
                                          probe=os.path.join(options.com_dir, "QRPROBE.COM")), directory)
    return directory, files
