#!/usr/bin/env python3
"""The DOS guide (dist/dos/README.TXT) and the README's DOS lines as a user follows them, under DOSBox.

Their example lines are the indented lines (four blanks or more) that are QREDIR with options or QUELDRA with
at most one argument, with or without a path and LH before it; the lines of one indented block run in one
DOSBox session, in order, with the programs in C:\\QUELDRA\\BIN (where step 2 puts them) and that as the
current directory (where the guide says to type the short forms). A block's QREDIR line picks the far end of the cable: queldra-gateway,
slirp for /S:, the slirp peer for /P, where the test packet driver PKTDRV.COM stands in for the card's driver
of the guide's line before it. Each line must do what EXPECTED says of its kind.

The memory the guide, the README and the manual state is checked against the link maps, and QSHRINK.COM runs
each program with one paragraph less than it needs ("Not enough memory") and with the stated figure (it
runs); in both, QSHRINK sees nothing written past the program's block (else its errorlevel is 254).

slirp sends wherever its client says, so everything runs in a network namespace with only loopback, beside
the addresses the guide's SLIP example names: the script starts itself again under `unshare -n -m` (root
only; otherwise it exits 77, which CTest counts as skipped).

    dos_guide_test.py --com-dir DIR --guide README.TXT --gateway PATH --chrony PATH --peer PATH
                      --documents README.md queldra.1.in [--keep DIR]
"""

import argparse
import math
import os
import re
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testing", "dosbox"))
import dosbox_session as dosbox  # noqa: E402
from host import Chrony, Gateway, Peer, ScriptedServer, enter_namespace, start_dnsmasq, start_slirp  # noqa: E402
from qredir_checks import Check, finish, isolate, serial  # noqa: E402

# An example line: QREDIR with options, or QUELDRA with at most one argument, with or without a path and LH
# before it. A line of output shown in an example block (QREDIR's load message) is none.
EXAMPLE = re.compile(r"(?:LH )?(?:[A-Z]:\\(?:[^\\ ]+\\)*)?(?:QREDIR(?: /\S*)*|QUELDRA(?: \S+)?)")
USAGE = b"\r\nUsage: QUELDRA server\r\n"
NOT_ENOUGH = b"Not enough memory to run this program\r\n"
# What each kind of example line must do, as the guide says: the first row whose pattern matches the line
# (without LH and the path) holds its errorlevel and a test of its output.
EXPECTED = [
    (r"QUELDRA /\?$", "shows the usage", 0, lambda out: out.startswith(USAGE)),
    (r"QUELDRA \S+$", "sets the time", 0, lambda out: out.endswith(b"\r\nTime Set\r\n")),
    (r"QREDIR /U$", "unloads QREDIR", 0, lambda out: out == b"QREDIR unloaded\r\n"),
    (r"QREDIR /\?$", "shows QREDIR's usage on one screen", 0,
     lambda out: b"QREDIR" in out and max(len(line) for line in out.split(b"\r\n")) < 80 and out.count(b"\n") < 24),
    (r"QREDIR( |$)", "loads QREDIR", 0, lambda out: out.startswith(b"QREDIR loaded")),
]
# The environment DOS copies for the program it runs comes out of the memory QSHRINK leaves: a margin for it.
ENVIRONMENT_PARAGRAPHS = 0x20


def examples(path):
    """The example blocks of a guide: runs of lines indented four blanks or more (their indent removed) that
    hold an example line."""
    blocks, block = [], []
    with open(path) as f:
        for line in f.read().splitlines() + [""]:
            if line.startswith(" " * 4) and line.strip():
                block.append(line.strip())
                continue
            if any(EXAMPLE.fullmatch(b) for b in block):
                blocks.append(block)
            block = []
    return blocks


def short(line):
    """The line as typed in the programs' directory: without LH and the path."""
    return re.sub(r"^(LH )?([A-Z]:\\([^\\ ]+\\)*)?", "", line)


def link(block):
    loads = [short(b) for b in block if re.match(r"QREDIR(?! /U$| /\?$)", short(b))]
    if not loads:
        return None
    return "slip" if "/S:" in loads[0] else "packet" if re.search(r"/P\b", loads[0]) else "gateway"


def slip_servers(blocks):
    """The server addresses the SLIP examples give with /H:, each to have a server on port 123."""
    return {m.group(2) for b in blocks if link(b) == "slip" for line in b
            for m in re.finditer(r"/H:(\w+)=([\d.]+)(?=\s|$)", line)}


# --- The figures of memory -------------------------------------------------------------------------------

def stack_floor(com_dir, program):
    """The end of the program's stack, from its link map: the memory it needs from its PSP on, in bytes."""
    with open(os.path.join(com_dir, program + ".map")) as f:
        m = re.search(r"^\s+0x([0-9a-f]+)\s+__stack_floor = ", f.read(), re.M)
    return int(m.group(1), 16)


def check_figures(check, com_dir, documents):
    """The KB figures of the documents are each program's need, rounded up; the first (the guide) states
    both."""
    needs = {p: math.ceil(stack_floor(com_dir, p) / 1024) for p in ("QUELDRA", "QREDIR")}
    for path in documents:
        with open(path) as f:
            text = " ".join(f.read().split())
        for program, phrase in (("QUELDRA", "while it runs"), ("QREDIR", "while it loads")):
            stated = [int(a or b) for a, b in
                      re.findall(rf"(\d+) KB for {program} {phrase}|{program} needs (\d+) KB {phrase}", text)]
            check(set(stated) == {needs[program]} or not stated and path != documents[0],
                  f"{os.path.basename(path)}: {program} needs "
                  f"{needs[program]} KB (its link map), stated {stated}")
        figures = set(needs.values())
        for n in re.findall(r"(\d+) KB\b", text):
            check(int(n) in figures, f"{os.path.basename(path)}: a memory figure of {n} KB is no program's need")
    return needs


