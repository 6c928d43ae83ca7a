#!/usr/bin/env python3
"""The test packet driver under DOSBox, its COM1 a null-modem to the slirp peer: PKTPROBE calls each
function of the interface and sends one DHCP DISCOVER and an ARP request, and libslirp's answers come back
through the receiver upcall. Then the driver in SLIP mode (class 6) to the peer in its IPv4 mode: a UDP
datagram to 10.0.2.2 comes back from an echo server on loopback.

libslirp carries a guest's traffic wherever the guest sends it, so the peer and DOSBox run in a network
namespace with only loopback: the script starts itself again under `unshare -n -m` (root only; otherwise it
exits 77, which CTest counts as skipped).

    pktdrv_test.py --com-dir DIR --peer PATH --session-runner DIR
"""

import argparse
import fcntl
import os
import re
import shutil
import socket
import struct
import sys
import tempfile
import threading

OUR_MAC = "02:00:51:50:4B:44"


def loopback_up():
    """SIOCGIFFLAGS, then SIOCSIFFLAGS with IFF_UP: no iproute2 needed."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH14s", b"lo", 0, b"")
        flags = struct.unpack("16sH14s", fcntl.ioctl(s, 0x8913, request))[1]
        fcntl.ioctl(s, 0x8914, struct.pack("16sH14s", b"lo", flags | 1, b""))


def serve_echo(sock):
    while True:
        data, sender = sock.recvfrom(2048)
        sock.sendto(data, sender)


class Checks:
    def __init__(self):
        self.failed = []

    def expect(self, condition, what):
        print(("ok      " if condition else "FAILED  ") + what)
        if not condition:
            self.failed.append(what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inside", action="store_true")
    parser.add_argument("--com-dir", required=True)
    parser.add_argument("--peer", required=True)
    parser.add_argument("--session-runner", required=True)
    args = parser.parse_args()
    sys.path.insert(0, args.session_runner)
    import dosbox_session
    from host import Peer, enter_namespace
    if not args.inside:
        sys.exit(enter_namespace())
    loopback_up()

    # Kept for a look when a check fails, removed otherwise.
    base = os.environ.get("TEST_TMPDIR")
    if base:
        os.makedirs(base, exist_ok=True)
    work = tempfile.mkdtemp(prefix="pktdrv-", dir=base)
    echo = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    echo.bind(("127.0.0.1", 0))
    echo_port = echo.getsockname()[1]
    threading.Thread(target=serve_echo, args=(echo,), daemon=True).start()
    peers = []
    try:
        ethernet_peer = Peer(args.peer, os.path.join(work, "peer.log"))
        slip_peer = Peer(args.peer, os.path.join(work, "slip_peer.log"), "--ip")
        peers = [ethernet_peer, slip_peer]
        if ethernet_peer.port is None or slip_peer.port is None:
            print("a peer did not start")
            return 1
        com = lambda name: os.path.join(args.com_dir, name)
        files = {"PKTDRV.COM": com("PKTDRV.COM"), "PKTPROBE.COM": com("PKTPROBE.COM")}
        line = lambda port: {"serial1": f"nullmodem server:127.0.0.1 port:{port} transparent:1"}
        session = dosbox_session.Session("pktdrv", files=files, serial=line(ethernet_peer.port))
        before = session.run("PKTPROBE")
        bad = session.run("PKTDRV", "5F")
        load = session.run("PKTDRV")
        again = session.run("PKTDRV", "60")
        probe = session.run("PKTPROBE", "60")
        slip = dosbox_session.Session("pktdrv_slip", files=files, serial=line(slip_peer.port))
        slip_bad = slip.run("PKTDRV", "/X")
        slip_load = slip.run("PKTDRV", "61 /S")
        slip_probe = slip.run("PKTPROBE", f"61 {echo_port}")
        failures = dosbox_session.run_sessions([session, slip], workdir=os.path.join(work, "sessions"))
        for peer in peers:
            peer.wait_end()
    finally:
        for peer in peers:
            peer.stop()
    log = ethernet_peer.log()
    slip_log = slip_peer.log()

    c = Checks()
    c.expect(not failures, f"the DOSBox session ran to its end {failures}")
    for peer in peers:
        c.expect(peer.process.returncode == 0, f"the peer ended by itself with status 0 when DOSBox closed the "
                                               f"line ({peer.process.returncode})")
    c.expect(before.errorlevel == 1 and b"no packet driver" in (before.output or b""),
             f"the probe finds no driver before PKTDRV is loaded {before}")
    c.expect(bad.errorlevel == 1, f"PKTDRV refuses vector 5F {bad}")
    c.expect(load.errorlevel == 0 and b"packet driver on INT 60h" in (load.output or b""), f"PKTDRV loads {load}")
    c.expect(again.errorlevel == 1 and b"already" in (again.output or b""), f"a second PKTDRV refuses {again}")
    out = (probe.output or b"").decode("latin-1")
    print(out)
    lines = dict(l.split(": ", 1) for l in out.splitlines() if ": " in l)
    c.expect(probe.errorlevel == 0, f"the probe ends with errorlevel 0 ({probe.errorlevel})")
    c.expect(lines.get("driver_info", "").startswith("carry 0 version 1 class 1 type 1 number 0 functions 1"),
             "driver_info: class 1, type 1, number 0, basic functions")
    c.expect(lines.get("access_type 0800") == "handle 1" and lines.get("access_type 0806") == "handle 2",
             "access_type gives handles for IPv4 and ARP")
    for what in ("access_type 0800 again", "access_type 08", "access_type any"):
        c.expect(lines.get(what) == "error 10", f"{what} is refused with TYPE_INUSE (10)")
    c.expect(lines.get("get_address into 5 bytes") == "error 9", "get_address into 5 bytes: NO_SPACE (9)")
    c.expect(lines.get("get_address") == "carry 0 length 6 address " + OUR_MAC, "get_address: our address")
    c.expect(lines.get("send_pkt 1515 bytes") == "error 12", "a 1515-byte frame is refused with CANT_SEND (12)")
    c.expect(lines.get("send_pkt DISCOVER") == "ok", "the DISCOVER is sent")
    c.expect(lines.get("offer", "").startswith(
        "10.0.2.15 from 10.0.2.2 mask 255.255.255.0 router 10.0.2.2 dns 10.0.2.3 lease")
             and lines["offer"].endswith(", handle 1"), "libslirp's OFFER comes back through the IPv4 handle")
    c.expect(re.fullmatch(r"10\.0\.2\.2 at 52:55:0A:00:02:02, handle 2", lines.get("arp", "")) is not None,
             "libslirp's ARP reply comes back through the ARP handle")
    calls = re.match(r"first calls (\d+) second calls (\d+) refused (\d+)", lines.get("receiver", ""))
    c.expect(calls is not None and int(calls.group(2)) >= 2 and int(calls.group(3)) >= 1 and
             int(calls.group(1)) == int(calls.group(2)) + int(calls.group(3)),
             "the receiver is called twice for each frame it takes, once for each it refuses")
    c.expect(lines.get("release_type ip") == "ok" and lines.get("release_type arp") == "ok",
             "release_type frees both handles")
    c.expect(lines.get("release_type ip again") == "error 1", "a released handle is BAD_HANDLE (1)")
    c.expect(lines.get("get_address with no handle") == "error 1", "a handle never given is BAD_HANDLE (1)")
    sent = re.findall(r"from guest +(\d+) bytes, to ([0-9A-F:]+) from ([0-9A-F:]+), type 0800", log)
    c.expect(sent == [("342", "FF:FF:FF:FF:FF:FF", OUR_MAC)],
             f"the peer got the DISCOVER alone, whole, from our address (and not the 1515-byte frame): {sent}")
    arp = re.findall(r"from guest +(\d+) bytes, to FF:FF:FF:FF:FF:FF from ([0-9A-F:]+), type 0806", log)
    c.expect(arp == [("60", OUR_MAC)] * 2, f"the peer got the two ARP requests, padded to 60 bytes: {arp}")

    # The driver in SLIP mode (class 6) to the peer in its IPv4 mode.
    c.expect(slip_bad.errorlevel == 1, f"PKTDRV refuses an unknown option {slip_bad}")
    c.expect(slip_load.errorlevel == 0 and b"packet driver on INT 61h, class 6 (SLIP)" in (slip_load.output or b""),
             f"PKTDRV /S loads on 61h {slip_load}")
    out = (slip_probe.output or b"").decode("latin-1")
    print(out)
    lines = dict(l.split(": ", 1) for l in out.splitlines() if ": " in l)
    c.expect(slip_probe.errorlevel == 0, f"the SLIP probe ends with errorlevel 0 ({slip_probe.errorlevel})")
    c.expect(" class 6 " in lines.get("driver_info", ""), "driver_info: class 6")
    c.expect(lines.get("access_type all") == "handle 1", "access_type with no type takes every packet")
    c.expect(lines.get("access_type all again") == "error 10", "a second one is refused with TYPE_INUSE (10)")
    c.expect(lines.get("access_type 0800") == "error 5", "a type on SLIP is refused with BAD_TYPE (5)")
    c.expect(lines.get("access_type class 1") == "error 2", "class 1 on SLIP is refused with NO_CLASS (2)")
    c.expect(lines.get("get_address") == "length 0", "get_address: no hardware address (length 0)")
    c.expect(lines.get("send_pkt 1501 bytes") == "error 12", "a 1501-byte packet is refused with CANT_SEND (12)")
    c.expect(lines.get("echo") == f"back from port {echo_port}, handle 1",
             "a UDP datagram to 10.0.2.2 comes back from the echo server through libslirp")
    c.expect(lines.get("release_type all") == "ok", "release_type frees the handle")
    sent = re.findall(r"from guest +(\d+) bytes, IPv4", slip_log)
    c.expect(sent == ["46"], f"the peer got the datagram alone, whole, with no link header (46 bytes): {sent}")
    if c.failed:
        print("peer log:\n" + log + "\nSLIP peer log:\n" + slip_log + "\nthe runs are in " + work)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
