"""What the DOSBox tests run on the host beside DOSBox: one way to start and stop a child process, the time
servers (chronyd, a scripted SNTP server), queldra-gateway, slirp on a TCP port, the slirp peer, dnsmasq,
and the network namespace with only loopback that all of it runs in when slirp is one of them.

    child = Started([path, ...])            # stdin and stdout closed, stderr read line by line
    child.log.wait_for(r"listening on (\\d+)")
    child.stop()                            # SIGTERM, then SIGKILL after 5 s; its exit status
"""

import datetime
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

SKIP = 77  # ctest's skip status for these tests
HOST = "10.0.2.2"  # slirp's name for the host's 127.0.0.1
OFF_LINK = "192.0.2.1"  # a loopback address in the namespace, off the guest's subnet
NTP_EPOCH = 2208988800
# The scripted server's time: every answer says 13:14:15.5 UTC on this day, so the time QREDIR hands over
# aligned is 13:14:16.
FIXED = datetime.datetime(2031, 5, 17, 13, 14, 15, 500000, tzinfo=datetime.timezone.utc)
FIXED_ALIGNED = (2031, 5, 17, 13, 14, 16)


class Lines:
    """A child's output read line by line on a thread, so that it can be waited for."""

    def __init__(self, stream):
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            with self.cond:
                self.lines.append(raw.decode("latin-1").rstrip("\n"))
                self.cond.notify_all()

    def wait_for(self, pattern, timeout=10):
        until = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines:
                    m = re.search(pattern, line)
                    if m:
                        return m
                left = until - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def text(self):
        with self.cond:
            return "\n".join(self.lines)


class Started:
    """A child process, ended by its id. Its standard error is `log` (or goes to the file `log_path`); its
    standard output is `out` when `stdout` is true; with `stdin` true it has a pipe, closed first on stop."""

    def __init__(self, argv, env=None, stdin=False, stdout=False, log_path=None):
        self.log_file = open(log_path, "w") if log_path else None
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                                        stdout=subprocess.PIPE if stdout else subprocess.DEVNULL,
                                        stderr=self.log_file or subprocess.PIPE)
        if not log_path:
            self.log = Lines(self.process.stderr)
        self.out = Lines(self.process.stdout) if stdout else None

    def stop(self, sig=signal.SIGTERM):
        if self.process.stdin:
            self.process.stdin.close()
        elif self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            status = self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        if self.log_file:
            self.log_file.close()
        return status


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Chrony(Started):
    """The chronyd fixture, its clock three days ahead, on a UDP port of 127.0.0.1; it ends when its standard
    input closes."""

    def __init__(self, helper):
        super().__init__([helper, "+3d"], stdin=True, stdout=True)
        m = self.out.wait_for(r"^(\d+)$", timeout=30)
        if m is None:
            self.stop()
            raise RuntimeError("chronyd did not start: " + self.log.text())
        self.port = int(m.group(1))


class Gateway(Started):
    """queldra-gateway on a TCP port of loopback (DOSBox's null-modem connects to it), knowing timesrv as the
    given port of 127.0.0.1."""

    def __init__(self, path, chrony_port, align=True):
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUELDRA_")}
        env["QUELDRA_HOSTS"] = f"timesrv=127.0.0.1:{chrony_port}"
        env["QUELDRA_ALIGN"] = "on" if align else "off"
        super().__init__([path, "0"], env=env)
        m = self.log.wait_for(r"listening on 127\.0\.0\.1:(\d+)")
        self.port = int(m.group(1)) if m else None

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


class Peer(Started):
    """The slirp peer (testing/slirp_peer), listening on a port of its choosing, its log in a file."""

    def __init__(self, path, log_path, *options):
        self.log_path = log_path
        super().__init__([path, "--port", "0", "--log", *options], stdout=True, log_path=log_path)
        found = self.out.wait_for(r"listening on (\d+)")
        self.port = int(found.group(1)) if found else None

    def wait_end(self):
        """It ends with its connection, when DOSBox exits."""
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass

    def log(self):
        """Its log so far (the peer writes it line by line)."""
        with open(self.log_path) as f:
            return f.read()


