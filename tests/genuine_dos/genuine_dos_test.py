#!/usr/bin/env python3
"""QUELDRA.COM and QREDIR.COM on a genuine DOS: FreeDOS (kernel 2040, DOS 7.10) booted from a floppy under
QEMU (TCG, an ISA PC), with QEMU's NE2000 card and the card maker's packet driver, none of it ours. The
floppy image and the driver come from the checkout's neighbour ../shared/genuine-dos (or --genuine-dos);
without them, QEMU or mtools the test fails, saying what is missing.

After each "Time Set" the DOS clock is read back (testing/qemu_dos/qrig.S, on COM2, where the host stamps
it): the date must be the server's and the time within one second of it. chronyd runs three days ahead;
the scripted SNTP server's time is fixed, so there the clock must lie between that time and it plus the
time the run took.

Parts, one per ctest test, each in a network namespace with only loopback (root; otherwise 77, skipped),
its sessions in parallel:
- packet: the packet-driver link on the NE2000 driver: DHCP, a name through DHCP's DNS, an unknown name
  (53), the own name (2106), a dotted address, a second load (2), the driver's -u refused while QREDIR
  holds its handles and obeyed after /U, a new load taking them again; a static address with a server off
  the subnet through the router; no driver (8), none on the vector named while one is on another; the
  driver as IEEE 802.3 (-i, class 11) refused (9), its handles given back.
- slip: the SLIP link on COM1 to slirp-fullbolt (through socat), a name through slirp's DNS, 53, 2106.
- gateway: the serial link on COM1 to queldra-gateway.
- umb: loading high: QUMBXMS.SYS offers an upper block, LH QREDIR goes into it, a request through it, and
  /U gives the block back whole.
- queldra_com: QUELDRA.COM's cases of the DOSBox table (tests/dosbox/queldra_com_test.py) on the version
  FreeDOS reports, under the test redirector, against queldra on Linux: the version gate, the DOS log, the
  memory checks, FreeDOS's own country information; and a share name with a byte from 80h up handed to
  FreeDOS's own case map, with no test redirector in between.

    genuine_dos_test.py --part NAME --com-dir DIR --genuine-dos DIR --chrony PATH [--gateway PATH]
                        [--queldra PATH] [--keep DIR]
"""

import argparse
import datetime
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
for folder in ("testing/qemu_dos", "testing/dosbox"):
    sys.path.insert(0, os.path.join(HERE, "..", "..", folder))
import qemu_session as qemu  # noqa: E402
import queldra_cases as table  # noqa: E402
from host import (  # noqa: E402
    FIXED_ALIGNED, OFF_LINK, Chrony, Gateway, ScriptedServer, enter_namespace, isolate, ntp, start_dnsmasq,
    start_slirp)
from qredir_checks import CRLF, REMOTE, SERVER_AHEAD, SET, Check, error, time_set  # noqa: E402
from qtestred import Log, date_time  # noqa: E402

OWN = "10.0.2.15"
HOST = "10.0.2.2"  # libslirp's and slirp's name for the host's loopback
DRIVER = "NE2000 0x60 3 0x300"  # QEMU's card: I/O 300h, IRQ 3; the driver on INT 60h
ALREADY, NOT_LOADED, NO_DRIVER, DRIVER_REFUSED = 2, 3, 8, 9  # QREDIR's errorlevels (README)
FIXED = datetime.datetime(*FIXED_ALIGNED)
TOLERANCE = datetime.timedelta(seconds=1)
QEMU_CARD = b"My Ethernet address is 52:54:00:12:34:56"  # the driver's line for QEMU's NE2000
UNINSTALLED = b"Uninstall completed"
CANNOT_UNINSTALL = b"cannot terminate"  # the driver's message when other handles are open


# QREDIR's clock (the BIOS tick count with the timer's counter) must count on when the DOS time is set back,
# not stand still until the tick count has caught up: a set-back of a few seconds would hold the next
# request up that long.
SET_BACK_S = 6


