#!/usr/bin/env python3
"""QUELDRA.COM under headless DOSBox asking the time server itself: QREDIR.COM's IP link speaks UDP over
SLIP on the emulated COM1, a null-modem to a TCP port where socat hands each connection to slirp-fullbolt
on a pseudo-terminal; slirp maps 10.0.2.2 to 127.0.0.1, where a chronyd runs three days ahead, a scripted
SNTP server answers (well, or badly on purpose) and dnsmasq (10.0.2.3, through slirp's resolver) knows a
name. No program of ours runs on the host side.

slirp sends wherever its client says, so everything runs in a network namespace with only loopback, and a
mount namespace whose /etc/resolv.conf names 127.0.0.1: the script starts itself again under
`unshare -n -m` (root only; otherwise it exits 77, which CTest counts as skipped).

Sessions, in parallel, each with its own slirp:
- fast (115200 bps): "Time Set" from chronyd, the DOS date moved and AH=2Dh given the server's time; a
  name through DNS (the scripted server on port 123, its time fixed); an unknown name (53); the own name
  (2106); QREDIR loaded twice; /U.
- unaligned, slow (9600 bps), slow unaligned: the time from QUELDRA's start to "Time Set".
- bad: the scripted server's bad answers (unsynchronized 59, DENY 65, RATE 54, a forged origin and a
  server that is gone: 121 within the budget, a date DOS cannot take, 1979 or 2100: 59 with nothing set),
  a name server that never answers (121), and a zone (/Z:) that moves the time handed to DOS.
- absent: /S:2 with DOSBox's COM2 disabled, a port with no UART behind it, which reads FFh ("data ready")
  for ever: QREDIR refuses the port at load, or the request ends with 121 within its budget; never a hang.

    qredir_slip_test.py --com-dir DIR --chrony PATH [--keep DIR]
"""

import argparse
import datetime
import os
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testing", "dosbox"))
import dosbox_session as dosbox  # noqa: E402
from host import FIXED_ALIGNED, HOST, Chrony, ScriptedServer, enter_namespace, start_dnsmasq, start_slirp  # noqa: E402
from qredir_checks import (  # noqa: E402
    CRLF, REMOTE, SET, Check, Rows, check_clock_set, check_server_ahead, error, finish, logged, prepare,
    serial, time_set)

OWN = "10.0.2.15"
SLIRP_DNS = "10.0.2.3"  # slirp's resolver, which asks the first name server of /etc/resolv.conf
BUDGET_MS = 1000  # the bad session's /T:
SILENT_DNS = "192.0.2.1"  # no route to it in the namespace slirp runs in: a name server that never answers
# Good answers with a date no workstation's clock takes: a server never set, and one the era rule reads
# as 1964.
OUT_OF_RANGE = {"old": datetime.datetime(1979, 6, 1, 12, tzinfo=datetime.timezone.utc),
                "era": datetime.datetime(2100, 6, 1, 12, tzinfo=datetime.timezone.utc)}


# --- The sessions ----------------------------------------------------------------------------------------------

def qredir(*options):
    return " ".join((f"/S:1 /I:{OWN}",) + options)


def hosts_file(directory, servers):
    path = os.path.join(directory, "HOSTS.TXT")
    lines = ["; the scripted servers", f"leap {HOST}:{servers['leap'].port}",
             f"  Deny\t{HOST}:{servers['deny'].port}   ; comment", f"RATE {HOST}:{servers['rate'].port}", "",
             f"forged {HOST}:{servers['forged'].port}", f"gone {HOST}:{servers['silent'].port}",
             f"old {HOST}:{servers['old'].port}", f"era {HOST}:{servers['era'].port}"]
    with open(path, "wb") as f:
        f.write("\r\n".join(lines).encode() + f"\nzoned {HOST}:{servers['zoned'].port}\n".encode())
    return path


HOOKED_AFTER = b"QREDIR cannot be unloaded: another program has hooked INT 21h after it" + CRLF


def loaded(_output):
    """A load whose message other rows check: only its errorlevel counts here."""
    return True


