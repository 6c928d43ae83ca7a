#!/usr/bin/env python3
"""Independent model of the name canonicalization: path type classification, canonical form of path
components and canonical form of whole paths.

Written from the rules alone, so that the C++ library can be checked against it case by case
(differential.py). Everything works on bytes; names are given without their terminating NUL.

    classify_path(name, check_chars)                  -> (result, type or None)
    canonicalize_components(source, buffer_prefix, floor, limit, flags) -> (result, text or None)
    canonicalize_path(path, output_length, prefix, type_in) -> (result, output_state, type)

Run with --self-test to check the model against the documented cases.
"""

import sys

kErrorInvalidName = 123
kErrorBufferTooSmall = 2123
kErrorCanonicalRefused = 2140
kErrorPathTooLong = 2354

PATHTYPE_WILDCARD = 0x0001
PATHTYPE_ROOTED = 0x0002
PATHTYPE_DRIVE = 0x0004
PATHTYPE_NAMESPACE = 0x0800
PATHTYPE_UNC = 0x1000
PATHTYPE_PATH = 0x2000
PATHTYPE_DEVICE = 0x4000
PATHTYPE_NAMESPACE_ONLY = 0x8000
PATHTYPE_UNC_COMPUTER = 0x1030
PATHTYPE_NS_MAILSLOT = 0x0800

SEPARATORS = b"\\/"
WILDCARDS = b"*?"
INVALID_CHARS = set(range(0x01, 0x20)) | set(b'"[]|<>+=;,')

NAMESPACE_TABLE = (
    (b"mailslot", 0x0800),
    (b"sem", 0x0900),
    (b"pipe", 0x0B00),
    (b"sharemem", 0x0A00),
    (b"comm", 0x0C00),
    (b"print", 0x0D00),
)

DEVICES3 = ((b"AUX", 0x4020), (b"PRN", 0x4010), (b"NUL", 0x4050), (b"CON", 0x4040))
DEVICES4 = ((b"COM", 0x4020), (b"LPT", 0x4010))

# Code page 437: the only bytes from 80h up that have a distinct upper-case form.
CASE_MAP_HIGH = {
    0x81: 0x9A, 0x82: 0x90, 0x84: 0x8E, 0x86: 0x8F, 0x87: 0x80, 0x91: 0x92, 0x94: 0x99, 0xA4: 0xA5,
}

# Result of canonicalize_components when step 7 meets ":" before a write position on the limit: the rules
# leave that case to the implementer, so there is nothing to compare.
LEFT_OPEN = "left open"


def _at(text, i):
    """The byte at i, or 0 (the terminator) at and past the end."""
    return text[i] if 0 <= i < len(text) else 0


def _is_sep(c):
    return c in SEPARATORS


def _is_letter(c):
    return 0x41 <= c <= 0x5A or 0x61 <= c <= 0x7A


def _is_digit(c):
    return 0x30 <= c <= 0x39


def _ascii_fold(c):
    return c - 0x20 if 0x61 <= c <= 0x7A else c


def _ascii_upper(text):
    return bytes(_ascii_fold(c) for c in text)


def _starts_with_one_sep(text):
    return _is_sep(_at(text, 0)) and not _is_sep(_at(text, 1))


def _has_wildcard(text):
    return any(c in WILDCARDS for c in text)


# --- Path type classification -------------------------------------------------------------------------


def check_components(text):
    if b":" in text:
        return 0
    if _is_sep(_at(text, 0)):
        text = text[1:]
        if not text:
            return PATHTYPE_PATH
    wild = 0
    component = bytearray()
    parts = []
    for c in text:
        if _is_sep(c):
            parts.append(bytes(component))
            component = bytearray()
        else:
            component.append(c)
    parts.append(bytes(component))
    for part in parts:
        if not part:
            return 0
        if b"." not in part:
            if len(part) > 8:
                return 0
        elif part.startswith(b".."):
            if part != b"..":
                return 0
        elif part.startswith(b"."):
            if part != b".":
                return 0
        else:
            if part.count(b".") > 1:
                return 0
            base, ext = part.split(b".")
            if len(base) > 8 or len(ext) > 3:
                return 0
        if _has_wildcard(part):
            wild = PATHTYPE_WILDCARD
    return PATHTYPE_PATH | wild