class BackServer(ScriptedServer):
    """The scripted server's good answers, SET_BACK_S behind the host's clock."""

    def __init__(self):
        super().__init__("good")

    def answer(self, origin):
        stamp = struct.pack(">Q", ntp(datetime.datetime.now(datetime.timezone.utc) -
                                      datetime.timedelta(seconds=SET_BACK_S)))
        return (struct.pack(">BBbbII4s", 4 << 3 | 4, 2, 6, -20, 0, 0x0100, b"GOOD") + stamp + origin + stamp + stamp)


# --- The DOS clock read back -------------------------------------------------------------------------------

def check_server_clock(check, reading, what, errors):
    """The DOS clock read after a Time Set from chronyd: its date the server's, its time within a second."""
    if not check(reading.dos is not None, f"{what}: no DOS clock read back"):
        return
    server = reading.stamp + SERVER_AHEAD
    off = reading.dos - server
    errors.append(off.total_seconds())
    check(abs(off) <= TOLERANCE and reading.dos.date() in ((server - TOLERANCE).date(), (server + TOLERANCE).date()),
          f"{what}: the DOS clock reads {reading.dos}, the server's time was {server} ({off.total_seconds():+.3f} s)")


def check_fixed_clock(check, before, after, fixed, what):
    """The DOS clock after a Time Set from a server whose time is fixed at `fixed`: the same date, and a time
    no further past it than the run between the two readings took."""
    if not check(before.stamp is not None and after.dos is not None, f"{what}: no DOS clock read back"):
        return
    took = after.stamp - before.stamp
    check(after.dos.date() == fixed.date() and fixed - TOLERANCE <= after.dos <= fixed + took + TOLERANCE,
          f"{what}: the DOS clock reads {after.dos}, the server gave {fixed}, {took.total_seconds():.2f} s before")


def timed_run(session, tail):
    """QUELDRA with the DOS clock read just before and just after it."""
    before = session.clock()
    step = session.run("QUELDRA", tail)
    return step, before, session.clock()


def loaded(step, text):
    return step.errorlevel == 0 and (step.output or b"").startswith(text)


# --- Parts ---------------------------------------------------------------------------------------------------

