"""What QTESTRED.COM, the DOSBox tests' resident test redirector, writes: its log of DOS calls (command D)
and the DOS date and time (command T). The layouts are described at the top of qtestred.S."""

import struct


class Log:
    def __init__(self, data):
        self.count, self.dropped, self.length, self.seen = struct.unpack_from("<4H", data)
        self.name = data[8:40].split(b"\0")[0]
        self.parameter_descriptor = data[40:48].split(b"\0")[0]
        self.data_descriptor = data[48:64].split(b"\0")[0]
        self.entries = [struct.unpack_from("<9H", data, 64 + 18 * i) for i in range(self.count)]
        # The shell's EXEC calls (AX=4B00h) are the program's start and the next command's.
        self.calls = [e[1:] for e in self.entries if e[0] == 0x21 and e[1] != 0x4B00]
        self.case_map = [(e[1] & 0xFF, e[1] >> 8) for e in self.entries if e[0] == 0xCA]

    def services(self):
        return [ax >> 8 if ax >> 8 not in (0x38, 0x44, 0x5F) else ax for ax, *_ in self.calls]

    def call(self, ah):
        found = [c for c in self.calls if c[0] >> 8 == ah]
        return found[0] if found else None


def date_time(data):
    year, month, day, _, hours, minutes, seconds, _ = struct.unpack("<HBBBBBBB", data)
    return (year, month, day), (hours, minutes, seconds)


def hundredths_of_day(data):
    """The DOS time of day from command T, in hundredths of a second since midnight."""
    hours, minutes, seconds, hundredths = struct.unpack_from("<BBBB", data, 5)
    return ((hours * 60 + minutes) * 60 + seconds) * 100 + hundredths
