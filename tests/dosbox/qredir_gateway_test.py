#!/usr/bin/env python3
"""QUELDRA.COM under headless DOSBox on the real network path: QREDIR.COM carries the time request over the
emulated COM1 (a null-modem to a TCP port on loopback) to queldra-gateway, which asks a real chronyd on
loopback whose clock runs three days ahead.

Sessions run in parallel, each with a gateway of its own (a gateway serves one line at a time):
- time and fast: "Time Set", the DOS date moved to the server's, the time given to AH=2Dh the server's (QTESTRED.COM
  logs the call: DOSBox 0.74 takes the time without moving its clock), QREDIR loaded twice, and /U refused
  while QTESTRED is hooked after it; then a second DOSBox on the same gateway (the emulator restarted);
  fast with a gateway that does not wait for the server's whole second.
- names: the own computer name (2106) and an unknown one (53), QRPROBE.COM's requests that the redirector
  must refuse with the stand-in redirector's numbers, /U, the options QREDIR refuses.
- stopped: the gateway ended with SIGTERM before DOSBox starts: error 121 well within the budget.
- garbled: a scripted gateway that sends noise, a damaged frame, a reply to another request and a stray
  start byte before the reply; then an error number; then nothing.

    qredir_gateway_test.py --com-dir DIR --qredir QREDIR.COM --numbers frame_numbers.txt --probe QRPROBE.COM
                           --gateway PATH --chrony PATH [--keep DIR]
"""

import argparse
import datetime
import os
import re
import signal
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
    CRLF, REMOTE, SERVER_AHEAD, SET, Check, Chrony, Lines, base_files, check_clock_set, error, finish, logged,
    logged_run, serial, time_set)

# QREDIR's default wait: the gateway's default budget of 3000 ms, its second of alignment, the frames at
# 9600 bps and a margin of 250 ms.
DEFAULT_WAIT_S = 4.3
# The build's limit on QREDIR's resident size with the gateway link, PSP and stack included.
with open(os.path.join(HERE, "..", "..", "programs", "qredir", "size_limits.ld"), encoding="utf-8") as limits:
    GATEWAY_RESIDENT_LIMIT = int(re.search(r"^GATEWAY_LIMIT = (\d+);", limits.read(), re.M).group(1))
# QREDIR's errorlevels (README).
LOADED, USAGE, ALREADY, NOT_LOADED, HOOKED = 0, 1, 2, 3, 4