def packet_part(options, files, check, started, errors):
    subprocess.run(["ip", "addr", "add", f"{OFF_LINK}/32", "dev", "lo"], check=True)
    chrony = Chrony(options.chrony)
    started.append(chrony)
    servers = [ScriptedServer("good", port=123), ScriptedServer("good", address=OFF_LINK), BackServer()]
    started.append(start_dnsmasq(options.directory))
    timesrv = f"/H:TIMESRV={HOST}:{chrony.port}"
    steps = {}

    # A request after one that set the clock back waits as long as it was set back (see SET_BACK_S): each
    # session sets the fixed time, which lies hours back at some times of day, only with its last request.
    dhcp = qemu.Session("dhcp", files, nic=True)
    steps["driver"] = dhcp.run("NE2000", DRIVER[7:])
    steps["load"] = dhcp.run("QREDIR", f"/P {timesrv} /Q:test /N:DOSPC")
    steps["twice"] = dhcp.run("QREDIR", "/P")
    steps["time"], _, steps["time_clock"] = timed_run(dhcp, "timesrv")
    steps["unknown"] = dhcp.run("QUELDRA", "nosuch")
    steps["own"] = dhcp.run("QUELDRA", "dospc")
    steps["held"] = dhcp.run("NE2000", "-u 0x60")
    steps["unload"] = dhcp.run("QREDIR", "/U")
    steps["released"] = dhcp.run("NE2000", "-u 0x60")
    dhcp.run("NE2000", DRIVER[7:])
    steps["reload"] = dhcp.run("QREDIR", f"/P {timesrv} /Q:test")
    steps["again"], _, steps["again_clock"] = timed_run(dhcp, "timesrv")
    steps["dns"], steps["dns_before"], steps["dns_clock"] = timed_run(dhcp, "ntpsrv")

    dotted = qemu.Session("dotted", files, nic=True)
    dotted.run("NE2000", DRIVER[7:])
    dotted.run("QREDIR", "/P")
    steps["dotted"], steps["dotted_before"], steps["dotted_clock"] = timed_run(dotted, HOST)

    static = qemu.Session("static", files, nic=True)
    static.run("NE2000", "0x61 3 0x300")
    steps["static"] = static.run("QREDIR", f"/P:61 /I:{OWN} /M:255.255.255.0 /G:{HOST} {timesrv} "
                                           f"/H:FAR={OFF_LINK}:{servers[1].port}")
    steps["static_time"], _, steps["static_clock"] = timed_run(static, "timesrv")
    steps["far"], steps["far_before"], steps["far_clock"] = timed_run(static, "far")

    back = qemu.Session("set-back", files, nic=True)
    back.run("NE2000", DRIVER[7:])
    back.run("QREDIR", f"/P {timesrv} /H:BACK={HOST}:{servers[2].port}")
    steps["back"] = back.run("QUELDRA", "back")
    steps["after_back"], steps["after_back_before"], steps["after_back_clock"] = timed_run(back, "timesrv")

    refused = qemu.Session("refused", files, nic=True)
    steps["none"] = refused.run("QREDIR", "/P")
    refused.run("NE2000", DRIVER[7:])
    steps["elsewhere"] = refused.run("QREDIR", "/P:61")
    refused.run("NE2000", "-u 0x60")
    refused.run("NE2000", "-i " + DRIVER[7:])
    steps["ieee"] = refused.run("QREDIR", "/P")
    steps["ieee_unload"] = refused.run("NE2000", "-u 0x60")
    steps["not_loaded"] = refused.run("QREDIR", "/U")

    sessions = [dhcp, dotted, static, back, refused]
    run(options, sessions, check)

    check(steps["driver"].errorlevel == 0 and QEMU_CARD in (steps["driver"].output or b""),
          f"the NE2000 driver on QEMU's card: {steps['driver']}")
    found = re.fullmatch(rb"QREDIR loaded on the packet driver at INT 60h \(class 1\), IP 10\.0\.2\.15 from DHCP "
                         rb"\(lease 86400 s\), computer name DOSPC, (\d+) bytes resident\r\n"
                         rb"QREDIR keeps the PC on UTC: no /Z: or TZ gives a zone\r\n  for one: .*\r\n",
                         steps["load"].output or b"")
    check(steps["load"].errorlevel == 0 and found, f"DHCP at load: {steps['load']}")
    check.step(steps["twice"], b"QREDIR is already loaded" + CRLF, ALREADY, "loaded twice")
    check.step(steps["time"], time_set(b"TIMESRV"), SET, "chronyd through the NE2000 driver")
    check_server_clock(check, steps["time_clock"], "packet driver, chronyd", errors)
    check.step(steps["dns"], time_set(b"NTPSRV"), SET, "a name through DHCP's DNS server")
    check_fixed_clock(check, steps["dns_before"], steps["dns_clock"], FIXED, "a name through DNS")
    check.step(steps["dotted"], time_set(HOST.encode()), SET, "a dotted address")
    check_fixed_clock(check, steps["dotted_before"], steps["dotted_clock"], FIXED, "a dotted address")
    check.step(steps["unknown"], error(53, b"NOSUCH"), REMOTE, "an unknown name")
    check.step(steps["own"], error(2106, b"DOSPC"), REMOTE, "the own name")
    check(CANNOT_UNINSTALL in (steps["held"].output or b"") and UNINSTALLED not in (steps["held"].output or b""),
          f"the driver's -u while QREDIR holds its handles: {steps['held']}")
    check.step(steps["unload"], b"QREDIR unloaded" + CRLF, 0, "/U")
    check((steps["released"].output or b"").endswith(UNINSTALLED),
          f"the driver's -u after /U gave its handles back: {steps['released']}")
    check(loaded(steps["reload"], b"QREDIR loaded on the packet driver at INT 60h (class 1), IP 10.0.2.15 from DHCP"),
          f"a new load on the driver loaded again: {steps['reload']}")
    check.step(steps["again"], time_set(b"TIMESRV"), SET, "chronyd after the driver was loaded again")
    check_server_clock(check, steps["again_clock"], "packet driver loaded again", errors)

    check(loaded(steps["static"], b"QREDIR loaded on the packet driver at INT 61h (class 1), IP 10.0.2.15, "),
          f"a static address: {steps['static']}")
    check.step(steps["static_time"], time_set(b"TIMESRV"), SET, "static: chronyd")
    check_server_clock(check, steps["static_clock"], "packet driver, static address", errors)
    check.step(steps["far"], time_set(b"FAR"), SET, "a server off the subnet, through the router")
    check(servers[1].requests >= 1, "the off-link server was asked")
    check_fixed_clock(check, steps["far_before"], steps["far_clock"], FIXED, "a server off the subnet")

    check.step(steps["back"], time_set(b"BACK"), SET, "a server some seconds behind")
    if steps["after_back_clock"].stamp is not None and steps["after_back_before"].stamp is not None:
        took = (steps["after_back_clock"].stamp - steps["after_back_before"].stamp).total_seconds()
        check(steps["after_back"].output == time_set(b"TIMESRV") and took < SET_BACK_S / 2,
                    f"the request after the DOS clock was set back {SET_BACK_S} s took {took:.1f} s "
                    f"({steps['after_back']})")
    check.step(steps["none"], b"QREDIR finds no packet driver on INT 60h to 80h (load the card's driver first)" + CRLF,
               NO_DRIVER, "no packet driver")
    check.step(steps["elsewhere"], b"QREDIR finds no packet driver on INT 61h" + CRLF, NO_DRIVER,
               "no driver on the vector named, one on another")
    check.step(steps["ieee"], b"QREDIR: the packet driver is of class 11, neither Ethernet (1) nor SLIP (6)" + CRLF,
               DRIVER_REFUSED, "the driver as IEEE 802.3")
    check((steps["ieee_unload"].output or b"").endswith(UNINSTALLED),
          f"after the refusal the driver has its handles back: {steps['ieee_unload']}")
    check.step(steps["not_loaded"], b"QREDIR is not loaded" + CRLF, NOT_LOADED, "nothing resident after the refusal")
    for s in servers:
        s.close()
    return sessions, f"QREDIR resident on the NE2000 driver: {int(found.group(1)) if found else None} bytes"