def match_namespace(text):
    if not _starts_with_one_sep(text):
        return 0
    after = text[1:]
    for name, value in NAMESPACE_TABLE:
        head = after[: len(name)]
        if len(head) != len(name) or _ascii_upper(head) != _ascii_upper(name):
            continue
        tail = after[len(name):]
        if not tail:
            return value | PATHTYPE_NAMESPACE_ONLY
        if not _starts_with_one_sep(tail):
            continue
        remainder = tail[1:]
        if remainder:
            t = check_components(remainder)
            if t and not (t & PATHTYPE_WILDCARD):
                return value
        return 0
    return 0


def match_device_name(text):
    m = len(text)
    colon = text.find(b":")
    if colon != -1 and colon == len(text) - 1:
        m -= 1
    head = _ascii_upper(text[:3])
    if m == 3:
        for name, code in DEVICES3:
            if head == name:
                return code
    if m == 4 and _is_digit(text[3]):
        for name, code in DEVICES4:
            if head == name:
                return code
    return 0


def classify_local_path(text):
    r = PATHTYPE_ROOTED if _starts_with_one_sep(text) else 0
    if r:
        v = match_namespace(text)
        if v:
            return v | PATHTYPE_PATH | PATHTYPE_ROOTED
    t = check_components(text)
    return t | r if t else 0


def classify_drive_path(text):
    t = check_components(text)
    if not t:
        return 0
    return t | PATHTYPE_ROOTED if _starts_with_one_sep(text) else t


def _classify_unc(name):
    if len(name) == 2:
        return None
    end = 2
    while end < len(name) and not _is_sep(name[end]):
        end += 1
    computer = name[2:end]
    if len(computer) > 15 or b":" in computer:
        return None
    wild_computer = _has_wildcard(computer)
    if wild_computer and len(computer) != 1:
        return None
    if end == len(name):
        return PATHTYPE_UNC_COMPUTER | (PATHTYPE_WILDCARD if wild_computer else 0)
    rest = name[end:]
    v = match_namespace(rest)
    if v:
        if wild_computer:
            if v != PATHTYPE_NS_MAILSLOT:
                return None
            v |= PATHTYPE_WILDCARD
        return v | PATHTYPE_UNC
    if wild_computer:
        return None
    t = classify_local_path(rest)
    if not t:
        return None
    return PATHTYPE_UNC | (t & PATHTYPE_WILDCARD)


def classify_path(name, check_chars):
    """Returns (0, type) or (123, None)."""
    name = bytes(name)
    n = len(name)
    if n == 0 or n >= 128:
        return kErrorInvalidName, None
    if check_chars and any(c in INVALID_CHARS for c in name):
        return kErrorInvalidName, None
    if _is_sep(_at(name, 0)) and _is_sep(_at(name, 1)) and not _is_sep(_at(name, 2)):
        code = _classify_unc(name)
    elif _is_letter(name[0]) and _at(name, 1) == ord(":"):
        if n == 2:
            code = PATHTYPE_DEVICE
        else:
            t = classify_drive_path(name[2:])
            code = t | PATHTYPE_DRIVE if t else None
    else:
        code = match_device_name(name)
        if not code:
            code = classify_local_path(name) or None
    if code is None:
        return kErrorInvalidName, None
    return 0, code


# --- Path component canonicalization ------------------------------------------------------------------

NAME_TERMINATORS = set(b'."\\/[]:<|>+=;,') | set(range(0x00, 0x20))


def upcase_char(c):
    if c < 0x80:
        return _ascii_fold(c)
    return CASE_MAP_HIGH.get(c, c)


class _Fail(Exception):
    def __init__(self, result):
        super().__init__(result)
        self.result = result


