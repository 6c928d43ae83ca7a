#!/usr/bin/env python3
"""Fails when QREDIR's resident code calls or jumps to code outside the resident part: the loader's memory
is given back to DOS when the program stays resident, so such a call would run whatever lies there later.

    check_resident.py QREDIR.elf
"""

import re
import subprocess
import sys


def symbols(elf):
    """name: (address, nm's type letter)."""
    out = subprocess.run(["nm", elf], capture_output=True, text=True, check=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            found[parts[2]] = (int(parts[0], 16), parts[1])
    return found


def main():
    elf = sys.argv[1]
    start = 0x100
    table = symbols(elf)
    bad = []
    # The services may reach themselves alone; each link itself and the services. The IP link's code before
    # __qr_slip_end is kept over SLIP without the packet-driver path after it, so it must not reach that.
    slip_end = table["__qr_slip_end"][0]
    for section, end in ((".resident", "__qr_links"), (".gateway_link", "__qr_gateway_end"),
                         (".ip_link", "__qr_ip_end")):
        end = table[end][0]
        listing = subprocess.run(["objdump", "-d", "-m", "i8086", "-j", section, elf], capture_output=True,
                                 text=True, check=True).stdout
        in_code = True
        for line in listing.splitlines():
            # Only code: the data that shares the section (buffers, tables) disassembles to nonsense.
            head = re.match(r"[0-9a-f]+ <([^>]+)>:$", line)
            if head:
                in_code = table.get(head.group(1), (0, "t"))[1] in "tTwW"
                continue
            if not in_code:
                continue
            m = re.match(r"\s*([0-9a-f]+):.*\t(call|jmp|j[a-z]+|loop\w*)\w*\s+([0-9a-f]+) <([^>]+)>", line)
            # At 100h: the program's start, a jump to the loader's start-up.
            if not m or int(m.group(1), 16) == start:
                continue
            at, target = int(m.group(1), 16), int(m.group(3), 16)
            limit = slip_end if section == ".ip_link" and at < slip_end else end
            if not start <= target < limit:
                bad.append(f"{section} {m.group(1)}: {m.group(2)} {m.group(4)}")
    for b in bad:
        print("QREDIR: resident code reaches outside the resident part:", b, file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