def slip_part(options, files, check, started, errors):
    chrony = Chrony(options.chrony)
    started.append(chrony)
    started.append(start_dnsmasq(options.directory))
    server = ScriptedServer("good", port=123)
    socat, port = start_slirp(options.directory)
    started.append(socat)
    steps = {}
    slip = qemu.Session("slip", files, com1=f"tcp:127.0.0.1:{port}")
    steps["load"] = slip.run("QREDIR", f"/S:1 /I:{OWN} /H:TIMESRV={HOST}:{chrony.port} /D:10.0.2.3 /Q:test /N:DOSPC "
                                       "/B:115200")
    steps["time"], _, steps["clock"] = timed_run(slip, "timesrv")
    steps["dns"], steps["dns_before"], steps["dns_clock"] = timed_run(slip, "ntpsrv")
    steps["unknown"] = slip.run("QUELDRA", "nosuch")
    steps["own"] = slip.run("QUELDRA", "dospc")
    steps["unload"] = slip.run("QREDIR", "/U")
    run(options, [slip], check)
    server.close()
    check(loaded(steps["load"], b"QREDIR loaded on COM1, IP 10.0.2.15 over SLIP, computer name DOSPC, "),
          f"SLIP: {steps['load']}")
    check.step(steps["time"], time_set(b"TIMESRV"), SET, "chronyd through slirp")
    check_server_clock(check, steps["clock"], "SLIP, chronyd", errors)
    check.step(steps["dns"], time_set(b"NTPSRV"), SET, "a name through slirp's DNS")
    check_fixed_clock(check, steps["dns_before"], steps["dns_clock"], FIXED, "SLIP, a name through DNS")
    check.step(steps["unknown"], error(53, b"NOSUCH"), REMOTE, "SLIP: an unknown name")
    check.step(steps["own"], error(2106, b"DOSPC"), REMOTE, "SLIP: the own name")
    check.step(steps["unload"], b"QREDIR unloaded" + CRLF, 0, "SLIP: /U")
    return [slip], None