def plan(files, slirp_port, chrony, servers, row):
    """Every session's DOS commands, each case with what it must print (`row`); the sessions, the first
    load, whose message shows the resident size, and the absent port's two steps, whose verdict is one."""
    sessions = []

    def session(name):
        s = dosbox.Session(name, files=files, serial=serial(slirp_port), timeout=90)
        sessions.append(s)
        return s

    timesrv = f"/H:TIMESRV={HOST}:{chrony.port}"
    fast = session("fast")
    load = row(fast, "QREDIR", qredir(timesrv, f"/D:{SLIRP_DNS}", "/Q:test", "/N:DOSPC", "/B:115200"),
        lambda out: out.startswith(f"QREDIR loaded on COM1, IP {OWN} over SLIP, computer name DOSPC, ".encode()),
        0, "load")
    row(fast, "QREDIR", qredir(timesrv), b"QREDIR is already loaded" + CRLF, 2, "loaded twice")
    fast.command("QTESTRED")
    row(fast, "QUELDRA", "timesrv", time_set(b"TIMESRV"), SET, "chronyd through slirp", log="T")
    row(fast, "QUELDRA", "ntpsrv", time_set(b"NTPSRV"), SET, "a name through DNS", log="D")
    row(fast, "QUELDRA", "nosuch", error(53, b"NOSUCH"), REMOTE, "an unknown name")
    row(fast, "QUELDRA", "dospc", error(2106, b"DOSPC"), REMOTE, "the own name")

    for name, options in (("unaligned", ("/B:115200", "/A:OFF")), ("slow", ()), ("slow_unaligned", ("/A:OFF",))):
        s = session(name)
        s.run("QREDIR", qredir(timesrv, *options))
        s.command("QTESTRED")
        row(s, "QUELDRA", "timesrv", time_set(b"TIMESRV"), SET, name, log="X")

    # DOS's command tail holds 126 characters: the names come from a file, in its forms.
    bad = session("bad")
    bad.files["HOSTS.TXT"] = hosts_file(os.path.dirname(files["PASS.BIN"]), servers)
    row(bad, "QREDIR", qredir("/F:HOSTS.TXT", "/Z:CET-1CEST,M3.5.0,M10.5.0/3", "/B:115200", f"/T:{BUDGET_MS}",
                              f"/D:{SILENT_DNS}"), loaded, 0, "bad: load")
    bad.command("QTESTRED")
    for kind, number in (("leap", 59), ("deny", 65), ("rate", 54), ("forged", 121), ("gone", 121), ("old", 59),
                         ("era", 59)):
        row(bad, "QUELDRA", kind, error(number, kind.upper().encode()), REMOTE, f"the server's answer: {kind}",
            log=kind[0].upper())
    row(bad, "QUELDRA", "zoned", time_set(b"ZONED"), SET, "a time zone", log="Z")
    row(bad, "QUELDRA", "nosuch", error(121, b"NOSUCH"), REMOTE, "a name server that never answers")
    row(bad, "QREDIR", "/U", HOOKED_AFTER, 4, "/U under QTESTRED")

    absent = dosbox.Session("absent", files=files, serial={"serial2": "disabled"}, timeout=90)
    sessions.append(absent)
    absent_steps = (absent.run("QREDIR", f"/S:2 /I:{OWN} {timesrv} /T:{BUDGET_MS}"), absent.run("QUELDRA", "timesrv"))

    # Unloading: INT 21h and INT 2Fh given back, the multiplex number free for the next copy.
    unload = session("unload")
    unload.run("QREDIR", qredir(timesrv))
    row(unload, "QREDIR", "/U", b"QREDIR unloaded" + CRLF, 0, "/U")
    row(unload, "QUELDRA", "timesrv", error(2138, b"TIMESRV"), REMOTE, "after /U")
    row(unload, "QREDIR", "/U", b"QREDIR is not loaded" + CRLF, 3, "/U again")
    row(unload, "QREDIR", qredir(timesrv), loaded, 0, "loaded after /U")
    row(unload, "QREDIR", "/U", b"QREDIR unloaded" + CRLF, 0, "/U of the second copy")
    return sessions, load, absent_steps


