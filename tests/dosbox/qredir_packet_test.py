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
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testing", "dosbox"))
import dosbox_session as dosbox  # noqa: E402
from host import (  # noqa: E402
    FIXED_ALIGNED, HOST, OFF_LINK, Chrony, Peer, ScriptedServer, enter_namespace, start_dnsmasq)
from qredir_checks import (  # noqa: E402
    CRLF, REMOTE, SET, Check, Rows, check_clock_set, check_server_ahead, error, finish, logged, prepare,
    serial, time_set)

OWN = "10.0.2.15"  # what libslirp's DHCP server hands out
SILENT_NEIGHBOUR = "10.0.2.77"  # no one answers ARP for it
OUR_MAC = "02:00:51:50:4B:44"  # PKTDRV's
BUDGET_MS = 1000
NO_DRIVER, DRIVER_REFUSED, NO_DHCP = 8, 9, 10  # QREDIR's errorlevels


DHCP_LOAD = re.compile(rb"QREDIR loaded on the packet driver at INT 60h \(class 1\), IP 10\.0\.2\.15 from DHCP "
                       rb"\(lease 86400 s\), computer name DOSPC, (\d+) bytes resident\r\n"
                       rb"QREDIR keeps the PC on UTC: no /Z: or TZ gives a zone\r\n  for one: .*\r\n")
HOOKED_AFTER = b"QREDIR cannot be unloaded: another program has hooked INT 21h after it" + CRLF


def starts(prefix):
    return lambda out: out.startswith(prefix)


