"""The cases of QUELDRA.COM's table and what each needs on both sides: the world each case makes (the DOS
version, a redirector or none, what the server named answers), the test redirector's script for it on DOS,
the Linux run of queldra for it on the stand-in, and the checks of the DOS log. Shared by the tests that run
the table under DOSBox (tests/dosbox/queldra_com_test.py) and on FreeDOS under QEMU (tests/genuine_dos/)."""

import calendar
import os
import socket
import struct
import subprocess
import threading
import time

COMPUTER_NAME = b"WKSTA"
TIMEOUT_MS = 300  # the Linux transport's budget for the silent server

# The time servers of the world, by computer name; any other name is a server that never answers.
GOOD = (2031, 5, 17, 13, 14, 15)
OLD = (1975, 6, 1, 12, 0, 0)  # DOS refuses dates before 1980
SERVERS = {b"TIMESRV": GOOD, b"OLDSRV": OLD}
NO_ANSWER = 121

# Exit statuses (README).
SET, USAGE, REMOTE, NOT_SET, TOO_LONG = 0, 1, 2, 3, 4
HELP = "help"  # "/?": the usage with errorlevel 0, the clock untouched


class Case:
    def __init__(self, title, tail, status, version=(6, 22), redirector=True, clock_refuses_time=False,
                 case_map=False, console=False, linux_error=None):
        self.title = title
        self.tail = tail if isinstance(tail, bytes) else tail.encode("latin-1")
        self.help = status == HELP
        self.status = SET if self.help else status
        self.sets_clock = self.status in (SET, NOT_SET) and not self.help  # the clock is asked to change
        self.time_set = self.status == SET and not self.help  # "Time Set"
        self.version = version
        self.redirector = redirector
        self.clock_refuses_time = clock_refuses_time  # DOS: a reply at hour 24; Linux: a clock that refuses
        self.case_map = case_map  # the name has a byte from 80h up where the canonicalization upper-cases it
        self.console = console  # standard output left on the console, a device: not compared
        # Linux: the transport's own error for this server's answer, where the test redirector hands the
        # record to DOS as it is (a date no workstation's clock takes is a bad answer of the network's).
        self.linux_error = linux_error
        self.args = split_command_line(self.tail)


def cases():
    t = []
    t.append(Case("no argument", "", USAGE))
    for version, accepted in [((2, 11), False), ((3, 0), False), ((3, 5), False), ((3, 9), False),
                              ((3, 10), True), ((3, 30), True), ((4, 0), True), ((9, 99), True),
                              ((10, 0), False), ((20, 0), False)]:
        t.append(Case(f"DOS {version[0]}.{version[1]:02d}", "", USAGE, version=version))
    t.append(Case("no redirector", "timesrv", REMOTE, redirector=False))
    t += [
        Case("good reply", "timesrv", SET),
        Case("good reply, output to the console", "timesrv", SET, console=True),
        Case("remote error, output to the console", "deadsrv", REMOTE, console=True),
        Case("two backslashes", r"\\TimeSrv", SET),
        Case("quoted", '"timesrv"', SET),
        Case("quotes inside", 'time"s"rv', SET),
        Case("extra arguments", "timesrv extra \\\\srv\\share", SET),
        Case("share path", r"\\srv\share", REMOTE),
        Case("single backslash", r"\srv", REMOTE),
        Case("forward slash", "/srv", REMOTE),
        Case("forward slashes", "//timesrv", REMOTE),
        Case("quoted share path with a blank", r'"\\srv\my share"', REMOTE),
        Case("15-character name", "abcdefghijklmno", REMOTE),
        Case("16-character name", "abcdefghijklmnop", REMOTE),
        Case("19 characters: 21 with the prefix", "abcdefghijklmnopqrs", REMOTE),
        Case("20 characters: 22 with the prefix", "abcdefghijklmnopqrst", TOO_LONG),
        Case("21 characters with its backslashes", r"\\abcdefghijklmnopqrs", REMOTE),
        Case("22 characters with its backslashes", r"\\abcdefghijklmnopqrst", TOO_LONG),
        Case("empty quoted argument", '""', REMOTE),
        Case("empty quoted argument, then a name", '"" timesrv', REMOTE),
        Case("own computer name", "wksta", REMOTE),
        Case("own computer name, mixed case", r"\\WkStA", REMOTE),
        Case("remote error passed through", "deadsrv", REMOTE),
        Case("clock refuses the time", "timesrv", NOT_SET, clock_refuses_time=True),
        Case("clock refuses the date", "oldsrv", NOT_SET, linux_error=59),
        Case("byte from 80h up in a share name", b"\\\\srv\\sh\x81re", REMOTE, case_map=True),
        Case("bytes from 80h up in the computer name", b"tim\x81srv\xe9", REMOTE),
        # Command tails of every shape DOS hands over.
        Case("tail of 126 characters", "a" * 124, TOO_LONG),
        Case("tail of only blanks and tabs", " \t" * 40, USAGE),
        Case("unbalanced quote", '"timesrv', SET),
        Case("unbalanced quote after a name", 'timesrv "extra', SET),
        Case("only quotes", '"' * 124, REMOTE),
        Case("quoted blanks", '" "' * 41, TOO_LONG),
        Case("62 arguments", "a " * 61 + "a", REMOTE),
        Case("backslashes before quotes", r'\\\"srv\\"x y"', REMOTE),
        Case("bytes from 80h up only", b"\xff\xfe\x80", REMOTE),
        # "/?" alone is the usage; anything more or less is a server name as before.
        Case("usage asked", "/?", HELP),
        Case("usage asked, a name after it", "/? timesrv", HELP),
        Case("usage asked, quoted", '"/?"', HELP),
        Case("usage-like name", "/?x", REMOTE),
    ]
    return t