def canonicalize_components(source, buffer_prefix, floor, limit, flags):
    """Returns (result, text): text is the whole buffer up to its NUL (the leading part included) on
    success, or when the only fault is a wildcard that the flags forbid; None on other failures.
    result is LEFT_OPEN for the case the rules leave open."""
    src = bytes(source) + b"\0"
    wp = len(buffer_prefix)
    buf = bytearray(max(limit + 1, wp + 1))
    buf[:wp] = buffer_prefix

    def general(point):
        # 3 when more path follows the failing point, 2 when the source ends first.
        i = point
        while src[i] != 0:
            if _is_sep(src[i]):
                return _Fail(3)
            i += 1
        return _Fail(2)

    def cut_back(start):
        if start < floor:
            raise _Fail(3)
        for i in range(start, floor - 1, -1):
            if _is_sep(buf[i]):
                return i
        raise _Fail(3)

    def fill_part(s, width, blank_ends):
        part = bytearray(b" " * width)
        pos = 0
        first = upcase_char(src[s])
        if first in NAME_TERMINATORS or (blank_ends and first == 0x20):
            return part, s, 0
        consumed = 0
        while True:
            c = upcase_char(src[s])
            if c in NAME_TERMINATORS:
                break
            if pos < width:
                if c == ord("*"):
                    for i in range(pos, width):
                        part[i] = ord("?")
                    pos = width
                else:
                    part[pos] = c
                    pos += 1
            s += 1
            consumed += 1
        return part, s, consumed

    wild_seen = False
    w = wp
    s = 0
    try:
        while _is_sep(src[s]):
            if not w < limit:
                raise general(s + 1)
            buf[w] = ord("\\")
            w += 1
            s += 1
        while src[s] != 0:
            c = src[s]
            if c == ord("."):
                n1 = src[s + 1]
                if n1 == 0 or _is_sep(n1):
                    s += 1
                    w = cut_back(w - 1)
                elif n1 == ord(".") and (src[s + 2] == 0 or _is_sep(src[s + 2])):
                    s += 2
                    w = cut_back(w - 2)
                else:
                    raise general(s + 2)
            else:
                start = s
                name, s, consumed = fill_part(s, 8, True)
                ext = bytearray(b"   ")
                if src[s] == ord("."):
                    # Only after a name part that consumed something: a "." first is a dot component.
                    ext, s, _ = fill_part(s + 1, 3, False)
                wild = ord("?") in name or ord("?") in ext
                if name[0] == 0xE5:
                    name[0] = 0x05
                if consumed == 0:
                    raise general(start)
                if wild and wild_seen:
                    raise general(s)
                if not wild and wild_seen:
                    raise _Fail(3)
                if wild:
                    wild_seen = True
                text = bytes(name).rstrip(b" ")
                if bytes(ext) != b"   ":
                    text += b"." + bytes(ext).rstrip(b" ")
                if not w + len(text) < limit:
                    raise general(s)
                buf[w : w + len(text)] = text
                w += len(text)
            if src[s] == 0:
                break
            if not _is_sep(src[s]):
                raise general(s)
            if not w < limit:
                raise general(s + 1)
            buf[w] = ord("\\")
            w += 1
            while _is_sep(src[s]):
                s += 1
    except _Fail as failure:
        return failure.result, None

    if w != 0 and buf[w - 1] == ord(":"):
        if w >= limit:
            return LEFT_OPEN, None
        buf[w] = ord("\\")
        w += 1
    text = bytes(buf[:w])
    if not (flags & 1) and wild_seen:
        return 2, text
    return 0, text


# --- Path canonicalization ----------------------------------------------------------------------------


def _computer_part(text):
    end = 2
    while end < len(text) and not _is_sep(text[end]):
        end += 1
    return text[:end]


def _strnicmp(a, b, n):
    """Compares at most n characters, ASCII case folded, stopping at the end of either string."""
    for i in range(n):
        ca, cb = _ascii_fold(_at(a, i)), _ascii_fold(_at(b, i))
        if ca != cb:
            return ca - cb
        if ca == 0:
            return 0
    return 0


def _prefix_leading_part(prefix, p):
    if p & PATHTYPE_UNC:
        return _computer_part(prefix)
    if p & (PATHTYPE_NAMESPACE | PATHTYPE_ROOTED):
        return prefix[:2] if p & PATHTYPE_DRIVE else b""
    if p == PATHTYPE_DEVICE:
        return prefix[:2]
    return b""