# --- The sessions ----------------------------------------------------------------------------------------------

def plan(blocks, com_dir, needs, ports):
    """(session, [(line, step)]) per example block, then the memory session with its rows."""
    programs = {"QUELDRA\\BIN\\" + name: os.path.join(com_dir, name) for name in ("QUELDRA.COM", "QREDIR.COM")}
    planned = []
    for number, block in enumerate(blocks):
        kind = link(block)
        session = dosbox.Session(f"example-{number}", files=dict(programs), serial=serial(ports[number])
                                 if kind else None, timeout=90)
        session.command("CD \\QUELDRA\\BIN")
        runs = []
        for line in block:
            if not EXAMPLE.fullmatch(line):
                # The card's driver of the packet example: the test driver in its place.
                session.files["PKTDRV.COM"] = os.path.join(com_dir, "PKTDRV.COM")
                runs.append((line, session.run("C:\\PKTDRV")))
                continue
            program, tail = split(line)
            runs.append((line, session.run(program, tail)))
        planned.append((session, runs))

    shrunk = dosbox.Session("memory", files={name: os.path.join(com_dir, name)
                                             for name in ("QUELDRA.COM", "QREDIR.COM", "QSHRINK.COM")})
    rows = []
    for program, tail, errorlevel, output in (("QUELDRA", "/?", 0, USAGE), ("QREDIR", "/U", 3,
                                                                            b"QREDIR is not loaded\r\n")):
        need = math.ceil(stack_floor(com_dir, program) / 16)
        for left, level, expected in ((need - 1, 1, NOT_ENOUGH),
                                      (needs[program] * 64 + ENVIRONMENT_PARAGRAPHS, errorlevel, output)):
            rows.append((f"{program} with {left} paragraphs free", level, expected,
                         shrunk.run("QSHRINK", f"{left:04X} {program}.COM {tail}")))
    return planned, shrunk, rows


def split(line):
    """(program, command tail) of an example line; LH belongs to the program's side."""
    words = line.split(" ", 2 if line.startswith("LH ") else 1)
    if line.startswith("LH "):
        return " ".join(words[:2]), words[2] if len(words) > 2 else ""
    return words[0], words[1] if len(words) > 1 else ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--com-dir", required=True)
    parser.add_argument("--guide", required=True)
    parser.add_argument("--documents", nargs="+", required=True,
                        help="the README and the manual: their figures, and their example lines")
    parser.add_argument("--gateway", required=True)
    parser.add_argument("--chrony", required=True)
    parser.add_argument("--peer", required=True)
    parser.add_argument("--keep", help="run in this directory and leave it behind")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if not options.inside:
        return enter_namespace()

    directory = options.keep or tempfile.mkdtemp(prefix="dos-guide-")
    os.makedirs(directory, exist_ok=True)
    blocks = [b for path in [options.guide] + options.documents for b in examples(path)]
    addresses = slip_servers(blocks)
    isolate(directory, addresses)
    check = Check()
    check(len(blocks) >= 4, f"the guide's example blocks: {blocks}")
    needs = check_figures(check, options.com_dir, [options.guide] + options.documents)

    started, servers = [], []
    try:
        chrony = Chrony(options.chrony)
        started.append(chrony)
        servers += [ScriptedServer("good", port=123, address=a) for a in sorted(addresses)]
        servers.append(ScriptedServer("good", port=123))  # timesrv through DNS on the packet driver
        started.append(start_dnsmasq(directory, names=("timesrv",)))
        ports = {}
        for number, block in enumerate(blocks):
            kind = link(block)
            if kind == "gateway":
                gateway = Gateway(options.gateway, chrony.port)
                started.append(gateway)
                ports[number] = gateway.port
            elif kind == "slip":
                socat, ports[number] = start_slirp(directory)
                started.append(socat)
            elif kind == "packet":
                peer = Peer(options.peer, os.path.join(directory, f"peer-{number}.log"))
                started.append(peer)
                ports[number] = peer.port
        planned, shrunk, rows = plan(blocks, options.com_dir, needs, ports)
        start = time.monotonic()
        sessions = [s for s, _ in planned] + [shrunk]
        for session, e in dosbox.run_sessions(sessions, os.path.join(directory, "sessions")):
            check(False, f"session {session.name}: {e}\n{session.log}")
        seconds = time.monotonic() - start
    finally:
        for p in reversed(started):
            p.stop()
        for s in servers:
            s.close()

    for session, runs in planned:
        for line, step in runs:
            if not EXAMPLE.fullmatch(line):
                check(step.errorlevel == 0, f"{line!r} (the test packet driver in its place): {step}")
                continue
            row = next((r for r in EXPECTED if re.match(r[0], short(line))), None)
            if not check(row is not None, f"{line!r}: the test does not know what the guide says it does"):
                continue
            _, says, errorlevel, good = row
            check(step.errorlevel == errorlevel and good(step.output or b""),
                  f"{line!r} {says}: errorlevel {step.errorlevel}, output {step.output!r}")
    for what, errorlevel, output, step in rows:
        check(step.errorlevel == errorlevel and (step.output or b"").startswith(output),
              f"{what}: errorlevel {step.errorlevel}, output {step.output!r}; expected {errorlevel}, {output!r}")
    print(f"{sum(len(r) for _, r in planned)} example lines in {len(planned)} blocks and {len(rows)} memory "
          f"cases: {seconds:.2f} s; QUELDRA needs {needs['QUELDRA']} KB, QREDIR {needs['QREDIR']} KB")
    return finish(check, directory, options.keep)


if __name__ == "__main__":
    sys.exit(main())
