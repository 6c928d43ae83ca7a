#!/usr/bin/env python3
"""QUELDRA.COM under headless DOSBox asking the time server itself through QREDIR.COM's IP link on a packet
driver: PKTDRV.COM (testing/pktdrv) carries the Ethernet frames over the emulated COM1, a null-modem to the
slirp peer (testing/slirp_peer), which gives them to libslirp. libslirp answers ARP and DHCP, maps 10.0.2.2
to the host's loopback, where a chronyd runs three days ahead and scripted SNTP servers answer, and forwards
DNS (10.0.2.3) to a dnsmasq of the test's own.

libslirp sends wherever its guest says, so everything runs in a network namespace with only loopback (and a
second loopback address, 192.0.2.1, for a server off the guest's subnet), and a mount namespace whose
/etc/resolv.conf names 127.0.0.1: the script starts itself again under `unshare -n -m` (root only;
otherwise it exits 77, which CTest counts as skipped).

Sessions, in parallel, each with its own peer:
- dhcp: the address from DHCP (and the lease) at load, "Time Set" from chronyd, a name through DNS.
- static: /I: /M: /G: /A:OFF, "Time Set", a server off the subnet through the router, a neighbour that never
  answers ARP (121 within the budget), /U giving the driver's handles back (PKTPROBE takes them again).
- missing: no packet driver; a DHCP server that never answers (the peer's --no-dhcp): nothing resident.
- slip: the driver as class 6 (PKTDRV /S, the peer's --ip), no ARP, a static address.

    qredir_packet_test.py --com-dir DIR --peer PATH --chrony PATH [--keep DIR]
"""

import argparse
import os
import re
import socket
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testing", "dosbox"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testing", "pktdrv"))
import dosbox_session as dosbox  # noqa: E402
from pktdrv_test import Peer  # noqa: E402
from qredir_checks import (  # noqa: E402
    CRLF, REMOTE, SET, Check, Chrony, check_clock_set, check_server_ahead, enter_namespace, error,
    finish, logged, logged_run, serial, time_set)
from qredir_slip_test import FIXED_ALIGNED, ScriptedServer, prepare, start_dnsmasq  # noqa: E402

OWN = "10.0.2.15"  # what libslirp's DHCP server hands out
HOST = "10.0.2.2"  # libslirp's router, and the host's loopback
OFF_LINK = "192.0.2.1"  # a loopback address in the namespace, off the guest's subnet
SILENT_NEIGHBOUR = "10.0.2.77"  # no one answers ARP for it
OUR_MAC = "02:00:51:50:4B:44"  # PKTDRV's
BUDGET_MS = 1000
NO_DRIVER, DRIVER_REFUSED, NO_DHCP = 8, 9, 10  # QREDIR's errorlevels


class OffLinkServer(ScriptedServer):
    """The scripted server's good answers, from the off-link address."""

    def __init__(self):
        self.kind = "good"
        self.requests = 0
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind((OFF_LINK, 0))
        self.port = self.socket.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()


def plan(files, peers, chrony, servers):
    steps = {}
    sessions = []

    def session(name):
        s = dosbox.Session(name, files=files, serial=serial(peers[name].port), timeout=90)
        sessions.append(s)
        return s

    timesrv = f"/H:TIMESRV={HOST}:{chrony.port}"
    dhcp = session("dhcp")
    dhcp.run("PKTDRV")
    steps["load"] = dhcp.run("QREDIR", f"/P {timesrv} /Q:test /N:DOSPC")
    dhcp.command("QTESTRED")
    steps["time"] = logged_run(dhcp, "timesrv", "T")
    steps["dns"] = logged_run(dhcp, "ntpsrv", "D")
    steps["unknown"] = dhcp.run("QUELDRA", "nosuch")

    static = session("static")
    static.run("PKTDRV", "61")
    # More than the 126 characters DOS passes (it would cut /A:OFF away): the options from a file.
    static.files["STATIC.CFG"] = os.path.join(os.path.dirname(files["PASS.BIN"]), "STATIC.CFG")
    with open(static.files["STATIC.CFG"], "w", newline="") as f:
        f.write(f"/P:61 /I:{OWN} /M:255.255.255.0 /G:{HOST}\r\n{timesrv} /H:FAR={OFF_LINK}:{servers['far'].port}\r\n"
                f"/H:NOARP={SILENT_NEIGHBOUR} /T:{BUDGET_MS} /A:OFF\r\n")
    steps["static_load"] = static.run("QREDIR", "/@:STATIC.CFG")
    static.command("QTESTRED")
    steps["static_time"] = logged_run(static, "timesrv", "U")
    steps["far"] = static.run("QUELDRA", "far")
    steps["noarp"] = logged_run(static, "noarp", "N")
    steps["hooked"] = static.run("QREDIR", "/U")

    unload = session("unload")
    unload.run("PKTDRV", "62")
    steps["unload_load"] = unload.run("QREDIR", f"/P:62 /I:{OWN} {timesrv}")
    steps["unload_time"] = unload.run("QUELDRA", "timesrv")
    steps["unload"] = unload.run("QREDIR", "/U")
    steps["probe"] = unload.run("PKTPROBE", "62")

    missing = session("missing")
    steps["no_driver"] = missing.run("QREDIR", "/P")
    steps["no_driver_at"] = missing.run("QREDIR", "/P:7A")
    missing.run("PKTDRV")
    steps["no_dhcp"] = missing.run("QREDIR", "/P")
    steps["not_loaded"] = missing.run("QREDIR", "/U")
    steps["no_redirector"] = missing.run("QUELDRA", "timesrv")

    slip = session("slip")
    slip.run("PKTDRV", "/S")
    steps["slip_dhcp"] = slip.run("QREDIR", "/P")
    steps["slip_load"] = slip.run("QREDIR", f"/P /I:{OWN} {timesrv}")
    slip.command("QTESTRED")
    steps["slip_time"] = logged_run(slip, "timesrv", "S")
    return sessions, steps