def canonicalize_path(path, output_length, prefix, type_in):
    """Returns (result, output_state, type). output_state is None when the output buffer is untouched,
    otherwise the text it holds (up to its NUL). type is the caller's type word afterwards."""
    path = bytes(path)
    untouched = (None, type_in)

    def empty_output():
        # A zero-sized output has no room even for the terminator.
        return b"" if output_length >= 1 else None

    plen = 0
    ptype = 0
    if prefix:
        r, ptype = classify_path(prefix, 1)
        if r:
            return (r,) + untouched
        plen = len(prefix)
    else:
        prefix = None

    if type_in == 0:
        if plen + len(path) >= 256:
            return (kErrorPathTooLong,) + untouched
        r, t = classify_path(path, 1)
        if r:
            return (r,) + untouched
    else:
        t = type_in

    work = b""
    rest = path
    relative = False
    if t & PATHTYPE_UNC:
        work = _computer_part(path)
        rest = path[len(work):]
    elif t & (PATHTYPE_NAMESPACE | PATHTYPE_ROOTED):
        if t & PATHTYPE_DRIVE:
            work, rest = path[:2], path[2:]
    elif t & PATHTYPE_DEVICE:
        if t == PATHTYPE_DEVICE:
            work, rest = path[:2], path[2:]
        else:
            n = len(path) - 1 if path.endswith(b":") else len(path)
            if _strnicmp(path, b"AUX", n) == 0:
                work = b"COM1"
            elif _strnicmp(path, b"PRN", n) == 0:
                work = b"LPT1"
            else:
                work = path[:n]
            rest = b""
    elif t & PATHTYPE_DRIVE:
        work, rest = path[:2], path[2:]
    else:
        relative = True

    default_root = False
    source = rest
    if relative:
        if prefix is None and b".." in path:
            prefix, ptype, plen = b"X:\\", 0x2006, 3
            default_root = True
        if prefix is not None:
            if len(path) + plen > output_length:
                return (kErrorBufferTooSmall,) + untouched
            work = _prefix_leading_part(prefix, ptype)
            prest = prefix[len(work):]
            joined = prest
            if not prest or prest[-1] not in SEPARATORS:
                joined += b"\\"
            joined += path
            if len(joined) + 1 > output_length:
                return (kErrorBufferTooSmall,) + untouched
            source = joined

    work = _ascii_upper(work).replace(b"/", b"\\")
    if source:
        r, text = canonicalize_components(source, work, len(work), 255, 1)
        if r != 0:
            return kErrorInvalidName, empty_output(), type_in
        work = text

    deliver = work[3:] if default_root else work
    if len(work) > output_length or len(deliver) + 1 > output_length:
        return kErrorBufferTooSmall, empty_output(), type_in

    r, t2 = classify_path(deliver, 0)
    if r:
        return kErrorCanonicalRefused, deliver, type_in
    return 0, deliver, t2


# --- Self-test: the documented cases ------------------------------------------------------------------


def _variants(name):
    """The name as written with slashes, with backslashes, and with the two mixed."""
    out = [name, name.replace(b"/", b"\\")]
    mixed = bytearray(name)
    flip = False
    for i, c in enumerate(mixed):
        if c == ord("/"):
            if flip:
                mixed[i] = ord("\\")
            flip = not flip
    out.append(bytes(mixed))
    return out


