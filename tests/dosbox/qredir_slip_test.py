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
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testing", "dosbox"))
import dosbox_session as dosbox  # noqa: E402
from qredir_checks import (  # noqa: E402
    CRLF, REMOTE, SET, Check, Chrony, Lines, base_files, check_clock_set, check_server_ahead, error, finish,
    enter_namespace, logged, logged_run, serial, time_set)

OWN = "10.0.2.15"
HOST = "10.0.2.2"  # slirp's name for the host's 127.0.0.1
SLIRP_DNS = "10.0.2.3"  # slirp's resolver, which asks the first name server of /etc/resolv.conf
SILENT_DNS = "192.0.2.1"  # no route to it in the namespace slirp runs in: a name server that never answers
NTP_EPOCH = 2208988800
# The scripted server's time: every answer says 13:14:15.5 UTC on this day, so the time QREDIR hands over
# aligned is 13:14:16 (in summer, CEST is two hours ahead).
FIXED = datetime.datetime(2031, 5, 17, 13, 14, 15, 500000, tzinfo=datetime.timezone.utc)
FIXED_ALIGNED = (2031, 5, 17, 13, 14, 16)
BUDGET_MS = 1000  # the bad session's /T:
# Good answers with a date no workstation's clock takes: a server never set, and one the era rule reads
# as 1964.
OUT_OF_RANGE = {"old": datetime.datetime(1979, 6, 1, 12, tzinfo=datetime.timezone.utc),
                "era": datetime.datetime(2100, 6, 1, 12, tzinfo=datetime.timezone.utc)}


# --- The namespace ---------------------------------------------------------------------------------------------