class Gateway:
    def __init__(self, path, chrony_port, align=True):
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUELDRA_")}
        env["QUELDRA_HOSTS"] = f"timesrv=127.0.0.1:{chrony_port}"
        env["QUELDRA_ALIGN"] = "on" if align else "off"
        self.process = subprocess.Popen([path, "0"], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.log = Lines(self.process.stderr)
        m = self.log.wait_for(r"listening on 127\.0\.0\.1:(\d+)")
        self.port = int(m.group(1)) if m else None

    def stop(self, sig=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            return self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()

    def requests(self):
        """The gateway's log lines for requests: (name, outcome)."""
        return re.findall(r"#\d+ (\S+) at \d+ bps: (.*) \(\d+ ms\)", self.log.text())

    def answered_at(self):
        """The host's local time at which the gateway logged its first answer (its log's own stamp)."""
        m = re.search(r"(\d+):(\d+):(\d+)\.(\d+) #\d+ \S+ at \d+ bps: ", self.log.text())
        if m is None:
            return None
        now = datetime.datetime.now()
        h, mi, s, ms = (int(x) for x in m.groups())
        stamp = now.replace(hour=h, minute=mi, second=s, microsecond=ms * 1000)
        return stamp - datetime.timedelta(days=1) if stamp > now else stamp


# --- A scripted gateway that speaks the frame format itself --------------------------------------------------

def frame_numbers(path):
    """The frame format's numbers, as frame_numbers writes them from the C++ header."""
    numbers = {}
    with open(path) as f:
        for line in f:
            m = re.match(r"(k\w+)\s+equ\s+(\d+)", line)
            if m:
                numbers[m.group(1)] = int(m.group(2))
    return numbers


class Frames:
    def __init__(self, numbers):
        self.n = numbers

    def crc(self, data):
        crc = self.n["kCrcInitial"]
        for byte in data:
            crc ^= byte << 8
            for _ in range(8):
                crc = ((crc << 1) ^ self.n["kCrcPolynomial"] if crc & 0x8000 else crc << 1) & 0xFFFF
        return crc

    def encode(self, kind, sequence, payload):
        body = bytes([kind, sequence, len(payload)]) + payload
        return bytes([self.n["kFrameStart"]]) + body + struct.pack("<H", self.crc(body))

    def reply(self, sequence, number, time_of_day=b""):
        return self.encode(self.n["kKindReply"], sequence, struct.pack("<H", number) + time_of_day)


def time_of_day(year, month, day, hours, minutes, seconds):
    elapsed = int(datetime.datetime(year, month, day, hours, minutes, seconds,
                                    tzinfo=datetime.timezone.utc).timestamp())
    weekday = (datetime.date(year, month, day).weekday() + 1) % 7
    return struct.pack("<IIBBBBhHBBHB", elapsed, 0, hours, minutes, seconds, 0, 0, 310, day, month, year, weekday)


GARBLED_TIME = (2031, 5, 17, 13, 14, 15)


class ScriptedGateway:
    """Answers the first request with everything a line may carry before the reply, the second with error 59,
    and the third not at all."""

    def __init__(self, frames):
        self.frames = frames
        self.requests = []  # (sequence, divisor, name, CRC good)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        try:
            line, _ = self.listener.accept()
        except OSError:
            return
        data = b""
        start = self.frames.n["kFrameStart"]
        while True:
            chunk = line.recv(512)
            if not chunk:
                return
            data += chunk
            while start in data:
                data = data[data.index(start):]
                if len(data) < 4 or len(data) < 4 + data[3] + 2:
                    break
                size = 4 + data[3] + 2
                frame, data = data[:size], data[size:]
                sequence, payload = frame[2], frame[4:size - 2]
                good = struct.unpack("<H", frame[-2:])[0] == self.frames.crc(frame[1:-2])
                self.requests.append((sequence, struct.unpack("<H", payload[:2])[0], payload[2:], good))
                line.sendall(self._answer(len(self.requests), sequence))

    def _answer(self, count, sequence):
        f = self.frames
        if count == 1:
            good = f.reply(sequence, 0, time_of_day(*GARBLED_TIME))
            damaged = bytearray(good)
            damaged[-1] ^= 0x01
            other = f.reply((sequence + 1) & 0xFF, 0, time_of_day(2030, 1, 1, 1, 1, 1))
            return b"\x00\xffnoise" + bytes(damaged) + other + bytes([f.n["kFrameStart"]]) + good
        if count == 2:
            return f.reply(sequence, 59)
        return b""

    def close(self):
        self.listener.close()


# --- The sessions --------------------------------------------------------------------------------------------

def gateway_time(gateway, what, check):
    """The time the gateway handed back for its first request, and that it is the server's."""
    requests = gateway.requests()
    if not check(requests and requests[0][0] == "TIMESRV", f"{what}: gateway requests {requests}"):
        return None
    m = re.match(r"(\d+)-(\d+)-(\d+) (\d+):(\d+):(\d+)\.00$", requests[0][1])
    if not check(m is not None, f"{what}: gateway answered {requests[0][1]!r}"):
        return None
    when = tuple(int(x) for x in m.groups())
    # Against the moment it answered, not the end of the run, which a slow machine puts seconds later.
    ahead = datetime.datetime(*when) - (gateway.answered_at() or datetime.datetime.now())
    check(abs(ahead - SERVER_AHEAD) < datetime.timedelta(seconds=10),
          f"{what}: the server's time {when} is not three days ahead of the host's ({ahead})")
    return when


class SlowGateway(ScriptedGateway):
    """Holds each request as a gateway that takes its whole budget and then waits almost a second for the
    server's whole second, then answers it with a good time."""

    def __init__(self, frames, hold_s):
        self.hold_s = hold_s
        super().__init__(frames)

    def _answer(self, count, sequence):
        time.sleep(self.hold_s)
        return self.frames.reply(sequence, 0, time_of_day(*GARBLED_TIME))


# The slow line: 300 bps, a budget of 500 ms that the gateway takes whole and 900 ms of alignment after it.
SLOW_BAUD, SLOW_BUDGET_MS, SLOW_ALIGN_S = 300, 500, 0.9


def start_hosts(options, started):
    """chronyd, a gateway for each session on it, the scripted ones; the gateway of "stopped" is stopped."""
    chrony = Chrony(options.chrony)
    started.append(chrony)
    # The fast session's gateway answers at once: its run shows the line's own delay.
    gateways = {name: Gateway(options.gateway, chrony.port, align=name != "fast")
                for name in ("time", "fast", "names", "stopped")}
    started += gateways.values()
    if not all(g.port for g in gateways.values()):
        raise RuntimeError("a gateway did not start: " + " / ".join(g.log.text() for g in gateways.values()))
    frames = Frames(frame_numbers(options.numbers))
    return gateways, ScriptedGateway(frames), SlowGateway(frames, SLOW_BUDGET_MS / 1000 + SLOW_ALIGN_S)


def plan_sessions(files, gateways, scripted, slow):
    """Every session's DOS commands; the steps each check needs, by name."""
    steps = {}
    s_time = dosbox.Session("time", files=files, serial=serial(gateways["time"].port), timeout=60)
    steps["load"] = s_time.run("QREDIR")
    steps["twice"] = s_time.run("QREDIR")
    s_time.command("QTESTRED")
    steps["tod"] = logged_run(s_time, "timesrv", "T")
    steps["hooked"] = s_time.run("QREDIR", "/U")

    s_names = dosbox.Session("names", files=files, serial=serial(gateways["names"].port), timeout=60)
    s_names.run("QREDIR", "/N:DosPC")
    steps["own"] = s_names.run("QUELDRA", "dospc")
    steps["unknown"] = s_names.run("QUELDRA", "nosuch")
    steps["probe"] = s_names.run("QRPROBE")
    steps["unload"] = s_names.run("QREDIR", "/U")
    steps["gone"] = s_names.run("QUELDRA", "timesrv")
    steps["not_loaded"] = s_names.run("QREDIR", "/U")
    steps["refused"] = [(tail, s_names.run("QREDIR", tail)) for tail in
                        ("/N:ABCDEFGHIJKLMNOP", "/N:A\\B", "/N:", "/C:3", "/B:7", "/B:1", "/T:0", "/T:600001", "/X",
                         "NAME", "/I:10.0.2.15", "/S:1")]

    s_fast = dosbox.Session("fast", files=files, serial=serial(gateways["fast"].port), timeout=60)
    s_fast.run("QREDIR")
    s_fast.command("QTESTRED")
    steps["unaligned"] = logged_run(s_fast, "timesrv", "N")

    s_stopped = dosbox.Session("stopped", files=files, serial=serial(gateways["stopped"].port), timeout=60)
    steps["longest"] = s_stopped.run("QREDIR", "/N:ABCDEFGHIJKLMNO")
    s_stopped.command("QTESTRED")
    steps["silent"] = logged_run(s_stopped, "timesrv", "S")

    s_garbled = dosbox.Session("garbled", files=files, serial=serial(scripted.port), timeout=60)
    s_garbled.run("QREDIR", "/T:500")
    s_garbled.command("QTESTRED")
    steps["through"] = logged_run(s_garbled, "timesrv", "G")
    steps["refusal"] = s_garbled.run("QUELDRA", "deadsrv")
    steps["nothing"] = logged_run(s_garbled, "quietsrv", "Q")

    s_slow = dosbox.Session("slow", files=files, serial=serial(slow.port), timeout=60)
    s_slow.run("QREDIR", f"/B:{SLOW_BAUD} /T:{SLOW_BUDGET_MS}")
    s_slow.command("QTESTRED")
    steps["slow"] = logged_run(s_slow, "timesrv", "W")
    return [s_time, s_fast, s_names, s_stopped, s_garbled, s_slow], steps


def run_again(files, gateway, directory, check):
    """The emulator started again on the same gateway."""
    s_again = dosbox.Session("again", files=files, serial=serial(gateway.port), timeout=60)
    s_again.run("QREDIR")
    again = s_again.run("QUELDRA", "timesrv")
    for session, e in dosbox.run_sessions([s_again], os.path.join(directory, "again")):
        check(False, f"session {session.name}: {e}")
    return again


def check_time(check, steps, s_time, gateway):
    load = steps["load"]
    check(re.fullmatch(rb"QREDIR loaded on COM1, computer name WKSTA, (\d+) bytes resident\r\n",
                       load.output or b"") is not None and load.errorlevel == LOADED, f"load: {load}")
    resident = int(re.search(rb"(\d+) bytes", load.output or b"0 bytes").group(1))
    check(0 < resident <= GATEWAY_RESIDENT_LIMIT, f"{resident} bytes resident, more than {GATEWAY_RESIDENT_LIMIT}")
    check.step(steps["twice"], b"QREDIR is already loaded" + CRLF, ALREADY, "loaded twice")
    check.step(steps["tod"], time_set(b"TIMESRV"), SET, "time")
    when = gateway_time(gateway, "time", check)
    elapsed = check_clock_set(check, s_time, "T", when, "time") if when else None
    check.step(steps["hooked"], b"QREDIR cannot be unloaded: another program has hooked INT 21h after it" + CRLF,
               HOOKED, "/U under QTESTRED")
    check.step(steps["again"], time_set(b"TIMESRV"), SET, "after the emulator restarted")
    requests = gateway.requests()
    check(len(requests) == 2 and requests[1][0] == "TIMESRV" and gateway.log.text().count("connected") == 2,
          f"the gateway across the restart:\n{gateway.log.text()}")
    return resident, elapsed


def check_names(check, steps, gateway):
    check.step(steps["own"], error(2106, b"DOSPC"), REMOTE, "own name")
    check.step(steps["unknown"], error(53, b"NOSUCH"), REMOTE, "unknown name")
    check(gateway.requests() == [("NOSUCH", "error 53")],
          f"the gateway was asked more than the unknown name: {gateway.requests()}")
    # 30: AX=5F51h, once a private installation check, now goes on to DOS like any call QREDIR does not serve.
    expected_probe = (b"1 1 124\r\n2 1 2123\r\n3 1 487\r\n4 0 0 364 DosPC\r\n5 1 487\r\n10 1 2142\r\n11 1 87\r\n"
                      b"12 1 87\r\n13 1 87\r\n14 1 487\r\n15 1 487\r\n16 1 2351\r\n17 1 2351\r\n18 1 2351\r\n"
                      b"19 1 2123\r\n20 1 487\r\n21 1 487\r\n22 1 487\r\n30 1 1\r\n")
    probe = steps["probe"]
    check(probe.output == expected_probe and probe.errorlevel == 0,
          f"the redirector's refusals:\n{(probe.output or b'').decode()}")
    check.step(steps["unload"], b"QREDIR unloaded" + CRLF, LOADED, "/U")
    check.step(steps["gone"], error(2138, b"TIMESRV"), REMOTE, "after /U")
    check.step(steps["not_loaded"], b"QREDIR is not loaded" + CRLF, NOT_LOADED, "/U again")
    for tail, step in steps["refused"]:
        # The argument named, with its reason, and where the options are listed.
        check(step.errorlevel == USAGE and (step.output or b"").startswith(b"QREDIR: %s " % tail.encode()) and
              (step.output or b"").endswith(b"\r\nQREDIR /? lists the options\r\n"),
              f"QREDIR {tail}: errorlevel {step.errorlevel}, output {step.output!r}")


def check_stopped(check, steps, s_stopped, resident):
    check.step(steps["longest"],
               b"QREDIR loaded on COM1, computer name ABCDEFGHIJKLMNO, %d bytes resident\r\n" % resident,
               LOADED, "a 15-character name")
    check.step(steps["silent"], error(121, b"TIMESRV"), REMOTE, "gateway stopped")
    _, _, _, waited = logged(s_stopped, "S")
    check(waited is not None and waited < DEFAULT_WAIT_S + 1,
          f"gateway stopped: QUELDRA took {waited} s, more than QREDIR's wait of {DEFAULT_WAIT_S} s")
    return waited


def check_garbled(check, steps, s_garbled, scripted):
    check.step(steps["through"], time_set(b"TIMESRV"), SET, "garbled line")
    check_clock_set(check, s_garbled, "G", GARBLED_TIME, "garbled line")
    check.step(steps["refusal"], error(59, b"DEADSRV"), REMOTE, "error number from the gateway")
    check.step(steps["nothing"], error(121, b"QUIETSRV"), REMOTE, "no answer")
    _, _, _, quiet = logged(s_garbled, "Q")
    check(quiet is not None and quiet < 0.5 + 1.5 + 1, f"no answer with /T:500: QUELDRA took {quiet} s")
    check(scripted.requests == [(1, 12, b"TIMESRV", True), (2, 12, b"DEADSRV", True), (3, 12, b"QUIETSRV", True)],
          f"the requests on the line: {scripted.requests}")


def check_slow(check, steps, s_slow, slow):
    """At 300 bps the frames take 1.5 s on the line: QREDIR's wait covers them besides the budget and the
    alignment's second."""
    check.step(steps["slow"], time_set(b"TIMESRV"), SET, f"{SLOW_BAUD} bps, the gateway taking its whole budget")
    check_clock_set(check, s_slow, "W", GARBLED_TIME, f"{SLOW_BAUD} bps")
    divisor = 115200 // SLOW_BAUD
    check(slow.requests == [(1, divisor, b"TIMESRV", True)], f"the requests at {SLOW_BAUD} bps: {slow.requests}")
    _, _, _, took = logged(s_slow, "W")
    return took


def main():
    parser = argparse.ArgumentParser()
    for name in ("--com-dir", "--qredir", "--numbers", "--probe", "--gateway", "--chrony"):
        parser.add_argument(name, required=True)
    parser.add_argument("--keep", help="run in this directory and leave it behind")
    options = parser.parse_args()
    directory = options.keep or tempfile.mkdtemp(prefix="qredir-")
    os.makedirs(directory, exist_ok=True)
    files = base_files(options, directory)
    check = Check()
    started = []
    try:
        gateways, scripted, slow = start_hosts(options, started)
        check(gateways["stopped"].stop() == 0, "the gateway's status after SIGTERM is not 0")
        check(gateways["stopped"].log.wait_for("stopped", 2) is not None, "the gateway did not log its end")
        sessions, steps = plan_sessions(files, gateways, scripted, slow)
        start = time.monotonic()
        for session, e in dosbox.run_sessions(sessions, os.path.join(directory, "sessions")):
            check(False, f"session {session.name}: {e}\n{session.log}")
        seconds = time.monotonic() - start
        steps["again"] = run_again(files, gateways["time"], directory, check)
    finally:
        for p in reversed(started):
            p.stop()
    s_time, s_fast, _, s_stopped, s_garbled, s_slow = sessions

    resident, elapsed = check_time(check, steps, s_time, gateways["time"])
    check.step(steps["unaligned"], time_set(b"TIMESRV"), SET, "unaligned")
    _, _, _, unaligned_s = logged(s_fast, "N")
    check_names(check, steps, gateways["names"])
    waited = check_stopped(check, steps, s_stopped, resident)
    check_garbled(check, steps, s_garbled, scripted)
    slow_s = check_slow(check, steps, s_slow, slow)
    scripted.close()
    slow.close()

    print(f"{len(sessions)} DOSBox sessions in parallel: {seconds:.2f} s (longest "
          f"{max(s.seconds or 0 for s in sessions):.2f} s); QREDIR resident: {resident} bytes")
    if elapsed is not None:
        print(f"QUELDRA start to Time Set on the DOS clock: {elapsed:.2f} s (aligned to the server's second)")
    if unaligned_s is not None:
        print(f"QUELDRA start to Time Set on the DOS clock, the gateway not aligning: {unaligned_s:.2f} s")
    if waited is not None:
        print(f"QUELDRA with the gateway stopped: Error 121 after {waited:.2f} s on the DOS clock")
    if slow_s is not None:
        print(f"QUELDRA at {SLOW_BAUD} bps with a gateway taking its budget and 0.9 s: Time Set after {slow_s:.2f} s")
    return finish(check, directory, options.keep)


if __name__ == "__main__":
    sys.exit(main())