def plan(files, peers, chrony, servers, row):
    """Every session's DOS commands, each case with what it must print (`row`); the steps the checks beyond
    that need, by name."""
    steps = {}
    sessions = []

    def session(name):
        s = dosbox.Session(name, files=files, serial=serial(peers[name].port), timeout=90)
        sessions.append(s)
        return s

    timesrv = f"/H:TIMESRV={HOST}:{chrony.port}"
    dhcp = session("dhcp")
    dhcp.run("PKTDRV")
    steps["load"] = row(dhcp, "QREDIR", f"/P {timesrv} /Q:test /N:DOSPC", DHCP_LOAD, 0, "DHCP at load")
    dhcp.command("QTESTRED")
    row(dhcp, "QUELDRA", "timesrv", time_set(b"TIMESRV"), SET, "chronyd through libslirp", log="T")
    row(dhcp, "QUELDRA", "ntpsrv", time_set(b"NTPSRV"), SET, "a name through DNS (the server from DHCP)", log="D")
    row(dhcp, "QUELDRA", "nosuch", error(53, b"NOSUCH"), REMOTE, "an unknown name")

    static = session("static")
    static.run("PKTDRV", "61")
    # More than the 126 characters DOS passes (it would cut /A:OFF away): the options from a file.
    static.files["STATIC.CFG"] = os.path.join(os.path.dirname(files["PASS.BIN"]), "STATIC.CFG")
    with open(static.files["STATIC.CFG"], "w", newline="") as f:
        f.write(f"/P:61 /I:{OWN} /M:255.255.255.0 /G:{HOST}\r\n{timesrv} /H:FAR={OFF_LINK}:{servers['far'].port}\r\n"
                f"/H:NOARP={SILENT_NEIGHBOUR} /T:{BUDGET_MS} /A:OFF\r\n")
    row(static, "QREDIR", "/@:STATIC.CFG",
        starts(b"QREDIR loaded on the packet driver at INT 61h (class 1), IP 10.0.2.15, computer name WKSTA, "),
        0, "static")
    static.command("QTESTRED")
    row(static, "QUELDRA", "timesrv", time_set(b"TIMESRV"), SET, "static: chronyd", log="U")
    row(static, "QUELDRA", "far", time_set(b"FAR"), SET, "a server off the subnet, through the router")
    row(static, "QUELDRA", "noarp", error(121, b"NOARP"), REMOTE, "a neighbour that never answers ARP", log="N")
    row(static, "QREDIR", "/U", HOOKED_AFTER, 4, "/U under QTESTRED")

    unload = session("unload")
    unload.run("PKTDRV", "62")
    unload.run("QREDIR", f"/P:62 /I:{OWN} {timesrv}")
    row(unload, "QUELDRA", "timesrv", time_set(b"TIMESRV"), SET, "unload: chronyd")
    row(unload, "QREDIR", "/U", b"QREDIR unloaded" + CRLF, 0, "/U")
    row(unload, "PKTPROBE", "62", lambda out: b"access_type 0800: handle 1" in out and
        b"access_type 0806: handle 2" in out, 0, "after /U the driver's handles are free again")

    missing = session("missing")
    row(missing, "QREDIR", "/P", b"QREDIR finds no packet driver on INT 60h to 80h (load the card's driver first)" +
        CRLF, NO_DRIVER, "no packet driver")
    row(missing, "QREDIR", "/P:7A", b"QREDIR finds no packet driver on INT 7Ah" + CRLF, NO_DRIVER,
        "no packet driver at the vector given")
    missing.run("PKTDRV")
    row(missing, "QREDIR", "/P", b"QREDIR: no DHCP server answered within 8 s; give the address (/I:a.b.c.d) or try "
        b"again" + CRLF, NO_DHCP, "a DHCP server that never answers")
    row(missing, "QREDIR", "/U", b"QREDIR is not loaded" + CRLF, 3, "nothing resident after DHCP failed")
    row(missing, "QUELDRA", "timesrv", error(2138, b"TIMESRV"), REMOTE, "no redirector after DHCP failed")

    slip = session("slip")
    slip.run("PKTDRV", "/S")
    row(slip, "QREDIR", "/P", b"QREDIR: DHCP needs Ethernet; on a SLIP packet driver give the address (/I:a.b.c.d)" +
        CRLF, DRIVER_REFUSED, "DHCP on class 6")
    row(slip, "QREDIR", f"/P /I:{OWN} {timesrv}",
        starts(b"QREDIR loaded on the packet driver at INT 60h (class 6), IP 10.0.2.15, "), 0, "class 6")
    slip.command("QTESTRED")
    row(slip, "QUELDRA", "timesrv", time_set(b"TIMESRV"), SET, "class 6: chronyd", log="S")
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
    directory, files = prepare(options, "qredir-packet-", addresses=(OFF_LINK,))
    for name in ("PKTDRV.COM", "PKTPROBE.COM"):
        files[name] = os.path.join(options.com_dir, name)
    check = Check()
    row = Rows()
    started = []
    servers = {}
    peers = {}
    logs = {}
    try:
        chrony = Chrony(options.chrony)
        started.append(chrony)
        servers = {"dns": ScriptedServer("good", port=123), "far": ScriptedServer("good", address=OFF_LINK)}
        dnsmasq = start_dnsmasq(directory)
        started.append(dnsmasq)
        for name, extra in (("dhcp", ()), ("static", ()), ("unload", ()), ("missing", ("--no-dhcp",)),
                            ("slip", ("--ip",))):
            peers[name] = Peer(options.peer, os.path.join(directory, f"peer-{name}.log"), *extra)
            if peers[name].port is None:
                raise RuntimeError("a slirp peer did not start")
        sessions, steps = plan(files, peers, chrony, servers, row)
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
    dhcp, static, _, _, slip = sessions
    row.check(check)

    # DHCP at load, the time, a name.
    found = DHCP_LOAD.fullmatch(steps["load"].output or b"")
    resident = int(found.group(1)) if found else None
    elapsed = check_server_ahead(check, dhcp, "T", "chronyd")
    check_clock_set(check, dhcp, "D", FIXED_ALIGNED, "a name through DNS")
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
    unaligned = check_server_ahead(check, static, "U", "static, not aligned", aligned=False)
    check(servers["far"].requests >= 1, "the off-link server was asked")
    _, _, _, waited = logged(static, "N")
    check(waited is not None and BUDGET_MS / 1000 - 0.1 <= waited < BUDGET_MS / 1000 + 0.6,
          f"no ARP answer: error 121 after {waited} s with /T:{BUDGET_MS}")
    arp_asked = [f for f in frames(logs["static"], "from guest") if f[3] == "0806"]
    check(len(arp_asked) >= 3, f"ARP requests for the router and the silent neighbour: {len(arp_asked)}")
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
