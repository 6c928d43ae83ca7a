"""FreeDOS under QEMU for tests: DOS programs run from AUTOEXEC.BAT on a copy of a boot floppy, their output
and errorlevel read back from the image, the DOS clock reported on COM2 where the host stamps it.

A session is one boot: the floppy image copied into a fresh directory, CONFIG.SYS and AUTOEXEC.BAT written
onto it, the files it needs added with mtools, QEMU started (TCG, an ISA PC), and the batch run to its last
line, `QRIG X`, which ends QEMU through its isa-debug-exit device. A session that does not get there within
its timeout is ended by QEMU's process id, with the text screen saved for the error. Sessions are
independent, so several run at once.

    session = Session("packet", files={"QUELDRA.COM": path, ...}, nic=True)
    session.command("NE2000 0x60 3 0x300")      # a line of the batch, nothing captured
    step = session.run("QREDIR", "/P")           # output (handle 1) and errorlevel captured
    step = session.run_direct([("QUELDRA.COM", b" x")])  # the same, started by QRIG rather than the shell
    reading = session.clock()                    # the DOS date and time now, and the host's stamp of it
    session.watch(36)                            # the DOS clock at each of the next 36 ticks: session.ticks
    session.collect("LOG.BIN")                   # a file the batch leaves behind
    failures = run_sessions([session, ...], genuine_dos)  # [(session, error)]; genuine_dos: the image's folder
    step.output, step.errorlevel; reading.dos, reading.stamp (datetimes, UTC), reading.text; session.collected[...]

COM1 is what `com1` says (a QEMU character device such as "tcp:127.0.0.1:PORT"), or nothing. COM2 is always
the stamp line: QEMU connects to a listener of the session's on loopback, and each line QRIG sends there is
stamped with the host's clock as it arrives (QEMU's 16550 passes bytes at once). `nic` adds QEMU's NE2000
(I/O 300h, IRQ 3) on libslirp user networking, which forwards wherever the guest says: run such a session
only in a network namespace with only loopback. `umb` loads QUMBXMS.SYS with DOS=UMB, for loading high.
"""

import datetime
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dosbox"))
from dosbox_session import Step, _bytes, run_in_parallel  # noqa: E402  (what the two emulators' sessions share)

QEMU = os.environ.get("QUELDRA_QEMU", "qemu-system-i386")
IMAGE = "freedos-boot-floppy.img"
DRIVER = "NE2000.COM"
EXITED = 1  # QEMU's status after QRIG writes 0 to the isa-debug-exit port: (0 << 1) | 1

_CONFIG = ["SWITCHES=/N", "FILES=20", "BUFFERS=20", "SHELL=A:\\COMMAND.COM /E:512 /MSG /P"]
_UMB_CONFIG = ["DOS=UMB", "DEVICE=A:\\QUMBXMS.SYS"]
_STAMPED = re.compile(rb"([TW]) (\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d\d)")
_HANDED = re.compile(rb"S (\d\d):(\d\d):(\d\d)\.(\d\d)")


class SessionError(Exception):
    pass


def missing_pieces(genuine_dos):
    """What a run needs that is not there: QEMU, mtools, the floppy image and the card's driver."""
    missing = [tool for tool in (QEMU, "mcopy") if shutil.which(tool) is None]
    missing += [os.path.join(genuine_dos, name) for name in (IMAGE, DRIVER)
                if not os.path.isfile(os.path.join(genuine_dos, name))]
    return missing


class Reading:
    """The DOS date and time QRIG T read, the host's UTC time when it arrived, and the line it wrote to its
    file; None until run."""

    def __init__(self, file):
        self.file = file
        self.dos = None
        self.stamp = None
        self.text = None

    def __repr__(self):
        return f"Reading(dos={self.dos}, stamp={self.stamp})"


class StampLine:
    """A listener on loopback for an emulator's serial port: each line that arrives, with the host's UTC time
    as its end arrived. `port` to connect to; `stop()` when the emulator has ended, then `lines`."""

    def __init__(self, timeout):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(timeout)
        self.port = self.listener.getsockname()[1]
        self.lines = []
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        try:
            connection, _ = self.listener.accept()
        except OSError:
            return
        pending = b""
        with connection:
            while True:
                try:
                    data = connection.recv(4096)
                except OSError:
                    return
                now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
                if not data:
                    if pending:
                        self.lines.append((now, pending.rstrip(b"\r")))
                    return
                pending += data
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    self.lines.append((now, line.rstrip(b"\r")))

    def stop(self):
        self.listener.close()
        self.thread.join(timeout=5)


