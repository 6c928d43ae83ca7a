#!/usr/bin/env python3
"""QREDIR.COM under headless DOSBox on a hostile machine and LAN.

- missing: COM2 switched off (DOSBox's serial2=disabled, where an absent UART reads FFh with "data ready"
  for ever): QREDIR refuses it at load, over SLIP (/S:2) and for the gateway link (/C:2), and nothing stays
  resident (QREDIR /U then finds no copy); on COM1, DOSBox's dummy UART, it loads and unloads. Static
  addresses that cannot work (/I: /M: /G:) are refused, naming the option.
- flood: a line that never stops sending, on the gateway link (every byte value, endlessly) and over SLIP
  (a frame without end): QUELDRA's request ends with 121 within its budget.
- The other sessions put QREDIR /P on the test packet driver (PKTDRV.COM), whose COM1 is a null-modem to a
  scripted LAN of this test's own (no network stack, so no namespace is needed): every frame QREDIR sees is
  crafted here.
  - filter: a static address; the server's answer comes first in a frame to another station (with another
    time), then in one to us: the clock gets the second.
  - storm: the router answers ARP once, first from hardware address 00:00:00:00:00:00 and then from its own;
    the first time request is lost, and five neighbours send ARP to our address at 40 frames a second: the
    retry still goes to the router, nothing goes to the all-zero address, and the time is set. Then a
    second server on the subnet, with the table full of neighbours: its ARP answer takes a place, and the
    time is set again.
  - nak: a DHCP server that offers and then refuses (NAK) every REQUEST: QREDIR stops after three NAKs,
    having sent six messages, and says so.
  - unusable: DHCP offers whose router is off the subnet: refused, and the message names the router.
  - leases: a lease of FFFFFFFFh s reads "infinite", one without a lease time "none given", one of 2^31 s or
    more in full.

    qredir_hostile_test.py --com-dir DIR [--keep DIR]
"""

import argparse
import datetime
import os
import socket
import struct
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testing", "dosbox"))
import dosbox_session as dosbox  # noqa: E402
from qredir_checks import (  # noqa: E402
    CRLF, REMOTE, SET, Check, base_files, check_clock_set, error, finish, logged, logged_run, serial, time_set)

# QREDIR's errorlevels (README).
LOADED, NOT_LOADED, NO_DHCP, NO_UART, BAD_CONFIG = 0, 3, 10, 11, 12

OUR_MAC = bytes.fromhex("020051504B44")  # PKTDRV's
ROUTER_MAC = bytes.fromhex("525500000202")
OTHER_MAC = bytes.fromhex("525500000209")
BROADCAST_MAC = b"\xff" * 6
ZERO_MAC = bytes(6)
OWN, ROUTER = "10.0.2.15", "10.0.2.2"
NEXT = "10.0.2.3"  # a second server on the subnet, asked for once the neighbours fill the ARP table
STATIC = f"/P /I:{OWN} /M:255.255.255.0 /G:{ROUTER} /H:TIMESRV={ROUTER} /H:NEXTSRV={NEXT}"
NTP_EPOCH = 2208988800
# The server's time in its answers (at .5 s: the clock is set at the next whole second), and what DOS gets.
GOOD_TIME = datetime.datetime(2031, 5, 17, 13, 14, 15, 500000, tzinfo=datetime.timezone.utc)
GOOD_SET = (2031, 5, 17, 13, 14, 16)
FOREIGN_TIME = datetime.datetime(2029, 2, 3, 4, 5, 6, 500000, tzinfo=datetime.timezone.utc)


def no_uart(port):
    return b"QREDIR finds no UART at COM%d" % port + CRLF


def unusable(field, option):
    return b"QREDIR: the %s (/%s:) cannot work with the others" % (field.encode(), option.encode()) + CRLF


# --- Frames --------------------------------------------------------------------------------------------------

SLIP_END, SLIP_ESC, SLIP_ESC_END, SLIP_ESC_ESC = 0xC0, 0xDB, 0xDC, 0xDD


def slip(frame):
    out = bytearray([SLIP_END])
    for b in frame:
        out += bytes([SLIP_ESC, SLIP_ESC_END if b == SLIP_END else SLIP_ESC_ESC]) if b in (SLIP_END, SLIP_ESC) \
            else bytes([b])
    return bytes(out + bytes([SLIP_END]))


def address(text):
    return socket.inet_aton(text)