def start_slirp(directory):
    """socat on a TCP port, a slirp-fullbolt on a pseudo-terminal for each connection; (socat, port)."""
    wrapper = os.path.join(directory, "slirp.sh")
    with open(wrapper, "w") as f:
        # nozeros: otherwise five 0 bytes a second apart end slirp.
        f.write(f'#!/bin/sh\nHOME={directory} exec slirp-fullbolt "host addr 127.0.0.1" nozeros\n')
    os.chmod(wrapper, 0o755)
    port = free_port()
    socat = Started(["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr,fork",
                     f"EXEC:{wrapper},pty,rawer,setsid,ctty"])
    for _ in range(100):
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                break
        time.sleep(0.02)
    return socat, port


def start_dnsmasq(directory, names=("ntpsrv.test",), port=53):
    """dnsmasq knowing `names` as HOST, and answering NXDOMAIN for any other name in test."""
    hosts = os.path.join(directory, "hosts")
    with open(hosts, "w") as f:
        f.write(f"{HOST} {' '.join(names)}\n")
    return Started(["dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
                    "--local=/test/", f"--addn-hosts={hosts}", "--listen-address=127.0.0.1", "--bind-interfaces",
                    f"--port={port}", "--user=root", "--pid-file=", "--log-facility=-"])


def ntp(when):
    seconds = when.timestamp() + NTP_EPOCH
    whole = int(seconds)
    # Past 2036 the seconds wrap into the next era, as on the wire.
    return (whole & 0xFFFFFFFF) << 32 | int((seconds - whole) * 2**32)


class ScriptedServer:
    """An SNTP server on a UDP port of `address` that answers as `kind` says (good, leap, deny, rate, forged,
    silent) with the time `when`, and counts the requests."""

    def __init__(self, kind, port=0, address="127.0.0.1", when=FIXED):
        self.kind = kind
        self.when = when
        self.requests = 0
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind((address, port))
        self.port = self.socket.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                data, peer = self.socket.recvfrom(512)
            except OSError:
                return
            if len(data) < 48:
                continue
            self.requests += 1
            if self.kind == "silent":
                continue
            self.socket.sendto(self.answer(data[40:48]), peer)

    def answer(self, origin):
        leap, stratum, reference_id = 0, 2, b"GOOD"
        if self.kind == "leap":
            leap = 3
        elif self.kind in ("deny", "rate"):
            stratum, reference_id = 0, self.kind.upper().encode()
        if self.kind == "forged":
            origin = bytes(b ^ 0x5A for b in origin)
        stamp = struct.pack(">Q", ntp(self.when))
        return (struct.pack(">BBbbII4s", leap << 6 | 4 << 3 | 4, stratum, 6, -20, 0, 0x0100, reference_id) +
                struct.pack(">Q", ntp(self.when - datetime.timedelta(seconds=30))) + origin + stamp + stamp)

    def close(self):
        self.socket.close()


# --- The network namespace ---------------------------------------------------------------------------------

def enter_namespace():
    """Runs the script that was started again in a network and mount namespace of its own; returns its
    status."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        print("skipped: needs root and unshare for a network namespace with only loopback")
        return SKIP
    probe = subprocess.run(["unshare", "-n", "-m", "true"], capture_output=True)
    if probe.returncode != 0:
        print("skipped: unshare -n -m refused: " + probe.stderr.decode(errors="replace").strip())
        return SKIP
    return subprocess.run(["unshare", "-n", "-m", sys.executable, os.path.abspath(sys.argv[0]), "--inside"] +
                          sys.argv[1:]).returncode


def isolate(directory, addresses=()):
    """Loopback up (with `addresses` beside 127.0.0.1), nothing else; a resolv.conf naming 127.0.0.1 over the
    host's (in this namespace only)."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    for address in addresses:
        subprocess.run(["ip", "addr", "add", f"{address}/32", "dev", "lo"], check=True)
    resolv = os.path.join(directory, "resolv.conf")
    with open(resolv, "w") as f:
        f.write("nameserver 127.0.0.1\n")
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    subprocess.run(["mount", "--bind", resolv, "/etc/resolv.conf"], check=True)
    links = subprocess.run(["ip", "-o", "link"], capture_output=True, text=True, check=True).stdout.splitlines()
    if len(links) != 1 or ": lo:" not in links[0]:
        raise RuntimeError(f"the namespace has more than loopback: {links}")