CLASSIFY_CASES = [
    # (name, check_chars, expected code or None for refusal)
    (b"A/" + b"B/" * 62 + b"C", 1, 0x2000),  # 127 characters
    (b"A/" + b"B/" * 62 + b"CD", 1, None),  # 128 characters
    (b"", 1, None),
    (b"A,B", 1, None),
    (b"A\x01", 1, None),
    (b"A,B", 0, 0x2000),
    (b"A\x01", 0, 0x2000),
    (b"A B", 1, 0x2000),
    (b"A B", 0, 0x2000),
    (b"//MY SERVER", 1, 0x1030),
    (b"//MY SERVER", 0, 0x1030),
    (b"//", 1, None),
    (b"///S", 1, None),
    (b"//S", 1, 0x1030),
    (b"//" + b"S" * 15, 1, 0x1030),
    (b"//" + b"S" * 16, 1, None),
    (b"//S:", 1, None),
    (b"//S:/X", 1, None),
    (b"//S/A:B", 1, None),
    (b"//S/", 1, 0x1000),
    (b"//S//", 1, None),
    (b"//?", 1, 0x1031),
    (b"//?/mailslot/X", 1, 0x1801),
    (b"//?/mailslot", 1, None),
    (b"//?/pipe/X", 1, None),
    (b"//?/A", 1, None),
    (b"//AB?", 1, None),
    (b"//S/mailslot/X", 1, 0x1800),
    (b"//S/PIPE/X", 1, 0x1B00),
    (b"//S/pipe", 1, 0x9B00),
    (b"//S/pipe/X?", 1, 0x1001),
    (b"//S/pipes/X", 1, 0x1000),
    (b"//S/PIP", 1, 0x1000),
    (b"/pipe", 1, 0xAB02),
    (b"/pipe/X", 1, 0x2B02),
    (b"/pipe/X/Y.Z", 1, 0x2B02),
    (b"/pipe/X/..", 1, 0x2B02),
    (b"/pipe/X?", 1, 0x2003),
    (b"/pipes/X", 1, 0x2002),
    (b"/pipe/", 1, None),
    (b"//S/mailslot/", 1, None),
    (b"D:", 1, 0x4000),
    (b"d:", 1, 0x4000),
    (b"D:/", 1, 0x2006),
    (b"D:A", 1, 0x2004),
    (b"A:B", 1, 0x2004),
    (b"D:A/", 1, None),
    (b"D://", 1, None),
    (b"D:X:", 1, None),
    (b"D:/pipe/X", 1, 0x2006),
    (b"CON", 1, 0x4040),
    (b"con", 1, 0x4040),
    (b"CON:", 1, 0x4040),
    (b"NUL", 1, 0x4050),
    (b"AUX:", 1, 0x4020),
    (b"COM0", 1, 0x4020),
    (b"COM9:", 1, 0x4020),
    (b"LPT1", 1, 0x4010),
    (b"PRN", 1, 0x4010),
    (b"COMX", 1, 0x2000),
    (b"COM1.TXT", 1, 0x2000),
    (b"AUX.TXT", 1, 0x2000),
    (b"LPT1::", 1, None),
    (b"AUX:X", 1, None),
    (b"COM:", 1, None),
    (b"COM\x80", 1, 0x2000),
    (b"\x80:", 1, None),
    (b".", 1, 0x2000),
    (b"..", 1, 0x2000),
    (b"/..", 1, 0x2002),
    (b"../../A", 1, 0x2000),
    (b"...", 1, None),
    (b".A", 1, None),
    (b"..A", 1, None),
    (b"A.B.D", 1, None),
    (b"A.", 1, 0x2000),
    (b"ABCDEFGH.IJK", 1, 0x2000),
    (b"ABCDEFGHI", 1, None),
    (b"ABCDEFGHI.J", 1, None),
    (b"ABCDEFGH.IJKL", 1, None),
    (b"?", 1, 0x2001),
    (b"A?/B", 1, 0x2001),
    (b"????????.???", 1, 0x2001),
    (b"/", 1, 0x2002),
    (b"A/", 1, None),
    (b"/A/", 1, None),
    (b"A//B", 1, None),
    # The forms of the table of codes.
    (b"A/B.D", 1, 0x2000),
    (b"A?", 1, 0x2001),
    (b"/A/B?", 1, 0x2003),
    (b"D:/A?", 1, 0x2007),
    (b"/mailslot/X", 1, 0x2802),
    (b"/sem/X", 1, 0x2902),
    (b"/sharemem/X", 1, 0x2A02),
    (b"/comm/X", 1, 0x2C02),
    (b"/print/X", 1, 0x2D02),
    (b"/mailslot", 1, 0xA802),
    (b"//S/SHARE/A?", 1, 0x1001),
    (b"//S/sem", 1, 0x9900),
    (b"//S/sharemem", 1, 0x9A00),
    (b"//S/print/X", 1, 0x1D00),
]