def checksum(data):
    data += b"\0" * (len(data) % 2)
    total = sum(struct.unpack(f">{len(data) // 2}H", data))
    while total > 0xFFFF:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def udp_frame(destination_mac, source, destination, source_port, destination_port, payload):
    """An Ethernet frame of one UDP datagram, sent without a UDP checksum (0: none, as RFC 768 allows)."""
    udp = struct.pack(">HHHH", source_port, destination_port, 8 + len(payload), 0) + payload
    header = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 1, 0x4000, 64, 17, 0, address(source),
                         address(destination))
    header = header[:10] + struct.pack(">H", checksum(header)) + header[12:]
    return destination_mac + ROUTER_MAC + b"\x08\x00" + header + udp


def arp_frame(destination_mac, operation, sender_mac, sender_ip, target_mac, target_ip):
    packet = struct.pack(">HHBBH6s4s6s4s", 1, 0x0800, 6, 4, operation, sender_mac, address(sender_ip), target_mac,
                         address(target_ip))
    return (destination_mac + sender_mac + b"\x08\x06" + packet).ljust(60, b"\0")


def ntp(when):
    seconds = when.timestamp() + NTP_EPOCH
    return int(seconds) << 32 | int((seconds - int(seconds)) * 2**32)


def sntp_answer(origin, when):
    stamp = struct.pack(">Q", ntp(when))
    return (struct.pack(">BBbbII4s", 4 << 3 | 4, 2, 6, -20, 0, 0x0100, b"GOOD") +
            struct.pack(">Q", ntp(when - datetime.timedelta(seconds=30))) + origin + stamp + stamp)


def dhcp_message(request, kind, mask="255.255.255.0", router=ROUTER, lease=86400):
    """A server's answer to `request` (a client's message): OFFER (2), ACK (5) or NAK (6)."""
    xid, chaddr = request[4:8], request[28:34]
    yiaddr = address("0.0.0.0" if kind == 6 else OWN)
    m = bytearray(240)
    m[0:4] = bytes([2, 1, 6, 0])
    m[4:8] = xid
    m[16:20] = yiaddr
    m[28:34] = chaddr
    m[236:240] = struct.pack(">I", 0x63825363)
    options = bytes([53, 1, kind, 54, 4]) + address(ROUTER)
    if kind != 6:
        options += bytes([1, 4]) + address(mask) + bytes([3, 4]) + address(router)
        if lease is not None:
            options += bytes([51, 4]) + struct.pack(">I", lease)
    return bytes(m) + options + bytes([255])


# --- The scripted LAN ----------------------------------------------------------------------------------------

class Lan:
    """The far end of PKTDRV's line: SLIP-framed Ethernet frames over a TCP connection DOSBox makes. Each
    frame QREDIR sends goes to on_frame; what the script sends goes back the same way."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.sent_by_qredir = []  # every frame, in order
        self.line = None
        self.lock = threading.Lock()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        try:
            self.line, _ = self.listener.accept()
        except OSError:
            return
        frame, escaped = bytearray(), False
        while True:
            try:
                chunk = self.line.recv(4096)
            except OSError:
                return
            if not chunk:
                return
            for b in chunk:
                if b == SLIP_END:
                    if frame:
                        self.sent_by_qredir.append(bytes(frame))
                        self.on_frame(bytes(frame))
                    frame = bytearray()
                elif escaped:
                    frame.append(SLIP_END if b == SLIP_ESC_END else SLIP_ESC)
                    escaped = False
                elif b == SLIP_ESC:
                    escaped = True
                else:
                    frame.append(b)

    def send(self, frame):
        with self.lock:
            try:
                self.line.sendall(slip(frame))
            except OSError:
                pass

    def later(self, seconds, frame):
        threading.Timer(seconds, self.send, args=(frame,)).start()

    def close(self):
        self.listener.close()
        if self.line is not None:
            self.line.close()

    # What QREDIR sent, picked apart.
    @staticmethod
    def arp_request_for(frame):
        """The address an ARP request asks for, or None."""
        if frame[12:14] != b"\x08\x06" or struct.unpack(">H", frame[20:22])[0] != 1:
            return None
        return socket.inet_ntoa(frame[38:42])

    @staticmethod
    def udp(frame):
        """(destination port, payload) of a UDP datagram, or None."""
        if frame[12:14] != b"\x08\x00" or frame[23] != 17:
            return None
        ihl = (frame[14] & 0x0F) * 4
        udp = frame[14 + ihl:]
        return struct.unpack(">H", udp[2:4])[0], udp[8:]

    def time_requests(self):
        return [f for f in self.sent_by_qredir if (self.udp(f) or (0,))[0] == 123]

    def dhcp_messages(self):
        return [f for f in self.sent_by_qredir if (self.udp(f) or (0,))[0] == 67]

    def on_frame(self, frame):
        pass


class FilterLan(Lan):
    """The router's ARP answered; each time request answered in a frame to another station, then to us."""

    def on_frame(self, frame):
        if self.arp_request_for(frame) == ROUTER:
            self.send(arp_frame(OUR_MAC, 2, ROUTER_MAC, ROUTER, OUR_MAC, OWN))
        udp = self.udp(frame)
        if udp and udp[0] == 123:
            origin = udp[1][40:48]
            self.send(udp_frame(OTHER_MAC, ROUTER, OWN, 123, self.port_of(frame), sntp_answer(origin, FOREIGN_TIME)))
            self.later(0.2, udp_frame(OUR_MAC, ROUTER, OWN, 123, self.port_of(frame), sntp_answer(origin, GOOD_TIME)))

    @staticmethod
    def port_of(frame):
        ihl = (frame[14] & 0x0F) * 4
        return struct.unpack(">H", frame[14 + ihl:16 + ihl])[0]