def gateway_part(options, files, check, started, errors):
    chrony = Chrony(options.chrony)
    started.append(chrony)
    gateway = Gateway(options.gateway, chrony.port)
    started.append(gateway)
    if gateway.port is None:
        raise RuntimeError("the gateway did not start: " + gateway.log.text())
    steps = {}
    line = qemu.Session("gateway", files, com1=f"tcp:127.0.0.1:{gateway.port}")
    steps["load"] = line.run("QREDIR")
    steps["time"], _, steps["clock"] = timed_run(line, "timesrv")
    steps["unload"] = line.run("QREDIR", "/U")
    run(options, [line], check)
    check(loaded(steps["load"], b"QREDIR loaded on COM1, computer name WKSTA, "), f"gateway: {steps['load']}")
    check.step(steps["time"], time_set(b"TIMESRV"), SET, "chronyd through the gateway")
    check_server_clock(check, steps["clock"], "gateway, chronyd", errors)
    check.step(steps["unload"], b"QREDIR unloaded" + CRLF, 0, "gateway: /U")
    return [line], None


def memory_blocks(text):
    """QRIG M's lines: (segment, type, owner, paragraphs, name)."""
    blocks = []
    for line in (text or b"").decode("latin-1").splitlines():
        m = re.fullmatch(r"([0-9A-F]{4}) (.) ([0-9A-F]{4}) ([0-9A-F]{4}) ?(.*)", line)
        if m:
            blocks.append((int(m[1], 16), m[2], int(m[3], 16), int(m[4], 16), m[5]))
    return blocks


def upper_free(blocks):
    return sorted(size for segment, _, owner, size, _ in blocks if segment >= 0xA000 and owner == 0)


def umb_part(options, files, check, started, errors):
    chrony = Chrony(options.chrony)
    started.append(chrony)
    gateway = Gateway(options.gateway, chrony.port)
    started.append(gateway)
    steps = {}
    high = qemu.Session("umb", files, com1=f"tcp:127.0.0.1:{gateway.port}", umb=True)
    steps["before"] = high.run("QRIG", "M")
    steps["load"] = high.run("LH QREDIR")
    steps["loaded"] = high.run("QRIG", "M")
    steps["time"], _, steps["clock"] = timed_run(high, "timesrv")
    steps["unload"] = high.run("QREDIR", "/U")
    steps["after"] = high.run("QRIG", "M")
    run(options, [high], check)
    before, during, after = (memory_blocks(steps[k].output) for k in ("before", "loaded", "after"))
    check(upper_free(before), f"QUMBXMS gave DOS no upper memory: {before}")
    check(loaded(steps["load"], b"QREDIR loaded on COM1, "), f"LH QREDIR: {steps['load']}")
    high_blocks = [b for b in during if b[0] >= 0xA000 and b[4] == "QREDIR"]
    low_blocks = [b for b in during if b[0] < 0xA000 and b[4] == "QREDIR"]
    check(high_blocks and not low_blocks, f"QREDIR's resident block in upper memory: {during}")
    check.step(steps["time"], time_set(b"TIMESRV"), SET, "chronyd through QREDIR loaded high")
    check_server_clock(check, steps["clock"], "loaded high, chronyd", errors)
    check.step(steps["unload"], b"QREDIR unloaded" + CRLF, 0, "/U of QREDIR loaded high")
    # DOS joins free neighbours as it allocates, so the blocks may differ while the memory is all back.
    check(sum(upper_free(after)) >= sum(upper_free(before)) and not [b for b in after if b[4] == "QREDIR"],
          f"/U gave the upper block back: free before {upper_free(before)}, after {upper_free(after)}")
    return [high], None