COMPONENT_CASES = [
    # (source, buffer_prefix, limit offset from write position or None, flags, expected result, text)
    (b"abc", b"", None, 1, 0, b"ABC"),
    (b"a/b/c", b"", None, 1, 0, b"A\\B\\C"),
    (b"a\\\\\\b", b"", None, 1, 0, b"A\\B"),
    (b"\\\\\\a", b"", None, 1, 0, b"\\\\\\A"),
    (b"a\\", b"", None, 1, 0, b"A\\"),
    (b"a\\\\", b"", None, 1, 0, b"A\\"),
    (b"\\", b"", None, 1, 0, b"\\"),
    (b"longfilename.text", b"", None, 1, 0, b"LONGFILE.TEX"),
    (b"abcdefghij.klmno", b"", None, 1, 0, b"ABCDEFGH.KLM"),
    (b"*.*", b"", None, 1, 0, b"????????.???"),
    (b"a*", b"", None, 1, 0, b"A???????"),
    (b"a?b.c?d", b"", None, 1, 0, b"A?B.C?D"),
    (b"abcdefgh?", b"", None, 1, 0, b"ABCDEFGH"),
    (b"abcdefgh?", b"", None, 0, 0, b"ABCDEFGH"),  # not a wildcard component
    (b"abcdefgh?\\b", b"", None, 1, 0, b"ABCDEFGH\\B"),
    (b"a.", b"", None, 1, 0, b"A"),
    (b"a.\\b", b"", None, 1, 0, b"A\\B"),
    (b"a b", b"", None, 1, 0, b"A B"),
    (b"a. b", b"", None, 1, 0, b"A. B"),
    (b"a  ", b"", None, 1, 0, b"A"),
    (b" a", b"", None, 1, 2, None),
    (b"\xe5bc", b"", None, 1, 0, b"\x05BC"),
    (b"a\\.", b"", None, 1, 0, b"A"),
    (b"a\\b\\..", b"", None, 1, 0, b"A"),
    (b"\\a\\..\\b", b"", None, 1, 0, b"\\B"),
    (b"\\.", b"", None, 1, 0, b""),
    (b".", b"", None, 1, 3, None),
    (b"..", b"", None, 1, 3, None),
    (b"\\..", b"", None, 1, 3, None),
    (b"a\\..", b"", None, 1, 3, None),
    (b"a\\b\\..\\..", b"", None, 1, 3, None),
    (b".x", b"", None, 1, 2, None),
    (b"..a", b"", None, 1, 2, None),
    (b"", b"X:", None, 1, 0, b"\\"),
    (b"\\.", b"X:", None, 1, 0, b"\\"),
    (b"\\a\\..", b"X:", None, 1, 0, b"\\"),
    (b"ab", b"X:", None, 1, 0, b"AB"),
    (b"a\\..", b"X:", None, 1, 3, None),
    (b"a:", b"", None, 1, 2, None),
    (b"a;b", b"", None, 1, 2, None),
    (b"a.b.c", b"", None, 1, 2, None),
    (b"a:\\b", b"", None, 1, 3, None),
    (b"a*\\b", b"", None, 1, 3, None),
    (b"a*\\b*", b"", None, 1, 2, None),
    (b"a\\*\\..\\b", b"", None, 1, 3, None),
    (b"*", b"", None, 0, 2, b"????????"),
    (b"a?b", b"", None, 0, 2, b"A?B"),
    (b"abc", b"", None, 0, 0, b"ABC"),
    (b"abcdefgh", b"", 9, 1, 0, b"ABCDEFGH"),
    (b"abcdefgh", b"", 8, 1, 2, None),
    (b"a\\b\\", b"", 4, 1, 0, b"A\\B\\"),
    (b"\\\\\\\\", b"", 4, 1, 0, b"\\\\\\\\"),
    (b"\\\\\\\\\\", b"", 4, 1, 2, None),
    # Bytes from 80h up take the country's case map; the others pass unchanged.
    (b"\x81\x82\x84\x86\x87\x91\x94\xa4", b"", None, 1, 0, b"\x9a\x90\x8e\x8f\x80\x92\x99\xa5"),
    (b"\x80\x9a\xa5\xff", b"", None, 1, 0, b"\x80\x9a\xa5\xff"),
]


