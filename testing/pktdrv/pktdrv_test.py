#!/usr/bin/env python3
"""The test packet driver under DOSBox, its COM1 a null-modem to the slirp peer: PKTPROBE calls each
function of the interface and sends one DHCP DISCOVER, and libslirp's OFFER comes back through the
receiver upcall.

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
import subprocess
import sys
import tempfile

SKIP = 77
OUR_MAC = "02:00:51:50:4B:44"


def enter_namespace():
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        print("skipped: needs root and unshare for a network namespace with only loopback")
        sys.exit(SKIP)
    probe = subprocess.run(["unshare", "-n", "-m", "true"], capture_output=True)
    if probe.returncode != 0:
        print("skipped: unshare -n -m refused: " + probe.stderr.decode(errors="replace").strip())
        sys.exit(SKIP)
    sys.exit(subprocess.run(["unshare", "-n", "-m", sys.executable, os.path.abspath(__file__), "--inside"] +
                            sys.argv[1:]).returncode)


def loopback_up():
    """SIOCGIFFLAGS, then SIOCSIFFLAGS with IFF_UP: no iproute2 needed."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH14s", b"lo", 0, b"")
        flags = struct.unpack("16sH14s", fcntl.ioctl(s, 0x8913, request))[1]
        fcntl.ioctl(s, 0x8914, struct.pack("16sH14s", b"lo", flags | 1, b""))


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
    if not args.inside:
        enter_namespace()
    loopback_up()
    sys.path.insert(0, args.session_runner)
    import dosbox_session

    # Kept for a look when a check fails, removed otherwise.
    base = os.environ.get("TEST_TMPDIR")
    if base:
        os.makedirs(base, exist_ok=True)
    work = tempfile.mkdtemp(prefix="pktdrv-", dir=base)
    peer_log = open(os.path.join(work, "peer.log"), "w+")
    peer = subprocess.Popen([args.peer, "--port", "0", "--log"], stdout=subprocess.PIPE, stderr=peer_log)
    try:
        line = peer.stdout.readline().decode()
        port = re.match(r"listening on (\d+)", line)
        if port is None:
            print("the peer did not start: " + line)
            return 1
        com = lambda name: os.path.join(args.com_dir, name)
        session = dosbox_session.Session(
            "pktdrv", files={"PKTDRV.COM": com("PKTDRV.COM"), "PKTPROBE.COM": com("PKTPROBE.COM")},
            serial={"serial1": f"nullmodem server:127.0.0.1 port:{port.group(1)} transparent:1"})
        before = session.run("PKTPROBE")
        bad = session.run("PKTDRV", "5F")
        load = session.run("PKTDRV")
        again = session.run("PKTDRV", "60")
        probe = session.run("PKTPROBE", "60")
        failures = dosbox_session.run_sessions([session], workdir=os.path.join(work, "sessions"))
        try:
            peer.wait(timeout=10)  # it ends with the connection, when DOSBox exits
        except subprocess.TimeoutExpired:
            pass
    finally:
        if peer.poll() is None:
            peer.terminate()
            peer.wait()
    peer_log.seek(0)
    log = peer_log.read()

    c = Checks()
    c.expect(not failures, f"the DOSBox session ran to its end {failures}")
    c.expect(peer.returncode == 0, f"the peer ended by itself with status 0 when DOSBox closed the line "
                                   f"({peer.returncode})")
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
    if c.failed:
        print("peer log:\n" + log + "\nthe runs are in " + work)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