class StormLan(FilterLan):
    """The router answers ARP once (first as 00:00:00:00:00:00); the first time request is lost and starts
    five neighbours' ARP to us, 40 frames a second for three seconds; the next one is answered."""

    NEIGHBOURS = [(bytes.fromhex(f"0200000001{n:02x}"), f"10.0.2.{100 + n}") for n in range(5)]

    def __init__(self):
        super().__init__()
        self.arp_answered = False

    def on_frame(self, frame):
        if self.arp_request_for(frame) == NEXT:
            self.send(arp_frame(OUR_MAC, 2, OTHER_MAC, NEXT, OUR_MAC, OWN))
            return
        udp = self.udp(frame)
        if udp and udp[0] == 123 and frame[30:34] == address(NEXT):
            self.send(udp_frame(OUR_MAC, NEXT, OWN, 123, self.port_of(frame), sntp_answer(udp[1][40:48], GOOD_TIME)))
            return
        if self.arp_request_for(frame) == ROUTER and not self.arp_answered:
            self.arp_answered = True
            self.send(arp_frame(OUR_MAC, 2, ZERO_MAC, ROUTER, OUR_MAC, OWN))
            self.later(0.1, arp_frame(OUR_MAC, 2, ROUTER_MAC, ROUTER, OUR_MAC, OWN))
            return
        if not udp or udp[0] != 123:
            return
        if len(self.time_requests()) == 1:
            threading.Thread(target=self._storm, daemon=True).start()
            return
        self.send(udp_frame(OUR_MAC, ROUTER, OWN, 123, self.port_of(frame), sntp_answer(udp[1][40:48], GOOD_TIME)))

    def _storm(self):
        for i in range(120):
            mac, ip = self.NEIGHBOURS[i % 5]
            operation = 1 if i % 2 == 0 else 2
            self.send(arp_frame(BROADCAST_MAC if operation == 1 else OUR_MAC, operation, mac, ip, ZERO_MAC, OWN))
            time.sleep(1 / 40)


class DhcpLan(Lan):
    """A DHCP server: each DISCOVER gets an OFFER, each REQUEST what `answer(request, exchange)` says, the
    exchange counted by DISCOVER."""

    def __init__(self, offer=None, ack=None):
        super().__init__()
        self.discovers = 0
        self.offer = offer or (lambda request, n: dhcp_message(request, 2))
        self.ack = ack or (lambda request, n: dhcp_message(request, 5))

    def on_frame(self, frame):
        udp = self.udp(frame)
        if not udp or udp[0] != 67:
            return
        message = udp[1]
        kind = message[242] if message[240:242] == bytes([53, 1]) else None
        if kind == 1:
            self.discovers += 1
            answer = self.offer(message, self.discovers)
        elif kind == 3:
            answer = self.ack(message, self.discovers)
        else:
            return
        if answer is not None:
            self.send(udp_frame(BROADCAST_MAC, ROUTER, "255.255.255.255", 67, 68, answer))