PATH_CASES = [
    # (path, output length, prefix, type_in, result, output state (None: untouched), type afterwards)
    (b"\\\\timesrv", 18, None, 0, 0, b"\\\\TIMESRV", 0x1030),
    (b"//timesrv", 18, None, 0, 0, b"\\\\TIMESRV", 0x1030),
    (b"\\/timesrv", 18, None, 0, 0, b"\\\\TIMESRV", 0x1030),
    (b"\\\\" + b"abcdefghijklmno", 18, None, 0, 0, b"\\\\ABCDEFGHIJKLMNO", 0x1030),
    (b"\\\\" + b"abcdefghijklmnop", 18, None, 0, 123, None, 0),
    (b"\\\\srv\x81\xe5", 18, None, 0, 0, b"\\\\SRV\x81\xe5", 0x1030),
    (b"\\\\*", 18, None, 0, 0, b"\\\\*", 0x1031),
    (b"\\\\?", 18, None, 0, 0, b"\\\\?", 0x1031),
    (b"\\\\srv\\share", 18, None, 0, 0, b"\\\\SRV\\SHARE", 0x1000),
    (b"\\\\srv\\share\\..", 18, None, 0, 0, b"\\\\SRV", 0x1030),
    (b"\\\\srv\\share\\..\\..", 18, None, 0, 123, b"", 0),
    (b"\\\\srv\\*", 18, None, 0, 0, b"\\\\SRV\\????????", 0x1001),
    (b"\\\\srv\\a*\\b", 18, None, 0, 123, b"", 0),
    (b"\\\\srv\\pipe", 18, None, 0, 0, b"\\\\SRV\\PIPE", 0x9B00),
    (b"\\pipe", 18, None, 0, 0, b"\\PIPE", 0xAB02),
    (b"\\pipe\\abc", 18, None, 0, 0, b"\\PIPE\\ABC", 0x2B02),
    (b"aux", 18, None, 0, 0, b"COM1", 0x4020),
    (b"AUX:", 18, None, 0, 0, b"COM1", 0x4020),
    (b"prn", 18, None, 0, 0, b"LPT1", 0x4010),
    (b"lpt2:", 18, None, 0, 0, b"LPT2", 0x4010),
    (b"Con", 18, None, 0, 0, b"CON", 0x4040),
    (b"nul:", 18, None, 0, 0, b"NUL", 0x4050),
    (b"c:", 18, None, 0, 0, b"C:", 0x4000),
    (b"c:\\", 18, None, 0, 0, b"C:\\", 0x2006),
    (b"c:\\dir\\..", 18, None, 0, 0, b"C:\\", 0x2006),
    (b"c:\\.", 18, None, 0, 0, b"C:\\", 0x2006),
    (b"c:abc", 18, None, 0, 0, b"C:ABC", 0x2004),
    (b"c:a*", 18, None, 0, 0, b"C:A???????", 0x2005),
    (b"c:abc\\..", 18, None, 0, 123, b"", 0),
    (b"\\", 18, None, 0, 0, b"\\", 0x2002),
    (b"\\abc\\..", 18, None, 0, 2140, b"", 0),
    (b"abc/def", 18, None, 0, 0, b"ABC\\DEF", 0x2000),
    (b"a\\.", 18, None, 0, 0, b"A", 0x2000),
    (b"abc\\..\\def", 18, None, 0, 0, b"DEF", 0x2000),
    (b"abc\\..", 18, None, 0, 2140, b"", 0),
    (b"..\\abc", 18, None, 0, 123, b"", 0),
    (b".\\a", 18, None, 0, 123, b"", 0),
    (b".", 18, None, 0, 123, b"", 0),
    (b"a\\..\\..\\b", 18, None, 0, 123, b"", 0),
    (b"abc.defg", 18, None, 0, 123, None, 0),
    (b"*\\a", 18, None, 0, 123, b"", 0),
    (b"a*.c", 18, None, 0, 0, b"A???????.C", 0x2001),
    (b"abc", 18, b"c:\\dir", 0, 0, b"C:\\DIR\\ABC", 0x2006),
    (b"..\\abc", 18, b"c:\\dir", 0, 0, b"C:\\ABC", 0x2006),
    (b"abc", 18, b"c:", 0, 0, b"C:\\ABC", 0x2006),
    (b"abc", 18, b"\\\\srv", 0, 0, b"\\\\SRV\\ABC", 0x1000),
    (b"abc", 18, b"\\\\srv\\share", 0, 0, b"\\\\SRV\\SHARE\\ABC", 0x1000),
    (b"abc", 18, b"\\dir", 0, 0, b"\\DIR\\ABC", 0x2002),
    (b"abc", 18, b"\\pipe", 0, 0, b"\\PIPE\\ABC", 0x2B02),
    (b"abc", 18, b"dir", 0, 0, b"DIR\\ABC", 0x2000),
    (b"abc", 18, b"prn", 0, 0, b"PRN\\ABC", 0x2000),
    (b"abc", 18, b"c:dir", 0, 123, b"", 0),
    (b"abc", 18, b"", 0, 0, b"ABC", 0x2000),
    (b"\\\\srv", 18, b"c:\\dir", 0, 0, b"\\\\SRV", 0x1030),
    (b"\\\\srv", 18, b"a,b", 0, 123, None, 0),
    (b"\\\\timesrv", 10, None, 0, 0, b"\\\\TIMESRV", 0x1030),
    (b"\\\\timesrv", 9, None, 0, 2123, b"", 0),
    (b"abc\\..\\def", 13, None, 0, 0, b"DEF", 0x2000),
    (b"abc\\..\\def", 12, None, 0, 2123, None, 0),
    (b"abc\\..\\*", 11, None, 0, 0, b"????????", 0x2001),
    (b"a" * 256, 18, None, 0, 2354, None, 0),
    (b"a" * 128, 18, None, 0, 123, None, 0),
    (b"a" * 255, 18, None, 0, 123, None, 0),
    (b"a" * 200, 18, b"\\" + b"b\\" * 27 + b"b", 0, 2354, None, 0),
    (b"a" * 199, 18, b"\\" + b"b\\" * 27 + b"b", 0, 123, None, 0),
    (b"\\\\srv", 18, None, 0x1030, 0, b"\\\\SRV", 0x1030),
    # A type word given on entry is trusted and left alone on failure.
    (b"\\abc\\..", 18, None, 0x2002, 2140, b"", 0x2002),
]