def frames(log, direction):
    """(milliseconds, bytes, destination, type) of each Ethernet frame the peer logged one way."""
    return [(float(m[0]), int(m[1]), m[2], m[3]) for m in
            re.findall(rf"slirp_peer: +([\d.]+) ms {direction} +(\d+) bytes, to ([0-9A-F:]+) from [0-9A-F:]+, "
                       rf"type ([0-9A-F]+)", log)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--com-dir", required=True)
    parser.add_argument("--peer", required=True)
    parser.add_argument("--chrony", required=True)
    parser.add_argument("--keep", help="run in this directory and leave it behind")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if not options.inside:
        return enter_namespace()
    directory, files = prepare(options, "qredir-packet-")
    subprocess.run(["ip", "addr", "add", f"{OFF_LINK}/32", "dev", "lo"], check=True)
    for name in ("PKTDRV.COM", "PKTPROBE.COM"):
        files[name] = os.path.join(options.com_dir, name)
    check = Check()
    started = []
    servers = {}
    peers = {}
    logs = {}
    try:
        chrony = Chrony(options.chrony)
        started.append(chrony)
        servers = {"dns": ScriptedServer("good", port=123), "far": OffLinkServer()}
        dnsmasq = start_dnsmasq(directory)
        started.append(dnsmasq)
        for name, extra in (("dhcp", ()), ("static", ()), ("unload", ()), ("missing", ("--no-dhcp",)),
                            ("slip", ("--ip",))):
            peers[name] = Peer(options.peer, os.path.join(directory, f"peer-{name}.log"), *extra)
            if peers[name].port is None:
                raise RuntimeError("a slirp peer did not start")
        sessions, steps = plan(files, peers, chrony, servers)
        start = time.monotonic()
        for session, e in dosbox.run_sessions(sessions, os.path.join(directory, "sessions")):
            check(False, f"session {session.name}: {e}\n{session.log}")
        seconds = time.monotonic() - start
    finally:
        for name, peer in peers.items():
            peer.wait_end()
            peer.stop()
            logs[name] = peer.log()
        for p in reversed(started):
            p.stop()
        for s in servers.values():
            s.close()
    dhcp, static, _, missing, slip = sessions

    # DHCP at load, the time, a name.
    load = steps["load"]
    found = re.fullmatch(rb"QREDIR loaded on the packet driver at INT 60h \(class 1\), IP 10\.0\.2\.15 from DHCP "
                         rb"\(lease 86400 s\), computer name DOSPC, (\d+) bytes resident\r\n"
                         rb"QREDIR keeps the PC on UTC: no /Z: or TZ gives a zone\r\n  for one: .*\r\n", load.output or b"")
    check(load.errorlevel == 0 and found, f"DHCP at load: {load}")
    resident = int(found.group(1)) if found else None
    check.step(steps["time"], time_set(b"TIMESRV"), SET, "chronyd through libslirp")
    elapsed = check_server_ahead(check, dhcp, "T", "chronyd")
    check.step(steps["dns"], time_set(b"NTPSRV"), SET, "a name through DNS (the server from DHCP)")
    check_clock_set(check, dhcp, "D", FIXED_ALIGNED, "a name through DNS")
    check.step(steps["unknown"], error(53, b"NOSUCH"), REMOTE, "an unknown name")
    sent = frames(logs["dhcp"], "from guest")
    got = frames(logs["dhcp"], "to guest")
    discover = [f for f in sent if f[1] == 342 and f[2] == "FF:FF:FF:FF:FF:FF" and f[3] == "0800"]
    announce = [f for f in sent if f[3] == "0806" and f[2] == "FF:FF:FF:FF:FF:FF"]
    check(len(discover) == 2, f"one DISCOVER and one REQUEST, each 342 bytes to all: {discover}")
    check(announce and discover and announce[0][0] > discover[-1][0], f"an ARP announcement after the ACK: {announce}")
    dhcp_ms = announce[0][0] - discover[0][0] if announce and discover else None
    check(all(f[2] in ("52:55:0A:00:02:02", "52:55:0A:00:02:03", "FF:FF:FF:FF:FF:FF") for f in sent),
          f"every frame to libslirp's router or name server, as ARP found them, or to all: {sent}")
    check(all(f[2] in (OUR_MAC, "FF:FF:FF:FF:FF:FF") for f in got), "every frame to us to our address or to all")

    # The static configuration, off-link, no ARP answer, unload.
    static_load = steps["static_load"]
    check(static_load.errorlevel == 0 and (static_load.output or b"").startswith(
        b"QREDIR loaded on the packet driver at INT 61h (class 1), IP 10.0.2.15, computer name WKSTA, "),
        f"static: {static_load}")
    check.step(steps["static_time"], time_set(b"TIMESRV"), SET, "static: chronyd")
    unaligned = check_server_ahead(check, static, "U", "static, not aligned", aligned=False)
    check.step(steps["far"], time_set(b"FAR"), SET, "a server off the subnet, through the router")
    check(servers["far"].requests >= 1, "the off-link server was asked")
    check.step(steps["noarp"], error(121, b"NOARP"), REMOTE, "a neighbour that never answers ARP")
    _, _, _, waited = logged(static, "N")
    check(waited is not None and BUDGET_MS / 1000 - 0.1 <= waited < BUDGET_MS / 1000 + 0.6,
          f"no ARP answer: error 121 after {waited} s with /T:{BUDGET_MS}")
    arp_asked = [f for f in frames(logs["static"], "from guest") if f[3] == "0806"]
    check(len(arp_asked) >= 3, f"ARP requests for the router and the silent neighbour: {len(arp_asked)}")
    check.step(steps["hooked"], b"QREDIR cannot be unloaded: another program has hooked INT 21h after it" + CRLF, 4,
               "/U under QTESTRED")
    check.step(steps["unload_time"], time_set(b"TIMESRV"), SET, "unload: chronyd")
    check.step(steps["unload"], b"QREDIR unloaded" + CRLF, 0, "/U")
    probe = (steps["probe"].output or b"").decode("latin-1")
    check(steps["probe"].errorlevel == 0 and "access_type 0800: handle 1" in probe and
          "access_type 0806: handle 2" in probe, f"after /U the driver's handles are free again: {probe}")

    # Nothing there, nothing resident.
    check.step(steps["no_driver"], b"QREDIR finds no packet driver on INT 60h to 80h (load the card's driver "
                                   b"first)" + CRLF, NO_DRIVER, "no packet driver")
    check.step(steps["no_driver_at"], b"QREDIR finds no packet driver on INT 7Ah" + CRLF, NO_DRIVER,
               "no packet driver at the vector given")
    check.step(steps["no_dhcp"], b"QREDIR: no DHCP server answered within 8 s; give the address (/I:a.b.c.d) or "
                                 b"try again" + CRLF, NO_DHCP, "a DHCP server that never answers")
    check.step(steps["not_loaded"], b"QREDIR is not loaded" + CRLF, 3, "nothing resident after DHCP failed")
    check.step(steps["no_redirector"], error(2138, b"TIMESRV"), REMOTE, "no redirector after DHCP failed")

    # Class 6.
    check.step(steps["slip_dhcp"], b"QREDIR: DHCP needs Ethernet; on a SLIP packet driver give the address "
                                   b"(/I:a.b.c.d)" + CRLF, DRIVER_REFUSED, "DHCP on class 6")
    check(steps["slip_load"].errorlevel == 0 and (steps["slip_load"].output or b"").startswith(
        b"QREDIR loaded on the packet driver at INT 60h (class 6), IP 10.0.2.15, "), f"class 6: {steps['slip_load']}")
    check.step(steps["slip_time"], time_set(b"TIMESRV"), SET, "class 6: chronyd")
    check_server_ahead(check, slip, "S", "class 6")

    print(f"{len(sessions)} DOSBox sessions in parallel: {seconds:.2f} s; QREDIR resident on a packet driver: "
          f"{resident} bytes")
    if dhcp_ms is not None:
        print(f"DHCP at load, the first DISCOVER to the announcement, on the peer's clock: {dhcp_ms:.0f} ms")
    if elapsed is not None:
        print(f"QUELDRA start to Time Set on the DOS clock (Ethernet, aligned): {elapsed:.2f} s")
    if unaligned is not None:
        print(f"QUELDRA start to Time Set on the DOS clock (Ethernet, not aligned, ARP first): {unaligned:.2f} s")
    _, _, _, took = logged(slip, "S")
    if took is not None:
        print(f"QUELDRA start to Time Set on the DOS clock (class 6): {took:.2f} s")
    if check.faults:
        for name, text in logs.items():
            print(f"--- peer {name}\n{text[-4000:]}")
    return finish(check, directory, options.keep)


if __name__ == "__main__":
    sys.exit(main())