# --- The checks beyond the output ----------------------------------------------------------------------------

def check_bad(check, bad, servers):
    for kind in ("deny", "rate"):
        check(servers[kind].requests == 1, f"{kind}: asked {servers[kind].requests} times; a kiss code ends it")
    # The budget of 1000 ms: a request at once and one after 500 ms; the DOS clock's 55 ms ticks besides.
    for kind in ("forged", "gone"):
        _, _, _, waited = logged(bad, kind[0].upper())
        check(waited is not None and BUDGET_MS / 1000 - 0.1 <= waited < BUDGET_MS / 1000 + 0.6,
              f"{kind}: error 121 after {waited} s with /T:{BUDGET_MS}")
        key = "silent" if kind == "gone" else kind
        check(servers[key].requests == 2, f"{kind}: {servers[key].requests} requests in {BUDGET_MS} ms, not 2")
    for kind in OUT_OF_RANGE:
        log, before, after, _ = logged(bad, kind[0].upper())
        check(log is not None and log.call(0x2D) is None and log.call(0x2B) is None and after[0] == before[0],
              f"{kind}: a date DOS cannot take, yet the clock was set ({log and log.call(0x2D)})")
    y, mo, d, h, mi, s = FIXED_ALIGNED
    check_clock_set(check, bad, "Z", (y, mo, d, h + 2, mi, s), "CEST, two hours ahead of UTC in May")


def check_absent(check, load, request):
    if load.errorlevel == 0:
        check.step(request, error(121, b"TIMESRV"), REMOTE, "a COM port with no UART: the request ends")
    else:
        check(load.errorlevel is not None and request.errorlevel == REMOTE,
              f"a COM port with no UART: load {load}, then {request}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--com-dir", required=True)
    parser.add_argument("--chrony", required=True)
    parser.add_argument("--keep", help="run in this directory and leave it behind")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if not options.inside:
        return enter_namespace()
    directory, files = prepare(options, "qredir-slip-")
    check = Check()
    row = Rows()
    started = []
    servers = {}
    try:
        chrony = Chrony(options.chrony)
        started.append(chrony)
        servers = {kind: ScriptedServer(kind) for kind in ("leap", "deny", "rate", "forged", "silent", "zoned")}
        servers.update({kind: ScriptedServer(kind, when=when) for kind, when in OUT_OF_RANGE.items()})
        servers["dns"] = ScriptedServer("good", port=123)
        dnsmasq = start_dnsmasq(directory)
        started.append(dnsmasq)
        socat, slirp_port = start_slirp(directory)
        started.append(socat)
        sessions, load, absent_steps = plan(files, slirp_port, chrony, servers, row)
        start = time.monotonic()
        for session, e in dosbox.run_sessions(sessions, os.path.join(directory, "sessions")):
            check(False, f"session {session.name}: {e}\n{session.log}")
        seconds = time.monotonic() - start
    finally:
        for p in reversed(started):
            p.stop()
        for s in servers.values():
            s.close()
    fast, unaligned, slow, slow_unaligned, bad, *_ = sessions

    row.check(check)
    check_server_ahead(check, fast, "T", "chronyd")
    check_clock_set(check, fast, "D", FIXED_ALIGNED, "a name through DNS")
    check_bad(check, bad, servers)
    check_absent(check, *absent_steps)
    resident = load.output.split(b", ")[-1].split(b" ")[0] if load.output else b"?"
    print(f"{len(sessions)} DOSBox sessions in parallel: {seconds:.2f} s; QREDIR resident with the IP link: "
          f"{resident.decode()} bytes")
    for name, session, tag in (("115200 bps, aligned", fast, "T"), ("115200 bps, not aligned", unaligned, "X"),
                               ("9600 bps, aligned", slow, "X"), ("9600 bps, not aligned", slow_unaligned, "X")):
        _, _, _, took = logged(session, tag)
        if took is not None:
            print(f"QUELDRA start to Time Set on the DOS clock at {name}: {took:.2f} s")
    return finish(check, directory, options.keep)


if __name__ == "__main__":
    sys.exit(main())
