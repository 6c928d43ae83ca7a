#!/usr/bin/env python3
"""Fails when QREDIR's resident part refers to anything outside itself: the loader's memory is given back to
DOS when the program stays resident, so a call into it, or a constant or variable read from it, would find
whatever lies there later.

It reads the relocations the link kept (ld --emit-relocs) in the linked ELF image, code and data alike: every
place in a resident section that the linker filled with an address. The target of each must lie in the part
that place belongs to: the services' part (.resident) in itself; the gateway link in the services' part or
itself; the IP link in the services' part or itself, and its SLIP part (before __qr_slip_end, kept without
the packet-driver path after it) not in the packet path. The one exception is the program's first
instruction at 100h, its jump to the loader's start-up.

    check_resident.py QREDIR.elf
    check_resident.py --self-test    (a reference planted in a copy of the image is caught)
"""

import struct
import sys

SHT_SYMTAB, SHT_REL = 2, 9
SHN_UNDEF, SHN_ABS = 0, 0xFFF1
STT_SECTION = 3
# i386 relocation types: absolute and PC-relative, by width in bytes.
ABSOLUTE = {1: 4, 20: 2, 22: 1}  # R_386_32, R_386_16, R_386_8
RELATIVE = {2: 4, 21: 2, 23: 1}  # R_386_PC32, R_386_PC16, R_386_PC8
START = 0x100


class Elf:
    def __init__(self, data):
        self.data = data
        if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
            raise ValueError("not a 32-bit little-endian ELF file")
        shoff, = struct.unpack_from("<I", data, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x2E)
        self.sections = []
        for i in range(shnum):
            name, kind, _, addr, offset, size, link, info, _, entsize = struct.unpack_from(
                "<10I", data, shoff + i * shentsize)
            self.sections.append(dict(name=name, kind=kind, addr=addr, offset=offset, size=size, link=link,
                                      info=info, entsize=entsize))
        names = self.sections[shstrndx]
        for s in self.sections:
            s["name"] = self.string(names, s["name"])
        self.symbols = []
        for s in self.sections:
            if s["kind"] == SHT_SYMTAB:
                strings = self.sections[s["link"]]
                for at in range(s["offset"], s["offset"] + s["size"], 16):
                    name, value, _, info, _, shndx = struct.unpack_from("<IIIBBH", data, at)
                    self.symbols.append(dict(name=self.string(strings, name), value=value, kind=info & 0xF,
                                             shndx=shndx))

    def string(self, table, at):
        start = table["offset"] + at
        return self.data[start:self.data.index(b"\0", start)].decode()

    def section(self, name):
        return next(s for s in self.sections if s["name"] == name)

    def symbol(self, name):
        return next(s["value"] for s in self.symbols if s["name"] == name)

    def relocations(self, target):
        """(place, type, symbol, the address the place holds) for every relocation into section `target`."""
        for rel in self.sections:
            if rel["kind"] != SHT_REL or self.sections[rel["info"]] is not target:
                continue
            for at in range(rel["offset"], rel["offset"] + rel["size"], 8):
                place, info = struct.unpack_from("<II", self.data, at)
                kind, symbol = info & 0xFF, self.symbols[info >> 8]
                width = ABSOLUTE.get(kind) or RELATIVE.get(kind)
                if width is None:
                    raise ValueError(f"relocation type {kind} at {place:04x} is not one this check knows")
                where = target["offset"] + place - target["addr"]
                held = int.from_bytes(self.data[where:where + width], "little", signed=kind in RELATIVE)
                address = (place + width + held) & 0xFFFF if kind in RELATIVE else held
                yield place, kind, symbol, address


def faults(elf):
    links, slip_end = elf.symbol("__qr_links"), elf.symbol("__qr_slip_end")
    parts = {".resident": links, ".gateway_link": elf.symbol("__qr_gateway_end"),
             ".ip_link": elf.symbol("__qr_ip_end")}
    if not any(s["kind"] == SHT_REL for s in elf.sections):
        return ["the image has no relocations: link it with --emit-relocs"]
    found = []
    for name, end in parts.items():
        section = elf.section(name)
        for place, kind, symbol, address in elf.relocations(section):
            if place == START + 1 and symbol["name"] == "_start":
                continue
            limit = slip_end if name == ".ip_link" and place < slip_end else end
            # A named symbol's own address, so that a pointer one past an array's end is not taken for a
            # reference beyond it; a section's symbol by the address the place holds.
            target = address if symbol["kind"] == STT_SECTION or symbol["shndx"] == SHN_UNDEF else symbol["value"]
            inside = symbol["shndx"] == SHN_ABS or symbol["shndx"] < len(elf.sections) and \
                elf.sections[symbol["shndx"]]["name"] in (".resident", name)
            if not (START <= target < limit and inside):
                what = symbol["name"] or elf.sections[symbol["shndx"]]["name"]
                found.append(f"{name} {place:04x}: refers to {what} at {target:04x}")
    return found


def self_test(path):
    """Plants, in a copy of the image, a reference from the services' part to the loader's data."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    elf = Elf(bytes(data))
    if faults(elf):
        print("self-test: the image itself has faults", file=sys.stderr)
        return 1
    rodata = elf.section(".rodata")
    # Turn the first absolute 16-bit reference of .resident into one to the loader's constants.
    resident = elf.section(".resident")
    for place, kind, symbol, address in elf.relocations(resident):
        if kind == 20 and symbol["kind"] == STT_SECTION:
            struct.pack_into("<H", data, resident["offset"] + place - resident["addr"], rodata["addr"])
            break
    else:
        print("self-test: no reference to plant on", file=sys.stderr)
        return 1
    found = faults(Elf(bytes(data)))
    print(f"self-test: the planted reference gives {found}")
    return 0 if len(found) == 1 else 1


def main():
    if sys.argv[1] == "--self-test":
        return self_test(sys.argv[2])
    with open(sys.argv[1], "rb") as f:
        found = faults(Elf(f.read()))
    for fault in found:
        print("QREDIR: resident part reaches outside itself:", fault, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