def self_test():
    failures = []

    for name, check, expected in CLASSIFY_CASES:
        for variant in _variants(name):
            got = classify_path(variant, check)
            want = (0, expected) if expected is not None else (kErrorInvalidName, None)
            if got != want:
                failures.append(f"classify {variant!r} check={check}: got {got}, want {want}")

    for source, lead, limit_off, flags, result, text in COMPONENT_CASES:
        limit = 255 if limit_off is None else len(lead) + limit_off
        got = canonicalize_components(source, lead, len(lead), limit, flags)
        want_text = None if text is None else lead + text
        if got[0] != result or (want_text is not None and got[1] != want_text):
            failures.append(f"components {source!r} lead={lead!r}: got {got}, want {(result, want_text)}")

    for path, outlen, prefix, type_in, result, state, typ in PATH_CASES:
        want_type = type_in if result else typ
        got = canonicalize_path(path, outlen, prefix, type_in)
        want = (result, state, want_type)
        if got != want:
            failures.append(f"path {path!r} len={outlen} prefix={prefix!r} type={type_in:#x}: "
                            f"got {got}, want {want}")

    # With a path that is not relative, a valid prefix changes nothing.
    not_relative = PATHTYPE_UNC | PATHTYPE_NAMESPACE | PATHTYPE_ROOTED | PATHTYPE_DRIVE | PATHTYPE_DEVICE
    for name, check, expected in CLASSIFY_CASES:
        if check and expected is not None and expected & not_relative:
            alone = canonicalize_path(name, 300, None, 0)
            joined = canonicalize_path(name, 300, b"c:\\dir", 0)
            if alone != joined:
                failures.append(f"prefix changed {name!r}: {alone} vs {joined}")

    total = len(CLASSIFY_CASES) * 3 + len(COMPONENT_CASES) + len(PATH_CASES)
    for line in failures:
        print("FAIL", line)
    print(f"{total} documented cases, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    if "--self-test" in sys.argv[1:]:
        sys.exit(self_test())
    print(__doc__)
