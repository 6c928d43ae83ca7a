#!/usr/bin/env python3
"""Makes the DOS package: a ZIP in the FreeDOS layout, with Info-ZIP's zip.

    dos_zip.py --output QUELDRA.ZIP --version V --changelog debian/changelog --source-dir dist/dos
               --license LICENSE QUELDRA.COM QREDIR.COM

The text files get CR LF line ends and are refused unless they are ASCII in lines of at most 79 columns.
Every entry carries the date of the changelog's latest entry and the same mode, no extra fields, and the
entries are added in one order, so two builds of the same files give the same bytes."""
import argparse
import email.utils
import os
import re
import subprocess
import sys
import tempfile

NAME = "QUELDRA"
MAX_COLUMNS = 79


def release_time(changelog):
    """The time of the changelog's latest entry, as seconds since 1970."""
    with open(changelog) as f:
        for line in f:
            match = re.match(r"^ -- .+ <.+>  (.+)$", line.rstrip("\n"))
            if match:
                return int(email.utils.parsedate_to_datetime(match.group(1)).timestamp())
    sys.exit("dos_zip: no dated entry in %s" % changelog)


def dos_text(text, origin):
    lines = text.replace("\r\n", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for number, line in enumerate(lines, 1):
        if len(line) > MAX_COLUMNS:
            sys.exit("dos_zip: %s:%d is %d columns, more than %d" % (origin, number, len(line), MAX_COLUMNS))
        if any(not (" " <= c <= "~") for c in line):
            sys.exit("dos_zip: %s:%d holds a character outside printable ASCII" % (origin, number))
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--output", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--changelog", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--license", required=True)
    parser.add_argument("--zip", required=True, help="Info-ZIP's zip, as the build found it")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()

    when = release_time(args.changelog)
    date = email.utils.formatdate(when, usegmt=True)
    day = "%04d-%02d-%02d" % tuple(email.utils.parsedate(date)[:3])

    def template(name):
        with open(os.path.join(args.source_dir, name)) as f:
            return f.read().replace("@VERSION@", args.version).replace("@DATE@", day)

    with open(args.license) as f:
        license_text = f.read()
    entries = {
        "APPINFO/%s.LSM" % NAME: dos_text(template("QUELDRA.LSM.in"), "QUELDRA.LSM.in"),
        "DOC/%s/README.TXT" % NAME: dos_text(template("README.TXT"), "README.TXT"),
        "DOC/%s/LICENSE.TXT" % NAME: dos_text(license_text, args.license),
    }
    for program in args.programs:
        with open(program, "rb") as f:
            entries["BIN/" + os.path.basename(program).upper()] = f.read()

    with tempfile.TemporaryDirectory() as stage:
        names = sorted(entries)
        for name in names:
            path = os.path.join(stage, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(entries[name])
            os.chmod(path, 0o644)
            os.utime(path, (when, when))
        output = os.path.abspath(args.output)
        partial = output + ".partial"
        if os.path.exists(partial):
            os.remove(partial)
        # -X: no extra fields (owner, times); -D: no folder entries; UTC, since a ZIP's times are local.
        subprocess.run([args.zip, "-X", "-D", "-q", "-9", partial] + names, cwd=stage, check=True,
                       env=dict(os.environ, TZ="UTC0"))
        os.replace(partial, output)


if __name__ == "__main__":
    main()