def program_only(log):
    """The log up to the program's end (AH=4Ch): what follows is QRIG's and the shell's until the log is
    disarmed, more than it holds, so what it dropped is theirs once the program's end is in it."""
    ends = [i for i, call in enumerate(log.calls) if call[0] >> 8 == 0x4C]
    if ends:
        log.calls = log.calls[:ends[0] + 1]
        log.dropped = 0
    return log


def queldra_com_part(options, files, check, started, errors):
    """The DOSBox table's cases on FreeDOS's version, its checks and its comparison with Linux."""
    version = (7, 10)  # what FreeDOS's kernel reports
    cases = [c for c in table.cases() if c.version == (6, 22)]
    for c in cases:
        c.version = version
    dirty = os.path.join(options.directory, "DIRTY.COM")
    with open(dirty, "wb") as f:
        f.write(table.DIRTY)
    common = dict(files)
    common["DIRTY.COM"] = dirty
    sessions, runs = [], []
    count = 4
    chunk = (len(cases) + count - 1) // count
    for first in range(0, len(cases), chunk):
        session = qemu.Session(f"queldra-{first // chunk}", common, timeout=120)
        session.command("QTESTRED")
        for index in range(first, min(first + chunk, len(cases))):
            case = cases[index]
            name = f"C{index:03d}.BIN"
            path = os.path.join(options.directory, name)
            with open(path, "wb") as f:
                f.write(table.script(case))
            session.files[name] = path
            session.command(f"QTESTRED T >B{index:03d}.BIN")
            before = session.clock()
            # FreeCOM makes more DOS calls between two lines of a batch than the test redirector's log holds,
            # and takes no line as long as the longest tails: the three programs go one after the other
            # without it.
            step = session.run_direct([("DIRTY.COM", b""), ("QTESTRED.COM", b" S " + name.encode()),
                                       ("QUELDRA.COM", b"  " + case.tail)], capture_output=not case.console)
            after = session.clock()
            session.command(f"QTESTRED D >L{index:03d}.BIN")
            memory = session.run("QTESTRED", "C")
            session.command(f"QTESTRED T >A{index:03d}.BIN")
            for prefix in "BLA":
                session.collect(f"{prefix}{index:03d}.BIN")
            runs.append((index, case, session, step, memory, before, after))
        sessions.append(session)
    # FreeDOS's own case map, with no test redirector to stand in for it.
    own = table.Case("a byte from 80h up in a share name, FreeDOS's case map", b"\\\\srv\\sh\x82re", REMOTE,
                     version=version, redirector=False)
    bare = qemu.Session("case-map", files)
    case_map = bare.run("QRIG", "C")
    own_step = bare.run("QUELDRA", own.tail)
    sessions.append(bare)
    run(options, sessions, check)

    responders = {when: table.Responder(when) for when in list(table.SERVERS.values()) + [None]}
    try:
        for index, case, session, step, memory, before, after in runs:
            what = f"{case.title} [{case.tail!r}]"
            if step.errorlevel is None:
                check(False, f"{what}: did not run to the end")
                continue
            log = session.collected.get(f"L{index:03d}.BIN")
            seen = log and Log(log).seen
            if seen and not table.hostable(table.computer_name(case)):
                check(False, f"{what}: {table.computer_name(case)!r} reached the redirector; not run on Linux")
                continue
            status, out, err, _ = table.run_linux(case, options.queldra, responders, options.directory, index)
            linux_status, linux_output = table.linux_expected(case, step.output)
            check(step.errorlevel == case.status and status == linux_status,
                  f"{what}: DOS errorlevel {step.errorlevel}, Linux {status} ({err!r}), expected {case.status}")
            check(case.console or linux_output == table.text_mode(out),
                  f"{what}: output differs:\n      DOS   {step.output!r}\n      Linux {table.text_mode(out)!r}")
            check(memory.errorlevel == 0, f"{what}: memory below the program changed (QTESTRED C: {memory.errorlevel})")
            b, a = (session.collected.get(f"{p}{index:03d}.BIN") for p in "BA")
            if check(log and b and a, f"{what}: no log or date read back"):
                for fault in table.check_dos_log(case, program_only(Log(log)), date_time(b), date_time(a)):
                    check(False, f"{what}: {fault}")
            if case.time_set:
                check_fixed_clock(check, before, after, datetime.datetime(*table.SERVERS[table.computer_name(case)]),
                                  what)
        status, out, err, _ = table.run_linux(own, options.queldra, responders, options.directory, 999)
        check(own_step.errorlevel == status == REMOTE and own_step.output == table.text_mode(out),
              f"{own.title}: DOS {own_step}, Linux {status} {table.text_mode(out)!r}")
    finally:
        for r in responders.values():
            r.close()
    # What makes the case above FreeDOS's: its country information's case map is its own, not the identity.
    check(case_map.errorlevel == 0 and b"81>9A" in (case_map.output or b""),
          f"FreeDOS's case map (AX=3800h) as QRIG C calls it: {case_map}")
    return sessions, f"{len(runs) + 1} cases of QUELDRA.COM on DOS {version[0]}.{version[1]:02d}"