def handed_times(lines):
    """(stamp, time of day handed to AH=2Dh as a timedelta) of each line QRIG H sent."""
    found = []
    for stamp, line in lines:
        m = _HANDED.fullmatch(line)
        if m:
            h, mi, s, hs = (int(x) for x in m.groups())
            found.append((stamp, datetime.timedelta(hours=h, minutes=mi, seconds=s, milliseconds=hs * 10)))
    return found


class Session:
    def __init__(self, name, files, com1=None, nic=False, umb=False, timeout=60):
        self.name = name
        self.files = dict(files)  # DOS name -> host path; QRIG.COM among them
        self.com1 = com1
        self.nic = nic
        self.umb = umb
        self.timeout = timeout
        self.lines = []
        self.steps = []
        self.readings = []
        self.ticks = []  # (stamp, DOS time) of each line QRIG W sent
        self.handed = []  # (stamp, time of day) of each AH=2Dh call, with QRIG H resident
        self.collected = {}
        self.generated = {}  # DOS name -> bytes, files the session writes for itself
        self.screen = ""
        self.seconds = None

    def command(self, line):
        """Adds a batch line (bytes or str, latin-1) whose outcome is not captured."""
        self.lines.append(_bytes(line))

    def run(self, program, arguments=b"", capture_output=True):
        """Adds a run of `program` with the command tail `arguments`; its errorlevel is captured, and its
        standard output unless `capture_output` is false (it then goes to the console)."""
        tag = f"S{len(self.steps):03d}"
        step = Step(tag, _bytes(program) + b" " + _bytes(arguments))
        self.steps.append(step)
        redirection = b" >" + tag.encode() + b".OUT" if capture_output else b""
        self.lines.append(_bytes(program) + redirection + b" " + _bytes(arguments))
        self.lines.append(b"echo %ERRORLEVEL% >" + tag.encode() + b".RC")
        return step

    def run_direct(self, programs, capture_output=True):
        """Adds a run of `programs`, (file name, command tail bytes) pairs, one after the other by QRIG E,
        with no shell in between; the last one's errorlevel is captured, and their standard output unless
        `capture_output` is false. A tail may hold any bytes, up to 126 of them."""
        name = f"R{len(self.generated):03d}.BIN"
        self.generated[name] = b"".join(_bytes(p) + b"\0" + bytes([len(t)]) + t for p, t in programs) + b"\0"
        return self.run("QRIG", "E " + name, capture_output)

    def clock(self):
        """Adds a reading of the DOS clock, stamped by the host as it arrives. Every QRIG T of the batch is a
        reading: add them only through this."""
        reading = Reading(f"T{len(self.readings):03d}.TXT")
        self.readings.append(reading)
        self.lines.append(b"QRIG T >" + reading.file.encode())
        self.collect(reading.file)
        return reading

    def watch(self, ticks):
        """Adds QRIG W: the DOS clock at each of the next `ticks` timer ticks, into self.ticks."""
        self.lines.append(b"QRIG W %d" % ticks)

    def collect(self, name):
        """Asks for a file the batch leaves on A:; after the run its bytes are in collected[name], or None."""
        self.collected[name.upper()] = None

    def _qemu(self, image, stamp_port, monitor):
        argv = [QEMU, "-M", "isapc", "-cpu", "pentium", "-accel", "tcg", "-display", "none", "-m", "16",
                "-drive", f"file={image},format=raw,if=floppy", "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
                "-serial", self.com1 or "null", "-serial", f"tcp:127.0.0.1:{stamp_port}", "-no-reboot",
                "-monitor", f"unix:{monitor},server,nowait", "-parallel", "none"]
        if self.nic:
            argv += ["-netdev", "user,id=n0", "-device", "ne2k_isa,netdev=n0,iobase=0x300,irq=3"]
        else:
            argv += ["-nic", "none"]
        return argv

    def _prepare(self, directory, genuine_dos):
        image = os.path.join(directory, "floppy.img")
        shutil.copyfile(os.path.join(genuine_dos, IMAGE), image)
        os.chmod(image, 0o644)
        config = _CONFIG[:1] + (_UMB_CONFIG if self.umb else []) + _CONFIG[1:]
        if self.umb:
            # With /MSG the shell keeps its messages in the upper block (24 KB), and what is left of the
            # one block the rig offers is then less than QREDIR.COM needs to start there.
            config[-1] = config[-1].replace(" /MSG", "")
        texts = dict(self.generated)
        texts["CONFIG.SYS"] = "\r\n".join(config + [""]).encode()
        texts["AUTOEXEC.BAT"] = b"\r\n".join([b"@echo off"] + self.lines + [b"QRIG X", b""])
        sources = []
        for name, data in texts.items():
            path = os.path.join(directory, name)
            with open(path, "wb") as f:
                f.write(data)
            sources.append((path, name))
        sources += [(path, dos_name.upper()) for dos_name, path in self.files.items()]
        for path, dos_name in sources:
            subprocess.run(["mcopy", "-o", "-i", image, path, "::" + dos_name], check=True, capture_output=True)
        return image

    def _collect(self, directory, image):
        out = os.path.join(directory, "out")
        os.makedirs(out, exist_ok=True)
        subprocess.run(["mcopy", "-n", "-i", image, "::*.*", out], capture_output=True)

        def read(name):
            path = os.path.join(out, name)
            if not os.path.exists(path):
                return None
            with open(path, "rb") as f:
                return f.read()

        for name in self.collected:
            self.collected[name] = read(name)
        for reading in self.readings:
            reading.text = self.collected[reading.file]
        for step in self.steps:
            rc = read(step.tag + ".RC")
            step.output = read(step.tag + ".OUT")
            step.errorlevel = int(rc.strip() or b"-1") if rc is not None else None

    def _take_stamps(self, lines):
        readings = iter(self.readings)
        self.handed = handed_times(lines)
        for stamp, line in lines:
            m = _STAMPED.fullmatch(line)
            if not m:
                continue
            y, mo, d, h, mi, s, hs = (int(x) for x in m.groups()[1:])
            dos = datetime.datetime(y, mo, d, h, mi, s, hs * 10000)
            if m.group(1) == b"W":
                self.ticks.append((stamp, dos))
                continue
            reading = next(readings, None)
            if reading is not None:
                reading.dos, reading.stamp = dos, stamp

    def _save_screen(self, monitor, directory):
        """The text screen at B800h, through QEMU's monitor, for a session that hung."""
        dump = os.path.join(directory, "screen.bin")
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.settimeout(2)
                s.connect(monitor)
                s.sendall(f'pmemsave 0xb8000 4000 "{dump}"\r\n'.encode())
                until = time.monotonic() + 2
                while not os.path.exists(dump) and time.monotonic() < until:
                    time.sleep(0.05)
                time.sleep(0.1)
            with open(dump, "rb") as f:
                cells = f.read()[::2]
        except OSError:
            return ""
        rows = [cells[i:i + 80].decode("cp437").rstrip() for i in range(0, len(cells), 80)]
        return "\n".join(r for r in rows if r)

    def execute(self, directory, genuine_dos):
        """Runs the session in `directory` (made empty first); raises SessionError when QEMU did not end
        through QRIG X."""
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        image = self._prepare(directory, genuine_dos)
        monitor = os.path.join(directory, "monitor")
        stamps = StampLine(self.timeout)
        start = time.monotonic()
        with open(os.path.join(directory, "qemu.log"), "wb") as log:
            qemu = subprocess.Popen(self._qemu(image, stamps.port, monitor), cwd=directory,
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        try:
            status = qemu.wait(timeout=self.timeout)
        except subprocess.TimeoutExpired:
            self.screen = self._save_screen(monitor, directory)
            qemu.kill()
            status = qemu.wait()
        finally:
            self.seconds = time.monotonic() - start
            stamps.stop()
        lines = stamps.lines
        self._take_stamps(lines)
        self._collect(directory, image)
        if status != EXITED:
            with open(os.path.join(directory, "qemu.log"), "rb") as f:
                log = f.read().decode("latin-1").strip()
            missing = [s.line for s in self.steps if s.errorlevel is None]
            raise SessionError(f"QEMU session {self.name} ended with status {status} after {self.seconds:.1f} s "
                               f"(timeout {self.timeout} s); steps not finished: {missing}\n{log}\n"
                               f"--- screen\n{self.screen}")


def run_sessions(sessions, genuine_dos, workdir=None, jobs=None):
    """Runs the sessions in parallel, each in its own directory under `workdir` (a temporary one, removed
    afterwards, when None). Returns the sessions that failed, as (session, error) pairs."""
    return run_in_parallel(sessions, "qemu-dos-", (SessionError, OSError, subprocess.CalledProcessError),
                           workdir, jobs, genuine_dos)
