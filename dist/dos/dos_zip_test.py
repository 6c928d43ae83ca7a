#!/usr/bin/env python3
"""Checks the DOS package: unpacked by Info-ZIP's unzip it holds exactly the FreeDOS layout, in 8.3 names;
its text files are CR LF, ASCII, under 80 columns; the LSM has its fields; the .COM files are the built
ones; the DOS guide names every QREDIR option of the README's table; and making it again, at other times
in other time zones, gives the same bytes.

    dos_zip_test.py --zip QUELDRA.ZIP --version V --readme README.md --make "COMMAND;ARGS..." PROGRAM.COM...
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

LAYOUT = ["APPINFO/QUELDRA.LSM", "BIN/QREDIR.COM", "BIN/QUELDRA.COM", "DOC/QUELDRA/LICENSE.TXT",
          "DOC/QUELDRA/README.TXT"]
LSM_FIELDS = ["Title", "Version", "Entered-date", "Description", "Keywords", "Author", "Maintained-by",
              "Platforms", "Copying-policy"]
# A DOS file name: up to 8 characters, optionally a dot and up to 3 more, of the characters FAT allows.
DOS_NAME = re.compile(r"^[A-Z0-9_$~!#%&'(){}@^`-]{1,8}(\.[A-Z0-9_$~!#%&'(){}@^`-]{1,3})?$")

failures = []


def fail(text):
    failures.append(text)


def check_text(name, data):
    if not data.endswith(b"\r\n"):
        fail("%s does not end with CR LF" % name)
    lines = data.split(b"\r\n")[:-1]
    for number, line in enumerate(lines, 1):
        if b"\r" in line or b"\n" in line:
            fail("%s:%d has a line end other than CR LF" % (name, number))
        if len(line) >= 80:
            fail("%s:%d is %d columns" % (name, number, len(line)))
        if any(not 0x20 <= byte <= 0x7E for byte in line.replace(b"\n", b"").replace(b"\r", b"")):
            fail("%s:%d holds a byte outside printable ASCII" % (name, number))
    return [line.decode("ascii", "replace") for line in lines]


def check_lsm(lines, version):
    if not lines or lines[0] != "Begin3" or lines[-1] != "End":
        fail("the LSM is not Begin3 ... End")
    fields = {}
    for line in lines[1:-1]:
        match = re.match(r"^([A-Za-z-]+):\s+(.*)$", line)
        if match:
            fields[match.group(1)] = match.group(2)
    for field in LSM_FIELDS:
        if not fields.get(field):
            fail("the LSM has no %s" % field)
    if fields.get("Version") != version:
        fail("the LSM's Version is %r, the project's %r" % (fields.get("Version"), version))
    if fields.get("Copying-policy") != "MIT":
        fail("the LSM's Copying-policy is %r" % fields.get("Copying-policy"))
    return fields


def qredir_options(readme):
    """The options in the first column of the README's QREDIR table headed "option": /N:, /U, ..."""
    options, in_table = [], False
    for line in readme.splitlines():
        if not line.startswith("|"):
            in_table = False
            continue
        first = line.strip("|").split("|")[0].strip()
        if first == "option":
            in_table = True
        elif in_table:
            options += re.findall(r"`(/[A-Z]:?)", first)
    return options


def make(command, output, programs, tz):
    done = subprocess.run(command + ["--output", output] + programs, env=dict(os.environ, TZ=tz),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return done.returncode, done.stdout.decode(errors="replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--make", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    command = args.make.split(";")

    with tempfile.TemporaryDirectory() as scratch:
        tested = subprocess.run(["unzip", "-tq", args.zip], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if tested.returncode != 0:
            fail("unzip -t: " + tested.stdout.decode(errors="replace"))
        unpacked = os.path.join(scratch, "unpacked")
        subprocess.run(["unzip", "-q", args.zip, "-d", unpacked], check=True)
        found = sorted(os.path.relpath(os.path.join(folder, name), unpacked)
                       for folder, _, names in os.walk(unpacked) for name in names)
        if found != LAYOUT:
            fail("the package holds %s, not %s" % (found, LAYOUT))
        for path in found:
            for part in path.split("/"):
                if not DOS_NAME.match(part):
                    fail("%s: %r is not an 8.3 DOS name" % (path, part))

        def read(name):
            with open(os.path.join(unpacked, name), "rb") as f:
                return f.read()

        fields = {}
        if found == LAYOUT:
            guide = "\n".join(check_text("README.TXT", read("DOC/QUELDRA/README.TXT")))
            with open(args.readme) as f:
                options = qredir_options(f.read())
            if not options:
                fail("the README has no QREDIR table headed \"option\"")
            for option in options:
                if not re.search(r"(^|\s)%s" % re.escape(option), guide, re.M):
                    fail("the DOS guide (dist/dos/README.TXT) does not describe QREDIR's %s" % option)
            check_text("LICENSE.TXT", read("DOC/QUELDRA/LICENSE.TXT"))
            fields = check_lsm(check_text("QUELDRA.LSM", read("APPINFO/QUELDRA.LSM")), args.version)
            if b"MIT License" not in read("DOC/QUELDRA/LICENSE.TXT"):
                fail("LICENSE.TXT is not the MIT License")
            for program in args.programs:
                with open(program, "rb") as f:
                    if read("BIN/" + os.path.basename(program)) != f.read():
                        fail("BIN/%s is not the built %s" % (os.path.basename(program), program))

        # Every entry carries the release date, not the time it was made.
        with zipfile.ZipFile(args.zip) as z:
            for info in z.infolist():
                day = "%04d-%02d-%02d" % info.date_time[:3]
                if day != fields.get("Entered-date"):
                    fail("%s is dated %s, the release %s" % (info.filename, day, fields.get("Entered-date")))

        # Made again from copies of the programs dated now, and in two other time zones: the same bytes.
        copies = os.path.join(scratch, "copies")
        os.mkdir(copies)
        programs = []
        for program in args.programs:
            programs.append(shutil.copy(program, copies))
        with open(args.zip, "rb") as f:
            built = f.read()
        for tz in ("America/New_York", "Asia/Tokyo"):
            again = os.path.join(scratch, "again-%s.zip" % tz.replace("/", "-"))
            status, output = make(command, again, programs, tz)
            if status != 0:
                fail("making it again failed: " + output)
                continue
            with open(again, "rb") as f:
                if f.read() != built:
                    fail("made again under TZ=%s, it differs from the build's" % tz)

        # A guide line of 80 columns is refused, not shipped.
        source = command[command.index("--source-dir") + 1]
        bad_source = os.path.join(scratch, "bad")
        shutil.copytree(source, bad_source)
        with open(os.path.join(bad_source, "README.TXT"), "a") as f:
            f.write("x" * 80 + "\n")
        bad = list(command)
        bad[bad.index("--source-dir") + 1] = bad_source
        status, output = make(bad, os.path.join(scratch, "bad.zip"), programs, "UTC")
        if status == 0 or "80 columns" not in output:
            fail("a README.TXT line of 80 columns was not refused: status %d, %s" % (status, output))

    for text in failures:
        print("dos_package: " + text, file=sys.stderr)
    if not failures:
        print("dos_package: %s holds the DOS layout and is made the same each time" % args.zip)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
