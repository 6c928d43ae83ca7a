"""Headless DOSBox sessions for tests: DOS programs run from a batch, their output and errorlevel kept.

A session is one DOSBox run: a fresh directory mounted as C:, the files it needs copied in (into directories
of C: when their names say so), and a batch of commands, which may change the current directory. Each
captured step runs one program with its standard output redirected to a file in the root of C: and its
errorlevel written to another (DOSBox itself always exits 0, so the errorlevel only reaches the host through
the batch). Sessions are independent, so several run at once; every one runs under a timeout, because a
program that crashes hangs the emulator.

    session = Session("versions", files={"QUELDRA.COM": path})
    session.command("ver set 3 5")                  # a line of the batch, nothing captured
    step = session.run("QUELDRA", "timesrv")          # output and errorlevel captured
    session.collect("LOG.BIN")                        # a file the batch leaves behind
    failures = run_sessions([session, ...])           # [(session, error)] for timeouts
    step.output, step.errorlevel                      # bytes as written (CR LF kept), int
    session.collected["LOG.BIN"]                      # bytes, or None

`serial` adds a [serial] section, e.g. {"serial1": "nullmodem server:127.0.0.1 port:5000 transparent:1"}.

Quirks the batch works around: a redirection after the arguments is swallowed when the arguments hold an
odd number of double quotes, so the redirection goes right after the program name (the command tail then
begins with two blanks); an unmatched quote is then harmless. Only handle 1 can be redirected.
"""

import concurrent.futures
import os
import shutil
import subprocess
import tempfile
import time

DOSBOX = os.environ.get("QUELDRA_DOSBOX", "dosbox")

# Errorlevels 0 to 255, tested in ascending order: each true test overwrites RC, the last true one stays.
_RC_BAT = "\r\n".join(["@echo off", "set RC=0"] + [f"if errorlevel {n} set RC={n}" for n in range(1, 256)] +
                      ["echo %RC%> C:\\%1.RC", ""])


class SessionError(Exception):
    pass


class Step:
    """One captured program run; output and errorlevel are None until the session has run it."""

    def __init__(self, tag, line):
        self.tag = tag
        self.line = line
        self.output = None
        self.errorlevel = None

    def __repr__(self):
        return f"Step({self.line!r}, errorlevel={self.errorlevel}, output={self.output!r})"