PARTS = {"packet": packet_part, "slip": slip_part, "gateway": gateway_part, "umb": umb_part,
         "queldra_com": queldra_com_part}


def run(options, sessions, check):
    start = time.monotonic()
    for session, e in qemu.run_sessions(sessions, options.genuine_dos, os.path.join(options.directory, "sessions")):
        check(False, f"session {session.name}: {e}")
    options.seconds = time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--part", required=True, choices=sorted(PARTS))
    parser.add_argument("--com-dir", required=True)
    parser.add_argument("--genuine-dos", required=True)
    parser.add_argument("--chrony", required=True)
    parser.add_argument("--gateway")
    parser.add_argument("--queldra")
    parser.add_argument("--keep", help="run in this directory and leave it behind")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    missing = qemu.missing_pieces(options.genuine_dos)
    if missing:
        print("FAIL: the genuine-DOS pieces are missing: " + ", ".join(missing))
        return 1
    if not options.inside:
        return enter_namespace()
    options.directory = options.keep or tempfile.mkdtemp(prefix=f"genuine-dos-{options.part}-")
    os.makedirs(options.directory, exist_ok=True)
    isolate(options.directory)
    files = {name: os.path.join(options.com_dir, name)
             for name in ("QUELDRA.COM", "QREDIR.COM", "QTESTRED.COM", "QRIG.COM")}
    files["QUMBXMS.SYS"] = os.path.join(options.com_dir, "QUMBXMS.COM")
    files["NE2000.COM"] = os.path.join(options.genuine_dos, qemu.DRIVER)
    check = Check()
    started, errors = [], []
    options.seconds = None
    try:
        sessions, note = PARTS[options.part](options, files, check, started, errors)
    finally:
        for p in reversed(started):
            p.stop()
    longest = max(s.seconds or 0 for s in sessions)
    print(f"{options.part}: {len(sessions)} QEMU sessions in parallel, {options.seconds:.2f} s (longest boot to "
          f"end {longest:.2f} s)")
    if errors:
        print("DOS clock against the server after Time Set: " + ", ".join(f"{e * 1000:+.0f} ms" for e in errors))
    if note:
        print(note)
    for f in check.faults:
        print("FAIL", f)
    print(f"{check.passed} passed, {len(check.faults)} failed")
    if not options.keep:
        shutil.rmtree(options.directory, ignore_errors=True)
    return 1 if check.faults else 0


if __name__ == "__main__":
    sys.exit(main())
