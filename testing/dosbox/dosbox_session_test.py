#!/usr/bin/env python3
"""The DOSBox session runner on programs of a few bytes made here: errorlevels across their range, output
bytes as written, a command tail with an unmatched quote, parallel sessions, files in directories of C: and
steps run from one, COM1 reaching a TCP port through the [serial] section, and a hang cut off by the
timeout."""

import os
import socket
import sys
import tempfile
import threading
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox_session as dosbox  # noqa: E402


def exits_with(status):
    return bytes([0xB8, status, 0x4C, 0xCD, 0x21])  # mov ax,4Cxxh; int 21h


# Writes its command tail (PSP:81h, length at 80h) to handle 1, then ends with errorlevel 0.
ECHO_TAIL = bytes([
    0x8A, 0x0E, 0x80, 0x00,  # mov cl,[80h]
    0x30, 0xED,              # xor ch,ch
    0xBA, 0x81, 0x00,        # mov dx,81h
    0xBB, 0x01, 0x00,        # mov bx,1
    0xB4, 0x40,              # mov ah,40h
    0xCD, 0x21,              # int 21h
]) + exits_with(0)

HANG = bytes([0xEB, 0xFE])  # jmp $

# Writes "Q" to the UART at 3F8h (COM1), waits a moment for it to leave, and ends.
SEND_Q = bytes([0xBA, 0xF8, 0x03, 0xB0, 0x51, 0xEE, 0xB9, 0xFF, 0xFF, 0xE2, 0xFE]) + exits_with(0)


class SessionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = os.environ.get("TEST_TMPDIR") or tempfile.mkdtemp(prefix="dosbox-session-test-")
        os.makedirs(cls.dir, exist_ok=True)
        programs = {"SHOWTAIL.COM": ECHO_TAIL, "HANG.COM": HANG, "SENDQ.COM": SEND_Q}
        programs.update({f"EXIT{n}.COM": exits_with(n) for n in (0, 1, 7, 128, 254, 255)})
        cls.files = {}
        for name, code in programs.items():
            path = os.path.join(cls.dir, name)
            with open(path, "wb") as f:
                f.write(code)
            cls.files[name] = path

    def test_errorlevels_output_and_parallel_sessions(self):
        sessions, expected = [], []
        for i in range(3):
            s = dosbox.Session(f"s{i}", files=self.files)
            for n in (0, 1, 7, 128, 254, 255):
                expected.append((s.run(f"EXIT{n}"), n, b""))
            s.command("echo done> DONE.TXT")
            s.collect("done.txt")
            tail = b'one "two \xe9\t' + str(i).encode()
            expected.append((s.run("SHOWTAIL", tail), 0, b"  " + tail))
            expected.append((s.run("EXIT7", capture_output=False), 7, None))
            sessions.append(s)
        self.assertEqual(dosbox.run_sessions(sessions, os.path.join(self.dir, "runs")), [])
        for step, errorlevel, output in expected:
            self.assertEqual((step.errorlevel, step.output), (errorlevel, output), step.line)
        for s in sessions:
            self.assertEqual(s.collected["DONE.TXT"], b"done\r\n")
            self.assertIsNone(s.collected.get("MISSING.TXT"))

    def test_files_in_directories_and_steps_run_elsewhere_are_captured(self):
        s = dosbox.Session("directories", files={"TOOLS\\BIN\\EXIT7.COM": self.files["EXIT7.COM"],
                                                 "tools/bin/showtail.com": self.files["SHOWTAIL.COM"]})
        s.command("CD \\TOOLS\\BIN")
        steps = [s.run("EXIT7"), s.run("C:\\TOOLS\\BIN\\SHOWTAIL", "x")]
        self.assertEqual(dosbox.run_sessions([s], os.path.join(self.dir, "directories")), [])
        self.assertEqual([(step.errorlevel, step.output) for step in steps], [(7, b""), (0, b"  x")])

    def test_serial_section_connects_com1_to_a_tcp_port(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(30)
        received = []

        def serve():
            connection, _ = listener.accept()
            connection.settimeout(30)
            received.append(connection.recv(16))
            connection.close()

        thread = threading.Thread(target=serve)
        thread.start()
        port = listener.getsockname()[1]
        s = dosbox.Session("serial", files=self.files,
                           serial={"serial1": f"nullmodem server:127.0.0.1 port:{port} transparent:1"})
        step = s.run("SENDQ")
        self.assertEqual(dosbox.run_sessions([s]), [])
        thread.join()
        listener.close()
        self.assertEqual(step.errorlevel, 0)
        self.assertEqual(received, [b"Q"])

    def test_a_hang_is_cut_off_and_reported(self):
        s = dosbox.Session("hang", files=self.files, timeout=3)
        before = s.run("EXIT7")
        hung = s.run("HANG")
        failures = dosbox.run_sessions([s])
        self.assertEqual(len(failures), 1)
        self.assertIn("HANG", str(failures[0][1]))
        self.assertEqual(before.errorlevel, 7)
        self.assertIsNone(hung.errorlevel)
        # Cut off, not left to hang: well short of what a hang would last, whatever DOSBox's start-up costs on
        # a busy machine.
        self.assertLess(s.seconds, 30)


if __name__ == "__main__":
    unittest.main()