class Flood:
    """A line that never stops sending, as soon as DOSBox connects: `pattern` again and again at about
    100 kB/s, nine times what 115200 bps carries (so the UART always has a byte waiting). Not faster: a
    peer that writes without pause stalls DOSBox 0.74's null-modem itself, before any DOS program runs."""

    RATE = 100000  # bytes a second

    def __init__(self, pattern):
        self.pattern = pattern * (4096 // len(pattern))
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.line = None
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        try:
            self.line, _ = self.listener.accept()
            while True:
                self.line.sendall(self.pattern)
                time.sleep(len(self.pattern) / self.RATE)
        except OSError:
            return

    def close(self):
        self.listener.close()
        if self.line is not None:
            self.line.close()


# --- The sessions --------------------------------------------------------------------------------------------

def plan(files, lans):
    """Every session's DOS commands; the steps each check needs, by name."""
    steps = {}
    sessions = []
    missing = dosbox.Session("missing", files=files, serial={"serial1": "dummy", "serial2": "disabled"}, timeout=60)
    sessions.append(missing)
    # (tail, errorlevel, output or None for "a load message", what)
    rows = [
        ("/S:2 /I:10.0.2.15", NO_UART, no_uart(2), "IP over SLIP on the missing COM2"),
        ("/C:2", NO_UART, no_uart(2), "the gateway link on the missing COM2"),
        ("/U", NOT_LOADED, b"QREDIR is not loaded" + CRLF, "nothing resident after the refusals"),
        ("/S:1 /I:10.0.2.15", LOADED, None, "IP over SLIP on COM1, a UART"),
        ("/U", LOADED, b"QREDIR unloaded" + CRLF, "unloaded"),
        ("/C:1", LOADED, None, "the gateway link on COM1"),
        ("/U", LOADED, b"QREDIR unloaded" + CRLF, "unloaded again"),
        # Checked before any packet driver is looked for (there is none here).
        ("/P /I:10.0.2.15 /M:255.255.255.0 /G:10.0.3.1", BAD_CONFIG, unusable("router", "G"),
         "a router off the subnet"),
        ("/P /I:10.0.2.255 /M:255.255.255.0", BAD_CONFIG, unusable("address", "I"), "the subnet's broadcast address"),
        ("/P /I:10.0.0.5 /M:255.255.255.255 /G:10.0.0.1", BAD_CONFIG, unusable("router", "G"), "/32 with a router"),
    ]
    steps["missing"] = [(missing.run("QREDIR", tail), errorlevel, output, what)
                        for tail, errorlevel, output, what in rows]

    def lan_session(name):
        s = dosbox.Session(name, files=files, serial=serial(lans[name].port), timeout=60)
        sessions.append(s)
        s.command("PKTDRV")
        return s

    for name in ("filter", "storm"):
        s = lan_session(name)
        steps[name + "_load"] = s.run("QREDIR", STATIC)
        s.command("QTESTRED")
        steps[name] = logged_run(s, "timesrv", name[0].upper())
    steps["next"] = logged_run(s, "nextsrv", "N")
    for name, tail in (("flood_gateway", "/C:1 /T:500"), ("flood_slip", f"/S:1 /I:{OWN} /B:115200 /T:500")):
        s = dosbox.Session(name, files=files, serial=serial(lans[name].port), timeout=60)
        sessions.append(s)
        steps[name + "_load"] = s.run("QREDIR", tail)
        s.command("QTESTRED")
        steps[name] = logged_run(s, f"{ROUTER}", name[-1].upper())
    for name in ("nak", "unusable"):
        steps[name] = lan_session(name).run("QREDIR", "/P")
    s = lan_session("leases")
    steps["infinite"] = s.run("QREDIR", "/P")
    s.run("QREDIR", "/U")
    steps["none_given"] = s.run("QREDIR", "/P")
    s.run("QREDIR", "/U")
    steps["long"] = s.run("QREDIR", "/P")
    return sessions, steps


def check_missing(check, steps):
    for step, errorlevel, output, what in steps["missing"]:
        if output is None:
            loaded = step.output is not None and step.output.startswith(b"QREDIR loaded")
            check(step.errorlevel == errorlevel and loaded,
                  f"{what}: errorlevel {step.errorlevel}, output {step.output!r}")
        else:
            check.step(step, output, errorlevel, what)


def check_lan(check, steps, sessions, lans):
    by_name = {s.name: s for s in sessions}
    for name in ("filter", "storm"):
        check(steps[name + "_load"].errorlevel == LOADED, f"{name}: QREDIR /P {steps[name + '_load']}")
        check.step(steps[name], time_set(b"TIMESRV"), SET, name)
        check_clock_set(check, by_name[name], name[0].upper(), GOOD_SET, f"{name}: the time given to DOS")
    check.step(steps["next"], time_set(b"NEXTSRV"), SET, "storm: the second server, the table full")
    check_clock_set(check, by_name["storm"], "N", GOOD_SET, "storm: the second server's time given to DOS")
    storm = lans["storm"]
    to_router = [f for f in storm.time_requests() if f[30:34] == address(ROUTER)]
    routed = [f for f in to_router if f[0:6] == ROUTER_MAC]
    check(len(to_router) >= 2 and len(routed) == len(to_router),
          f"storm: time requests to the router's address {len(routed)} of {len(to_router)}")
    check(not [f for f in storm.sent_by_qredir if f[0:6] == ZERO_MAC], "storm: a frame went to 00:00:00:00:00:00")
    asked = [f for f in storm.sent_by_qredir if Lan.arp_request_for(f) == ROUTER]
    check(len(asked) == 1, f"storm: the router asked for {len(asked)} times, not once")

    for name in ("flood_gateway", "flood_slip"):
        check(steps[name + "_load"].errorlevel == LOADED, f"{name}: QREDIR {steps[name + '_load']}")
        check.step(steps[name], error(121, ROUTER.encode()), REMOTE, f"{name}: a line that never stops")
        elapsed = logged(by_name[name], name[-1].upper())[3]
        # A budget of 500 ms (and on the gateway link its second for the server and the frames' time): well
        # within the session, not a wait cut short by DOSBox's end.
        check(elapsed is not None and elapsed < 10, f"{name}: QUELDRA took {elapsed} s on the DOS clock")

    nak = lans["nak"]
    check.step(steps["nak"], b"QREDIR: DHCP refused the address (NAK) 3 times; give the address (/I:a.b.c.d) "
               b"or try again" + CRLF, NO_DHCP, "every REQUEST refused")
    check(len(nak.dhcp_messages()) == 6, f"nak: {len(nak.dhcp_messages())} DHCP messages sent, not 6")
    check.step(steps["unusable"], b"QREDIR: DHCP offered an unusable router; give the address (/I:a.b.c.d) or "
               b"try again" + CRLF, NO_DHCP, "an offer with the router off the subnet")
    for name, lease in (("infinite", b"(lease infinite)"), ("none_given", b"(lease none given)"),
                        ("long", b"(lease 3000000000 s)")):
        step = steps[name]
        check(step.errorlevel == LOADED and step.output is not None and lease in step.output,
              f"{name}: errorlevel {step.errorlevel}, output {step.output!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--com-dir", required=True)
    parser.add_argument("--keep", help="run in this directory and leave it behind")
    options = parser.parse_args()
    directory = options.keep or tempfile.mkdtemp(prefix="qredir-hostile-")
    os.makedirs(directory, exist_ok=True)
    files = base_files(argparse.Namespace(com_dir=options.com_dir, qredir=os.path.join(options.com_dir, "QREDIR.COM"),
                                          probe=os.path.join(options.com_dir, "QRPROBE.COM")), directory)
    files["PKTDRV.COM"] = os.path.join(options.com_dir, "PKTDRV.COM")
    check = Check()
    lans = {
        # An endless frame: the gateway's every byte value (its start byte among them), SLIP's never END.
        "flood_gateway": Flood(bytes(range(256))),
        "flood_slip": Flood(b"\x45\xdb\xdd"),
        "filter": FilterLan(),
        "storm": StormLan(),
        "nak": DhcpLan(ack=lambda request, n: dhcp_message(request, 6)),
        "unusable": DhcpLan(offer=lambda request, n: dhcp_message(request, 2, router="10.0.3.1")),
        # The first exchange's lease for ever, the second's not said, the third's past 2^31 s.
        "leases": DhcpLan(ack=lambda request, n: dhcp_message(request, 5,
                                                              lease={1: 0xFFFFFFFF, 2: None}.get(n, 3000000000))),
    }
    try:
        sessions, steps = plan(files, lans)
        start = time.monotonic()
        for s, e in dosbox.run_sessions(sessions, os.path.join(directory, "sessions")):
            check(False, f"session {s.name}: {e}\n{s.log}")
        seconds = time.monotonic() - start
    finally:
        for lan in lans.values():
            lan.close()
    check_missing(check, steps)
    check_lan(check, steps, sessions, lans)
    print(f"{len(sessions)} DOSBox sessions in parallel: {seconds:.2f} s")
    return finish(check, directory, options.keep)


if __name__ == "__main__":
    sys.exit(main())
