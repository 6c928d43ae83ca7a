#!/usr/bin/env python3
"""QUELDRA.COM under headless DOSBox, case by case against queldra on the Linux stand-in.

Each case is a command tail and a world: the DOS version, whether a redirector is there, and what the time
server named answers. On DOS the world is made by `ver set` and the resident test redirector QTESTRED.COM,
loaded with a script per case, which also logs the DOS calls the program makes. On Linux the same world is
made of the stand-in's settings, with SNTP responders and a silent server on loopback; the Linux program is
given the arguments that the command line rules make of the tail (split here, independently of the DOS
start-up). Both must print the same bytes (the Linux line feeds as DOS text mode writes them, CR LF) and end
with the same status, which must be the one the table expects. The DOS log then shows what only DOS can:
the registers given to AH=2Dh and AH=2Bh, the date read back with AH=2Ah, the redirector request, the
case-map calls, and the version gate running first.

    queldra_com_test.py --com-dir DIR --queldra PATH [--sessions N] [--keep DIR]
"""

import argparse
import calendar
import concurrent.futures
import os
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testing", "dosbox"))
import dosbox_session as dosbox  # noqa: E402
from qtestred import Log, date_time  # noqa: E402
from queldra_cases import (  # noqa: E402
    DIRTY, SERVERS, SET, Responder, cases, check_dos_log, computer_name, hostable, linux_expected, run_linux, script,
    text_mode)

# --- The run -------------------------------------------------------------------------------------------------

def build_sessions(table, com_dir, directory, count):
    sessions, runs = [], []
    dirty = os.path.join(directory, "DIRTY.COM")
    with open(dirty, "wb") as f:
        f.write(DIRTY)
    files = {"QUELDRA.COM": os.path.join(com_dir, "QUELDRA.COM"),
             "QTESTRED.COM": os.path.join(com_dir, "QTESTRED.COM"), "DIRTY.COM": dirty}
    chunk = (len(table) + count - 1) // count
    for first in range(0, len(table), chunk):
        session = dosbox.Session(f"queldra-{first // chunk}", files=dict(files), timeout=60)
        session.command("QTESTRED")
        for index in range(first, min(first + chunk, len(table))):
            case = table[index]
            script_name = f"C{index:03d}.BIN"
            path = os.path.join(directory, script_name)
            with open(path, "wb") as f:
                f.write(script(case))
            session.files[script_name] = path
            session.command(f"ver set {case.version[0]} {case.version[1]}")
            session.command(f"QTESTRED T >B{index:03d}.BIN")
            session.command("DIRTY")
            session.command(f"QTESTRED S {script_name}")
            step = session.run("QUELDRA", case.tail, capture_output=not case.console)
            session.command(f"QTESTRED D >L{index:03d}.BIN")
            memory = session.run("QTESTRED", "C")
            session.command(f"QTESTRED T >A{index:03d}.BIN")
            for prefix in "BLA":
                session.collect(f"{prefix}{index:03d}.BIN")
            runs.append((index, case, session, step, memory))
        sessions.append(session)
    return sessions, runs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--com-dir", required=True)
    parser.add_argument("--queldra", required=True)
    parser.add_argument("--sessions", type=int, default=6)
    parser.add_argument("--keep", help="run in this directory and leave it behind")
    options = parser.parse_args()

    directory = options.keep or tempfile.mkdtemp(prefix="queldra-com-")
    os.makedirs(directory, exist_ok=True)
    table = cases()
    sessions, runs = build_sessions(table, options.com_dir, directory, options.sessions)

    start = time.monotonic()
    failures = dosbox.run_sessions(sessions, os.path.join(directory, "sessions"))
    dos_seconds = time.monotonic() - start
    # A name the redirector was asked about goes to the Linux transport too: it must be one the hosts
    # setting can hold, or the Linux run would ask the host's resolver.
    unsafe = set()
    for index, case, session, step, _ in runs:
        log = session.collected.get(f"L{index:03d}.BIN")
        if log and Log(log).seen and not hostable(computer_name(case)):
            unsafe.add(index)
    responders = {when: Responder(when) for when in list(SERVERS.values()) + [None]}
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=dosbox.usable_cpus()) as pool:
            linux = {index: pool.submit(run_linux, case, options.queldra, responders, directory, index)
                     for index, case, *_ in runs if index not in unsafe}
            linux = {index: future.result() for index, future in linux.items()}
    finally:
        for r in responders.values():
            r.close()
    seconds = time.monotonic() - start

    faults = [f"session {s.name}: {e}" for s, e in failures]
    for index, case, session, step, memory in runs:
        if index in unsafe:
            faults.append(f"{case.title}: {computer_name(case)!r} reached the redirector; not run on Linux")
            continue
        status, out, err, offset = linux[index]
        mine = []
        if step.errorlevel is None:
            mine.append("did not run to the end")
        else:
            if memory.errorlevel != 0:
                mine.append(f"memory below the program changed (check: errorlevel {memory.errorlevel})")
            if step.errorlevel != case.status:
                mine.append(f"DOS errorlevel {step.errorlevel}, expected {case.status}")
            linux_status, linux_output = linux_expected(case, step.output)
            if case.linux_error is not None and offset is not None:
                mine.append(f"Linux clock moved (offset {offset}) after error {case.linux_error}")
            if status != linux_status:
                mine.append(f"Linux status {status}, expected {linux_status} ({err!r})")
            if not case.console and linux_output != text_mode(out):
                mine.append(f"output differs:\n      DOS   {step.output!r}\n      Linux {text_mode(out)!r}")
            if not case.console and b"\n" in step.output.replace(b"\r\n", b""):
                mine.append("a line feed without its CR")
            log = session.collected.get(f"L{index:03d}.BIN")
            before = session.collected.get(f"B{index:03d}.BIN")
            after = session.collected.get(f"A{index:03d}.BIN")
            if not log or not before or not after:
                mine.append("no log or date read back")
            else:
                mine += check_dos_log(case, Log(log), date_time(before), date_time(after))
            if case.help and not step.output.startswith(b"\r\nUsage: QUELDRA server\r\n"):
                mine.append("not the usage")
            if case.time_set:
                target = calendar.timegm(SERVERS[computer_name(case)])
                if offset is None or abs(time.time() + offset - target) > 5:
                    mine.append(f"Linux clock not moved to the server's time (offset {offset})")
        faults += [f"{case.title} [{case.tail!r}]: {m}" for m in mine]

    print(f"{len(runs)} cases in {len(sessions)} DOSBox sessions run in parallel ({dos_seconds:.2f} s; longest "
          f"session {max(s.seconds or 0 for s in sessions):.2f} s), then on Linux: {seconds:.2f} s in all")
    for f in faults:
        print("FAIL", f)
    if not options.keep:
        import shutil
        shutil.rmtree(directory, ignore_errors=True)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