def isolate(directory):
    """Loopback up, nothing else; a resolv.conf naming 127.0.0.1 over the host's (in this namespace only)."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    resolv = os.path.join(directory, "resolv.conf")
    with open(resolv, "w") as f:
        f.write("nameserver 127.0.0.1\n")
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    subprocess.run(["mount", "--bind", resolv, "/etc/resolv.conf"], check=True)
    links = subprocess.run(["ip", "-o", "link"], capture_output=True, text=True, check=True).stdout.splitlines()
    if len(links) != 1 or ": lo:" not in links[0]:
        raise RuntimeError(f"the namespace has more than loopback: {links}")


def prepare(options, prefix):
    """The session's folder (--keep, or a new one), the namespace isolated, and QREDIR's session files;
    returns the folder and the files."""
    directory = options.keep or tempfile.mkdtemp(prefix=prefix)
    os.makedirs(directory, exist_ok=True)
    isolate(directory)
    files = base_files(argparse.Namespace(com_dir=options.com_dir, qredir=os.path.join(options.com_dir, "QREDIR.COM"),
                                          probe=os.path.join(options.com_dir, "QRPROBE.COM")), directory)
    return directory, files


# --- Processes on the host -------------------------------------------------------------------------------------

def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Started:
    """A child process, ended by its id."""

    def __init__(self, argv, **kwargs):
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, **kwargs)
        self.log = Lines(self.process.stderr)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def start_slirp(directory):
    """socat on a TCP port, a slirp-fullbolt on a pseudo-terminal for each connection."""
    wrapper = os.path.join(directory, "slirp.sh")
    with open(wrapper, "w") as f:
        # nozeros: otherwise five 0 bytes a second apart end slirp.
        f.write(f'#!/bin/sh\nHOME={directory} exec slirp-fullbolt "host addr 127.0.0.1" nozeros\n')
    os.chmod(wrapper, 0o755)
    port = free_port()
    socat = Started(["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr,fork",
                     f"EXEC:{wrapper},pty,rawer,setsid,ctty"])
    for _ in range(100):
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                break
        time.sleep(0.02)
    return socat, port


def start_dnsmasq(directory, port=53):
    """dnsmasq knowing ntpsrv.test, and answering NXDOMAIN for any other name in test."""
    hosts = os.path.join(directory, "hosts")
    with open(hosts, "w") as f:
        f.write(f"{HOST} ntpsrv.test\n")
    return Started(["dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
                    "--local=/test/", f"--addn-hosts={hosts}", "--listen-address=127.0.0.1", "--bind-interfaces", f"--port={port}",
                    "--user=root", "--pid-file=", "--log-facility=-"])


def ntp(when):
    seconds = when.timestamp() + NTP_EPOCH
    whole = int(seconds)
    return (whole & 0xFFFFFFFF) << 32 | int((seconds - whole) * 2**32)


class ScriptedServer:
    """An SNTP server on a UDP port of 127.0.0.1 that answers as `kind` says, and counts the requests."""

    def __init__(self, kind, port=0):
        self.kind = kind
        self.requests = 0
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", port))
        self.port = self.socket.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                data, peer = self.socket.recvfrom(512)
            except OSError:
                return
            if len(data) < 48:
                continue
            self.requests += 1
            if self.kind == "silent":
                continue
            self.socket.sendto(self.answer(data[40:48]), peer)

    def answer(self, origin):
        leap, stratum, reference_id = 0, 2, b"GOOD"
        if self.kind == "leap":
            leap = 3
        elif self.kind in ("deny", "rate"):
            stratum, reference_id = 0, self.kind.upper().encode()
        if self.kind == "forged":
            origin = bytes(b ^ 0x5A for b in origin)
        when = OUT_OF_RANGE.get(self.kind, FIXED)
        stamp = struct.pack(">Q", ntp(when))
        return (struct.pack(">BBbbII4s", leap << 6 | 4 << 3 | 4, stratum, 6, -20, 0, 0x0100, reference_id) +
                struct.pack(">Q", ntp(when - datetime.timedelta(seconds=30))) + origin + stamp + stamp)

    def close(self):
        self.socket.close()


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


def plan(files, slirp_port, chrony, servers):
    steps = {}
    sessions = []

    def session(name):
        s = dosbox.Session(name, files=files, serial=serial(slirp_port), timeout=90)
        sessions.append(s)
        return s

    timesrv = f"/H:TIMESRV={HOST}:{chrony.port}"
    fast = session("fast")
    steps["load"] = fast.run("QREDIR", qredir(timesrv, f"/D:{SLIRP_DNS}", "/Q:test", "/N:DOSPC", "/B:115200"))
    steps["twice"] = fast.run("QREDIR", qredir(timesrv))
    fast.command("QTESTRED")
    steps["time"] = logged_run(fast, "timesrv", "T")
    steps["dns"] = logged_run(fast, "ntpsrv", "D")
    steps["unknown"] = fast.run("QUELDRA", "nosuch")
    steps["own"] = fast.run("QUELDRA", "dospc")

    for name, options in (("unaligned", ("/B:115200", "/A:OFF")), ("slow", ()), ("slow_unaligned", ("/A:OFF",))):
        s = session(name)
        steps[name + "_load"] = s.run("QREDIR", qredir(timesrv, *options))
        s.command("QTESTRED")
        steps[name] = logged_run(s, "timesrv", "X")

    # DOS's command tail holds 126 characters: the names come from a file, in its forms.
    bad = session("bad")
    bad.files["HOSTS.TXT"] = hosts_file(os.path.dirname(files["PASS.BIN"]), servers)
    steps["bad_load"] = bad.run("QREDIR", qredir("/F:HOSTS.TXT", "/Z:CET-1CEST,M3.5.0,M10.5.0/3", "/B:115200",
                                                 f"/T:{BUDGET_MS}", f"/D:{SILENT_DNS}"))
    bad.command("QTESTRED")
    for kind in ("leap", "deny", "rate", "forged", "gone", "zoned", "old", "era"):
        steps[kind] = logged_run(bad, kind, kind[0].upper())
    steps["silent_dns"] = bad.run("QUELDRA", "nosuch")
    steps["hooked"] = bad.run("QREDIR", "/U")

    absent = dosbox.Session("absent", files=files, serial={"serial2": "disabled"}, timeout=90)
    sessions.append(absent)
    steps["absent_load"] = absent.run("QREDIR", f"/S:2 /I:{OWN} {timesrv} /T:{BUDGET_MS}")
    steps["absent"] = absent.run("QUELDRA", "timesrv")

    # Unloading: INT 21h and INT 2Fh given back, the multiplex number free for the next copy.
    unload = session("unload")
    unload.run("QREDIR", qredir(timesrv))
    steps["unload"] = unload.run("QREDIR", "/U")
    steps["unloaded"] = unload.run("QUELDRA", "timesrv")
    steps["not_loaded"] = unload.run("QREDIR", "/U")
    steps["reload"] = unload.run("QREDIR", qredir(timesrv))
    steps["reunload"] = unload.run("QREDIR", "/U")
    return sessions, steps


# --- The checks ------------------------------------------------------------------------------------------------

def check_fast(check, steps, fast):
    load = steps["load"]
    check(load.errorlevel == 0 and (load.output or b"").startswith(
        f"QREDIR loaded on COM1, IP {OWN} over SLIP, computer name DOSPC, ".encode()),
        f"load: {load}")
    check.step(steps["twice"], b"QREDIR is already loaded" + CRLF, 2, "loaded twice")
    check.step(steps["time"], time_set(b"TIMESRV"), SET, "chronyd through slirp")
    elapsed = check_server_ahead(check, fast, "T", "chronyd")
    check.step(steps["dns"], time_set(b"NTPSRV"), SET, "a name through DNS")
    check_clock_set(check, fast, "D", FIXED_ALIGNED, "a name through DNS")
    check.step(steps["unknown"], error(53, b"NOSUCH"), REMOTE, "an unknown name")
    check.step(steps["own"], error(2106, b"DOSPC"), REMOTE, "the own name")
    return elapsed


def check_bad(check, steps, bad, servers):
    check(steps["bad_load"].errorlevel == 0, f"bad: load {steps['bad_load']}")
    for kind, number in (("leap", 59), ("deny", 65), ("rate", 54), ("forged", 121), ("gone", 121), ("old", 59),
                         ("era", 59)):
        check.step(steps[kind], error(number, kind.upper().encode()), REMOTE, f"the server's answer: {kind}")
    check.step(steps["silent_dns"], error(121, b"NOSUCH"), REMOTE, "a name server that never answers")
    for kind in OUT_OF_RANGE:
        log, before, after, _ = logged(bad, kind[0].upper())
        check(log is not None and log.call(0x2D) is None and log.call(0x2B) is None and after[0] == before[0],
              f"{kind}: a date DOS cannot take, yet the clock was set ({log and log.call(0x2D)})")
    for kind in ("deny", "rate"):
        check(servers[kind].requests == 1, f"{kind}: asked {servers[kind].requests} times; a kiss code ends it")
    # The budget of 1000 ms: a request at once and one after 500 ms; the DOS clock's 55 ms ticks besides.
    for kind in ("forged", "gone"):
        _, _, _, waited = logged(bad, kind[0].upper())
        check(waited is not None and BUDGET_MS / 1000 - 0.1 <= waited < BUDGET_MS / 1000 + 0.6,
              f"{kind}: error 121 after {waited} s with /T:{BUDGET_MS}")
        key = "silent" if kind == "gone" else kind
        check(servers[key].requests == 2, f"{kind}: {servers[key].requests} requests in {BUDGET_MS} ms, not 2")
    check.step(steps["zoned"], time_set(b"ZONED"), SET, "a time zone")
    y, mo, d, h, mi, s = FIXED_ALIGNED
    check_clock_set(check, bad, "Z", (y, mo, d, h + 2, mi, s), "CEST, two hours ahead of UTC in May")
    check.step(steps["hooked"], b"QREDIR cannot be unloaded: another program has hooked INT 21h after it" + CRLF, 4,
               "/U under QTESTRED")


def check_absent(check, steps):
    load, request = steps["absent_load"], steps["absent"]
    if load.errorlevel == 0:
        check.step(request, error(121, b"TIMESRV"), REMOTE, "a COM port with no UART: the request ends")
    else:
        check(load.errorlevel is not None and request.errorlevel == REMOTE,
              f"a COM port with no UART: load {load}, then {request}")


def check_unload(check, steps):
    check.step(steps["unload"], b"QREDIR unloaded" + CRLF, 0, "/U")
    check.step(steps["unloaded"], error(2138, b"TIMESRV"), REMOTE, "after /U")
    check.step(steps["not_loaded"], b"QREDIR is not loaded" + CRLF, 3, "/U again")
    check(steps["reload"].errorlevel == 0, f"loaded after /U: {steps['reload']}")
    check.step(steps["reunload"], b"QREDIR unloaded" + CRLF, 0, "/U of the second copy")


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
    started = []
    servers = {}
    try:
        chrony = Chrony(options.chrony)
        started.append(chrony)
        servers = {kind: ScriptedServer(kind)
                   for kind in ("leap", "deny", "rate", "forged", "silent", "zoned", "old", "era")}
        servers["dns"] = ScriptedServer("good", port=123)
        dnsmasq = start_dnsmasq(directory)
        started.append(dnsmasq)
        socat, slirp_port = start_slirp(directory)
        started.append(socat)
        sessions, steps = plan(files, slirp_port, chrony, servers)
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

    elapsed = check_fast(check, steps, fast)
    for name in ("unaligned", "slow", "slow_unaligned"):
        check.step(steps[name], time_set(b"TIMESRV"), SET, name)
    check_bad(check, steps, bad, servers)
    check_unload(check, steps)
    check_absent(check, steps)
    resident = steps["load"].output.split(b", ")[-1].split(b" ")[0] if steps["load"].output else b"?"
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