class Session:
    def __init__(self, name, files=None, serial=None, timeout=60, memsize=16):
        self.name = name
        self.files = dict(files or {})  # DOS name (a path in C:, such as QUELDRA\\BIN\\QREDIR.COM) -> host path
        self.serial = dict(serial or {})
        self.timeout = timeout
        self.memsize = memsize
        self.lines = []
        self.steps = []
        self.log = ""  # DOSBox's own output, for diagnosis
        self.seconds = None
        self.collected = {}

    def command(self, line):
        """Adds a batch line (bytes or str, latin-1) whose outcome is not captured."""
        self.lines.append(_bytes(line))

    def run(self, program, arguments=b"", capture_output=True):
        """Adds a run of `program` with the command tail `arguments` (bytes or str, latin-1); its errorlevel
        is captured, and its standard output unless `capture_output` is false (it then goes to the console,
        a device, and step.output stays None)."""
        tag = f"S{len(self.steps):03d}"
        step = Step(tag, _bytes(program) + b" " + _bytes(arguments))
        self.steps.append(step)
        redirection = b" >C:\\" + tag.encode() + b".OUT" if capture_output else b""
        self.lines.append(_bytes(program) + redirection + b" " + _bytes(arguments))
        self.lines.append(b"call C:\\RC.BAT " + tag.encode())
        return step

    def collect(self, name):
        """Asks for a file the session leaves in C: (host names are upper-cased); after the run its bytes
        are in collected[name], None when it was not written."""
        self.collected[name.upper()] = None

    def _conf(self, directory):
        sections = {
            "sdl": {"output": "surface"},
            "dosbox": {"memsize": str(self.memsize)},
            "cpu": {"core": "normal", "cycles": "max"},
            "mixer": {"nosound": "true"},
            "speaker": {"pcspeaker": "false", "tandy": "off", "disney": "false"},
            "sblaster": {"sbtype": "none"},
            "gus": {"gus": "false"},
            "midi": {"mpu401": "none", "mididevice": "none"},
            "joystick": {"joysticktype": "none"},
        }
        if self.serial:
            sections["serial"] = self.serial
        text = []
        for section, values in sections.items():
            text.append(f"[{section}]")
            text += [f"{k}={v}" for k, v in values.items()]
        text += ["[autoexec]", f"mount c {directory}", "c:", "call RUN.BAT", "exit", ""]
        return "\n".join(text)

    def _prepare(self, directory):
        for dos_name, host_path in self.files.items():
            path = os.path.join(directory, *dos_name.upper().replace("\\", "/").split("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            shutil.copyfile(host_path, path)
        with open(os.path.join(directory, "RC.BAT"), "w", newline="") as f:
            f.write(_RC_BAT)
        with open(os.path.join(directory, "RUN.BAT"), "wb") as f:
            f.write(b"\r\n".join([b"@echo off"] + self.lines + [b""]))
        with open(os.path.join(directory, "dosbox.conf"), "w") as f:
            f.write(self._conf(directory))

    def _collect(self, directory):
        for name in self.collected:
            path = os.path.join(directory, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    self.collected[name] = f.read()
        for step in self.steps:
            rc = os.path.join(directory, step.tag + ".RC")
            out = os.path.join(directory, step.tag + ".OUT")
            if os.path.exists(rc):
                with open(rc, "rb") as f:
                    step.errorlevel = int(f.read().strip() or b"-1")
            if os.path.exists(out):
                with open(out, "rb") as f:
                    step.output = f.read()

    def execute(self, directory):
        """Runs the session in `directory` (made empty first); raises SessionError on a timeout."""
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        self._prepare(directory)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        start = time.monotonic()
        try:
            done = subprocess.run(["timeout", "-s", "KILL", str(self.timeout), DOSBOX, "-conf",
                                   os.path.join(directory, "dosbox.conf")],
                                  cwd=directory, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
        finally:
            self.seconds = time.monotonic() - start
        self.log = done.stdout.decode("latin-1")
        self._collect(directory)
        if done.returncode != 0:
            missing = [s.line for s in self.steps if s.errorlevel is None]
            raise SessionError(f"DOSBox session {self.name} ended with status {done.returncode} "
                               f"(137: killed after {self.timeout} s); steps not finished: {missing}")


def usable_cpus():
    """The CPUs this process may run on: fewer than the machine has under taskset or a CPU quota's affinity."""
    try:
        return len(os.sched_getaffinity(0)) or 1
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def run_sessions(sessions, workdir=None, jobs=None):
    """Runs the sessions in parallel, each in its own directory under `workdir` (a temporary one, removed
    afterwards, when None). Returns the list of sessions that failed, as (session, error) pairs."""
    return run_in_parallel(sessions, "dosbox-", (SessionError, OSError), workdir, jobs)


def run_in_parallel(sessions, prefix, errors, workdir, jobs, *arguments):
    """Each session's execute(directory, *arguments) in a pool, in a directory of its own under `workdir` (a
    temporary one named from `prefix`, removed afterwards, when None). Returns the (session, error) pairs of
    those that raised one of `errors`."""
    own = workdir is None
    if own:
        workdir = tempfile.mkdtemp(prefix=prefix)
    # Each session keeps one CPU busy; more at once than there are CPUs only slows every one of them.
    jobs = jobs or min(len(sessions), usable_cpus()) or 1
    failures = []
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            futures = {pool.submit(s.execute, os.path.join(workdir, f"{i:02d}-{s.name}"), *arguments): s
                       for i, s in enumerate(sessions)}
            for future in concurrent.futures.as_completed(futures):
                try:
                    future.result()
                except errors as e:
                    failures.append((futures[future], e))
    finally:
        if own:
            shutil.rmtree(workdir, ignore_errors=True)
    return failures


def _bytes(text):
    return text if isinstance(text, bytes) else text.encode("latin-1")
