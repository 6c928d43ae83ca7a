#!/usr/bin/env python3
"""Fails when QREDIR's resident code calls or jumps to code outside the resident part: the loader's memory
is given back to DOS when the program stays resident, so such a call would run whatever lies there later.

    check_resident.py QREDIR.elf
"""

import re
import subprocess
import sys


def symbol(elf, name):
    out = subprocess.run(["nm", elf], capture_output=True, text=True, check=True).stdout
    m = re.search(r"^([0-9a-f]+) \w " + re.escape(name) + "$", out, re.M)
    return int(m.group(1), 16)


def main():
    elf = sys.argv[1]
    start, end = 0x100, symbol(elf, "__qr_ip_end")
    listing = subprocess.run(["objdump", "-d", "-m", "i8086", "-j", ".resident", elf], capture_output=True,
                             text=True, check=True).stdout
    bad = []
    for line in listing.splitlines():
        m = re.match(r"\s*([0-9a-f]+):.*\t(call|jmp|j[a-z]+|loop\w*)\w*\s+([0-9a-f]+) <([^>]+)>", line)
        # At 100h: the program's start, a jump to the loader's start-up.
        if m and int(m.group(1), 16) != start and not start <= int(m.group(3), 16) < end:
            bad.append(f"{m.group(1)}: {m.group(2)} {m.group(4)}")
    for b in bad:
        print("QREDIR: resident code reaches outside the resident part:", b, file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