# --- The command line rules, written again for the Linux side --------------------------------------------

def split_command_line(tail):
    """Blanks and tabs separate; quotes group and are removed; 2n backslashes before a quote give n and a
    grouping quote, 2n+1 give n and a literal quote; other backslashes are plain."""
    args, i, n = [], 0, len(tail)
    while True:
        while i < n and tail[i] in b" \t":
            i += 1
        if i == n:
            return args
        arg, quoted = bytearray(), False
        while i < n and (quoted or tail[i] not in b" \t"):
            if tail[i] == ord("\\"):
                j = i
                while j < n and tail[j] == ord("\\"):
                    j += 1
                count = j - i
                if j < n and tail[j] == ord('"'):
                    arg += b"\\" * (count // 2)
                    if count % 2:
                        arg += b'"'
                        j += 1
                else:
                    arg += b"\\" * count
                i = j
            elif tail[i] == ord('"'):
                quoted = not quoted
                i += 1
            else:
                arg.append(tail[i])
                i += 1
        args.append(bytes(arg))


def formed_name(arg):
    name = arg if arg.startswith(b"\\") else b"\\\\" + arg
    return bytes(c - 32 if 0x61 <= c <= 0x7A else c for c in name)


def computer_name(case):
    """The name a redirector would be asked about, or None when the program never gets that far."""
    if not case.args:
        return None
    name = formed_name(case.args[0])
    return name[2:] if name[:2] in (b"\\\\", b"//", b"\\/", b"/\\") else None


# --- Time records ------------------------------------------------------------------------------------------

def reply(when, hours=None):
    y, mo, d, h, mi, s = when
    seconds = calendar.timegm((y, mo, d, h, mi, s))
    weekday = (time.gmtime(seconds).tm_wday + 1) % 7  # 0 = Sunday
    return struct.pack("<IIBBBBhHBBHB", seconds & 0xFFFFFFFF, 0, h if hours is None else hours, mi, s, 0, 0,
                       310, d, mo, y, weekday)


def script(case):
    """The 48-byte script of the test redirector (see qtestred.S)."""
    name = computer_name(case)
    error, record = NO_ANSWER, bytes(21)
    if name in SERVERS:
        error, record = 0, reply(SERVERS[name], hours=24 if case.clock_refuses_time else None)
    return struct.pack("<H16sH21s", 1 if case.redirector else 0, COMPUTER_NAME, error, record).ljust(48, b"\0")


# --- The Linux world: responders on loopback -----------------------------------------------------------------

NTP_UNIX_OFFSET = 2208988800


class Responder:
    """An SNTP server on loopback that answers with a fixed time of day (or, with `when` None, never)."""

    def __init__(self, when):
        self.when = when
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.running = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while self.running:
            try:
                data, peer = self.sock.recvfrom(512)
            except socket.timeout:
                continue
            if self.when is None or len(data) < 48:
                continue
            ntp = calendar.timegm(self.when) + NTP_UNIX_OFFSET
            stamp = struct.pack(">II", ntp, 0)
            header = struct.pack(">BBbbII4s", 4 << 3 | 4, 2, 6, -20, 0, 0x10, b"LOCL")
            self.sock.sendto(header + stamp + data[40:48] + stamp + stamp, peer)

    def close(self):
        self.running = False
        self.thread.join()
        self.sock.close()


def hostable(name):
    """Whether the name can be listed in QUELDRA_HOSTS. A name that cannot must never reach the Linux
    transport, which would hand it to the host's resolver."""
    return bool(name) and not any(c in b" \t,=\\/" for c in name)


def run_linux(case, queldra, responders, directory, index):
    clock = os.path.join(directory, f"linux-{index:03d}.clock")
    if case.clock_refuses_time:
        clock = os.path.join(directory, "no-such-directory", "clock")
    hosts = []
    name = computer_name(case)
    if hostable(name):
        port = responders[SERVERS.get(name)].port
        hosts.append(name.decode("latin-1") + f"=127.0.0.1:{port}")
    env = dict(os.environ, QUELDRA_CLOCK=clock, QUELDRA_COMPUTERNAME=COMPUTER_NAME.decode(),
               QUELDRA_DOS_VERSION=f"{case.version[0]}.{case.version[1]:02d}",
               QUELDRA_REDIRECTOR="on" if case.redirector else "off", QUELDRA_HOSTS=",".join(hosts),
               QUELDRA_TIMEOUT_MS=str(TIMEOUT_MS), QUELDRA_ALIGN="off", TZ="UTC")
    env = {k.encode(): v.encode("latin-1") if isinstance(v, str) else v for k, v in env.items()}
    done = subprocess.run([queldra.encode()] + case.args, env=env, capture_output=True, timeout=30)
    offset = None
    if os.path.exists(clock):
        with open(clock) as f:
            offset = int(f.read().strip()) / 1e9
    return done.returncode, done.stdout, done.stderr, offset


def linux_expected(case, dos_output):
    """The Linux program's exit status and output where the DOS program's were its status and `dos_output`:
    the same, but for a case whose answer the Linux transport itself refuses with `linux_error`."""
    if case.linux_error is None:
        return case.status, dos_output
    name = formed_name(case.args[0])
    return REMOTE, (b"\r\nCalling " + name + b"\r\n\r\nError " + str(case.linux_error).encode() +
                    b" Trying to get the Time from " + name + b"\r\n")


def text_mode(out):
    """Line feeds as DOS text mode writes them; the version refusal has its CR already."""
    return out.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


# --- The DOS log -----------------------------------------------------------------------------------------------

def check_dos_log(case, log, before, after):
    """What the DOS side shows beyond the output: a list of faults."""
    faults = []
    services = log.services()
    if log.dropped:
        faults.append(f"log full, {log.dropped} calls dropped")
    if not services or services[0] != 0x30:
        faults.append(f"the version gate does not run first: {services}")
    major, minor = case.version
    accepted = (major == 3 and minor >= 10) or 4 <= major <= 9
    if not accepted and services != [0x30, 0x09, 0x4C]:
        faults.append(f"a refused version does more than print and end: {services}")
    reached = log.seen == 1
    for ax, bx, cx, *_ in log.calls:
        if ax == 0x5F44 and (bx, cx) != (0, 364):
            faults.append(f"workstation information asked at level {bx} into {cx} bytes")
    name = computer_name(case)
    if case.sets_clock:
        if not reached or log.name != formed_name(case.args[0]) or log.length != 21:
            faults.append(f"remote request: name {log.name!r}, L {log.length}")
        if (log.parameter_descriptor, log.data_descriptor) != (b"rL", b"DDBBBBWWBBWB"):
            faults.append(f"descriptors {log.parameter_descriptor!r} {log.data_descriptor!r}")
        if [c[2] for c in log.calls if c[0] == 0x5F3F] != [91]:
            faults.append("not one remote API 91 request")
        y, mo, d, h, mi, s = SERVERS[name]
        set_time, set_date = log.call(0x2D), log.call(0x2B)
        hours = 24 if case.clock_refuses_time else h
        if set_time is None or set_time[2:4] != (hours << 8 | mi, s << 8):
            faults.append(f"AH=2Dh given {set_time}, not {hours}:{mi}:{s}.00")
        if case.clock_refuses_time:
            if set_date is not None:
                faults.append("a date was set after the time was refused")
        elif set_date is None or set_date[2:4] != (y, mo << 8 | d):
            faults.append(f"AH=2Bh given {set_date}, not {y}-{mo}-{d}")
        expected_date = (y, mo, d) if case.status == SET else before[0]
        if after[0] != expected_date:
            faults.append(f"DOS date afterwards {after[0]}, not {expected_date}")
    else:
        if log.call(0x2D) or log.call(0x2B):
            faults.append("the clock was set")
        if after[0] != before[0]:
            faults.append(f"DOS date changed from {before[0]} to {after[0]}")
    if name is not None and name.upper() == COMPUTER_NAME and reached:
        faults.append("the own name went to the redirector")
    if not case.redirector and reached:
        faults.append("a remote request without a redirector")
    # Output to a file is written at the end; to a device, message by message: the Calling line before the
    # remote call.
    writes = [i for i, s in enumerate(services) if s == 0x40]
    if case.console:
        if not writes or 0x5F44 not in services or writes[0] > services.index(0x5F44) or len(writes) != 2:
            faults.append(f"console output not written message by message: {services}")
    elif case.help:
        # The usage is longer than the output buffer: written as it fills, and nothing else asked of DOS.
        if [s for s in services if s not in (0x40, 0x4400)] != [0x30, 0x4C]:
            faults.append(f"the usage asks DOS for more than the version and its writes: {services}")
    elif writes and writes != list(range(len(services) - 1 - len(writes), len(services) - 1)):
        faults.append(f"file output written before the end: {services}")
    if case.case_map:
        if 0x3800 not in services or (0x81, 0x9A) not in log.case_map:
            faults.append(f"no case-map call for 81h: {services} {log.case_map}")
    return faults


# Fills its segment from 0120h to FF00h with A5h and ends: the next program is loaded into that memory, so
# whatever it takes for zero without clearing it shows.
DIRTY = bytes([0xBF, 0x20, 0x01, 0xB9, 0xE0, 0xFD, 0xB0, 0xA5, 0xFC, 0xF3, 0xAA, 0xB8, 0x00, 0x4C, 0xCD, 0x21])
