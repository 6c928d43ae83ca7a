#!/usr/bin/env python3
"""Differential test: the canon library (through canon_oracle) against the model in canon_model.py.

Generates a corpus of classification, component and whole-path cases from a small grammar with a fixed
seed, runs the oracle once over all of them, and reports every case where the two disagree. Cases listed
in the expected-failures file must disagree (one input line each, '#' starts a comment); a listed case
that agrees fails the run too, so that the list is emptied as faults are fixed.

    differential.py --oracle PATH [--cases N] [--seed S] [--expected-failures FILE]
    differential.py --oracle PATH --case 'P x5c5c73 18 null 0'     # one case, both answers
"""

import argparse
import os
import random
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # run from the source tree: leave no cache behind
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import canon_model as model  # noqa: E402

TYPE_FILL = 0xA5A5  # the oracle's type word before a classification

# --- Grammar ------------------------------------------------------------------------------------------

SEPS = [b"\\", b"/"]
HIGH = [b"\x81", b"\x82", b"\x84", b"\x87", b"\x91", b"\x94", b"\xa4", b"\x80", b"\x9a", b"\xe5", b"\xff",
        b"\xa5"]
INVALID = [b",", b";", b"+", b"=", b"<", b">", b"|", b"[", b"]", b'"', b"\x01", b"\t", b"\x1f"]
ODD = [b" ", b"\x7f", b"!", b"#", b"$", b"%", b"&", b"'", b"(", b")", b"-", b"@", b"^", b"_", b"`", b"{",
       b"}", b"~"]
DEVICES = [b"con", b"CON", b"Aux", b"prn", b"NUL", b"nul", b"COM1", b"com0", b"LPT9", b"lpt2",
           b"COMX", b"LPT", b"COM", b"AUXX", b"PR", b"COM\x81"]
NAMESPACES = [b"mailslot", b"MAILSLOT", b"MailSlot", b"sem", b"SEM", b"pipe", b"PIPE", b"Pipe", b"sharemem",
              b"ShareMem", b"comm", b"COMM", b"print", b"Print", b"pipes", b"pip", b"mailslots", b"semx",
              b"prin"]
LETTERS = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
ALNUM = [bytes([c]) for c in LETTERS + b"0123456789"]


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.clean = False  # well-formed names only, so that more cases get past the classifier

    def chance(self, p):
        return self.r.random() < p

    def pick(self, items):
        return items[int(self.r.random() * len(items))]

    def sep(self):
        if self.chance(0.08):
            return b"".join(self.pick(SEPS) for _ in range(self.r.randint(2, 3)))
        return self.pick(SEPS)

    def word_char(self):
        roll = self.r.random()
        if self.clean:
            roll *= 0.885  # letters, digits, bytes from 80h up, and a few wildcards
        if roll < 0.80:
            return self.pick(ALNUM)
        if roll < 0.87:
            return self.pick(HIGH)
        if roll < 0.93:
            return self.pick([b"*", b"?"])
        if roll < 0.97:
            return self.pick(ODD)
        return self.pick(INVALID)

    def word(self, lo, hi):
        return b"".join([self.word_char() for _ in range(lo + int(self.r.random() * (hi - lo + 1)))])

    def component(self):
        if self.clean and self.chance(0.8):
            base = self.word(1, 8)
            if self.chance(0.35):
                base += b"." + self.word(0, 3)
            return base
        roll = self.r.random()
        if roll < 0.08:
            return self.pick([b".", b"..", b"...", b".x", b"..a", b". ", b".*"])
        if roll < 0.14:
            return self.pick(DEVICES) + (b":" if self.chance(0.2) else b"")
        if roll < 0.18:
            return self.pick(NAMESPACES)
        if roll < 0.24:
            return self.pick([b"*", b"?", b"*.*", b"a*", b"*.c", b"a?b.c?d", b"????????.???", b"abcdefgh?",
                              b"ab*cd", b"x.*", b"*a"])
        if roll < 0.28:
            return self.pick([b" a", b"a b", b"a. b", b"a  ", b"a .b", b"\xe5bc", b"\xe5", b"a.", b"a.b.c",
                              b"a:", b"a:b", b"a;b", b"a..b"])
        base = self.word(1, 10 if self.chance(0.3) else 8)
        if self.chance(0.4):
            base += b"." + self.word(0, 4 if self.chance(0.3) else 3)
        return base

    def components(self, lo=1, hi=4):
        n = self.r.randint(lo, hi)
        out = self.sep().join(self.component() for _ in range(n))
        if self.chance(0.1):
            out += self.sep()
        return out

    def computer(self):
        roll = self.r.random()
        if roll < 0.1:
            return self.pick([b"?", b"*"])
        if roll < 0.15:
            return self.pick([b"ab?", b"a*", b"s:", b"s:x", b""])
        if roll < 0.25:
            return self.word(14, 17)
        if roll < 0.30:
            return self.pick([b"my server", b"timesrv", b"TIMESRV", b"srv\x81\xe5", b"a,b"])
        return self.word(1, 15)

    def unc(self):
        out = self.pick(SEPS) + self.pick(SEPS) + self.computer()
        roll = self.r.random()
        if roll < 0.3:
            return out
        if roll < 0.55:
            out += self.sep() + self.pick(NAMESPACES)
            if self.chance(0.7):
                out += self.sep() + self.components(1, 3)
            return out
        if roll < 0.6:
            return out + self.sep()
        return out + self.sep() + self.components(1, 3)

    def drive(self):
        letter = bytes([self.pick(LETTERS)]) if self.chance(0.9) else self.pick([b"1", b"\x81", b"?", b"_"])
        out = letter + b":"
        roll = self.r.random()
        if roll < 0.2:
            return out
        if roll < 0.3:
            return out + self.sep()
        if roll < 0.65:
            return out + self.sep() + self.components()
        return out + self.components()

    def rooted(self):
        if self.chance(0.35):
            out = self.sep() + self.pick(NAMESPACES)
            if self.chance(0.7):
                out += self.sep() + self.components(1, 3)
            return out
        return self.sep() + self.components()

    def relative(self):
        if self.chance(0.1):
            # ".." through the default root, then a last component that grows: the work text is then
            # longer than the path, and the delivered text three shorter than the work text.
            ups = self.r.randint(1, 2)
            head = [self.word(1, 3).replace(b"*", b"a").replace(b"?", b"b") for _ in range(ups)]
            return b"\\".join(head + [b".."] * self.r.randint(1, ups) +
                               [self.pick([b"*.*", b"*", b"a*.*", b"x.*", b"*.c"])])
        if self.chance(0.2):
            parts = [self.pick([b"..", b".", b"abc", b"*"]) for _ in range(self.r.randint(1, 4))]
            parts.append(self.component())
            self.r.shuffle(parts)
            return self.sep().join(parts)
        return self.components()

    def device(self):
        return self.pick(DEVICES) + self.pick([b"", b"", b":", b"::", b":x", b".txt"])

    def noise(self):
        alphabet = [b"a", b"B", b".", b"\\", b"/", b":", b"*", b"?", b" ", b"\x81", b"\xe5", b",", b"\x01",
                    b"c", b"x", b"1"]
        return b"".join(self.pick(alphabet) for _ in range(self.r.randint(1, 12)))

    def long_name(self):
        # Around the 127/128 limit of the classifier and the 255/256 limit of the whole path.
        target = self.pick([126, 127, 128, 129, 254, 255, 256, 257, self.r.randint(100, 300)])
        lead = self.pick([b"", b"\\", b"c:\\", b"\\\\srv\\"])
        out = lead
        while len(out) < target:
            clean, self.clean = self.clean, True
            out += self.word(1, 8).replace(b"*", b"a").replace(b"?", b"b") + b"\\"
            self.clean = clean
        out = out[:target]
        if out.endswith((b"\\", b"/")):
            out = out[:-1] + b"z"
        return out

    def mutate(self, text):
        if not text:
            return text
        i = self.r.randrange(len(text) + 1)
        roll = self.r.random()
        extra = self.pick(SEPS + HIGH + INVALID + ODD + [b".", b":", b"*", b"?", b"a"])
        if roll < 0.4:
            return text[:i] + extra + text[i:]
        if roll < 0.7:
            return text[:i] + text[i + 1:]
        return text[:i] + extra + text[i + 1:]

    def name(self):
        roll = self.r.random()
        if roll < 0.22:
            out = self.unc()
        elif roll < 0.40:
            out = self.drive()
        elif roll < 0.58:
            out = self.rooted()
        elif roll < 0.78:
            out = self.relative()
        elif roll < 0.86:
            out = self.device()
        elif roll < 0.93:
            out = self.noise()
        else:
            out = self.long_name()
        if not self.clean and self.chance(0.15):
            out = self.mutate(out)
        return out.replace(b"\0", b"")

    # --- Cases ---

    def classify_case(self):
        return "C %s %d" % (hx(self.name()), self.pick([1, 1, 0, 2]))

    def components_case(self):
        self.clean = self.chance(0.3)
        lead = self.pick([b"", b"", b"", b"X:", b"C:", b"\\\\SRV", b"AB", b"X:\\", b"\\", b"COM1", b"a:b"])
        roll = self.r.random()
        if roll < 0.5:
            source = self.components(0, 5) if self.chance(0.9) else b""
            if self.chance(0.3):
                source = self.sep() + source
        elif roll < 0.8:
            source = self.relative()
        else:
            source = self.name()
        wp = len(lead)
        floor = wp if self.chance(0.9) else self.r.randint(0, wp)
        roll = self.r.random()
        if roll < 0.45:
            limit = 255
        elif roll < 0.85:
            limit = wp + self.r.randint(0, 24)
        else:
            _, text = model.canonicalize_components(source, lead, floor, 255, 1)
            base = len(text) if text is not None else wp + len(source)
            limit = max(wp, base + self.r.randint(-2, 2))
        self.clean = False
        flags = self.pick([1, 1, 1, 0, 2, 3, 0xFFFE, 0xFFFF])
        return "K %s %s %d %d %d" % (hx(source), hx(lead), floor, limit, flags)

    def prefix(self):
        roll = self.r.random()
        if roll < 0.45:
            return None
        if roll < 0.5:
            return b""
        if roll < 0.75:
            return self.pick([b"c:\\dir", b"c:", b"\\\\srv", b"\\\\srv\\share", b"\\dir", b"\\pipe", b"dir",
                              b"prn", b"c:dir", b"\\", b"c:\\", b"\\\\srv\\", b"a,b", b"\\\\?", b"d:/x/",
                              b"\\\\srv\\pipe\\p", b"\\\\srv\\mailslot", b"a*", b"..", b"x\\.."])
        return self.name()

    def path_case(self):
        self.clean = self.chance(0.6)
        path = self.name()
        if self.chance(0.08):
            path = self.pick([b"abc\\..\\def", b"abc\\..\\*", b"\\\\timesrv", b"abc\\..", b"..\\abc", b"a\\.",
                              b"x\\..\\y\\..\\z", b"a\\b\\..\\..\\c"])
        prefix = self.prefix()
        self.clean = False
        type_in = 0
        if self.chance(0.12):
            r, t = model.classify_path(path, 1)
            plen = len(prefix) if prefix else 0
            if r == 0 and plen + len(path) < 256:
                type_in = t
        roll = self.r.random()
        if roll < 0.3:
            length = self.pick([18, 18, 256, 300])
        elif roll < 0.45:
            length = self.r.randint(0, 20)
        else:
            # Around the lengths the tests compare with: the path, the path and prefix, the result.
            r, state, _ = model.canonicalize_path(path, 300, prefix, type_in)
            plen = len(prefix) if prefix else 0
            base = self.pick([len(path), len(path) + plen, len(path) + 3,
                              len(state) if state else len(path)])
            length = max(0, base + self.r.randint(-2, 2))
        return "P %s %d %s %d" % (hx(path), length, "null" if prefix is None else hx(prefix), type_in)

    def corpus(self, n):
        cases = []
        for _ in range(n):
            roll = self.r.random()
            if roll < 0.4:
                cases.append(self.classify_case())
            elif roll < 0.65:
                cases.append(self.components_case())
            else:
                cases.append(self.path_case())
        return cases


def hx(data):
    return "x" + bytes(data).hex()


def unhx(field):
    assert field.startswith("x"), field
    return bytes.fromhex(field[1:])


# --- The model's answer in the oracle's words -----------------------------------------------------------


def model_answer(line):
    """The answer the oracle must give, or None when the rules leave the case open. Answers to failed
    component walks carry only the result: the buffer is undefined then."""
    f = line.split()
    if f[0] == "C":
        r, t = model.classify_path(unhx(f[1]), int(f[2]))
        return "%d %d" % (r, TYPE_FILL if t is None else t)
    if f[0] == "K":
        source, lead = unhx(f[1]), unhx(f[2])
        r, text = model.canonicalize_components(source, lead, int(f[3]), int(f[4]), int(f[5]))
        if r == model.LEFT_OPEN:
            return None
        return "%d %s" % (r, hx(text)) if text is not None else "%d" % r
    if f[0] == "P":
        prefix = None if f[3] == "null" else unhx(f[3])
        r, state, t = model.canonicalize_path(unhx(f[1]), int(f[2]), prefix, int(f[4]))
        return "%d %s %d" % (r, "U" if state is None else hx(state), t)
    raise ValueError(line)


FAULTS = {"overrun", "floor", "source", "bad-input"}


def agrees(line, oracle, want):
    got = oracle.split()
    if FAULTS.intersection(got):
        return False
    if want is None:
        return True  # a case the rules leave open: only faults count
    if line[0] == "K" and len(want.split()) == 1:
        return got[0] == want  # a failed walk leaves the buffer undefined: the result alone counts
    return oracle == want


def run_oracle(oracle, lines):
    proc = subprocess.run([oracle], input=("\n".join(lines) + "\n").encode(), stdout=subprocess.PIPE,
                          check=True)
    answers = proc.stdout.decode().splitlines()
    if len(answers) != len(lines):
        sys.exit("oracle answered %d lines for %d cases" % (len(answers), len(lines)))
    return answers


def describe(line):
    """The case in readable form: byte strings as Python literals."""
    words = []
    for w in line.split():
        words.append(repr(unhx(w)) if w.startswith("x") else w)
    return " ".join(words)


def read_expected(path):
    listed = []
    if path and os.path.exists(path):
        with open(path) as f:
            for raw in f:
                text = raw.split("#", 1)[0].strip()
                if text:
                    listed.append(text)
    return listed


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--oracle", required=True)
    ap.add_argument("--cases", type=int, default=200000)
    ap.add_argument("--seed", type=int, default=20240601)
    ap.add_argument("--expected-failures")
    ap.add_argument("--case", action="append", help="run only this case line (repeatable)")
    args = ap.parse_args()

    started = time.monotonic()
    expected = read_expected(args.expected_failures)
    if args.case:
        lines = args.case
    else:
        lines = Gen(args.seed).corpus(args.cases)
        # Listed cases always run, so that a fix is noticed even if the grammar changes.
        seen = set(lines)
        lines += [e for e in expected if e not in seen]
    answers = run_oracle(args.oracle, lines)

    expected_set = set(expected)
    unexpected, fixed = [], []
    kinds = {}
    for line, got in zip(lines, answers):
        want = model_answer(line)
        ok = agrees(line, got, want)
        kinds[line[0]] = kinds.get(line[0], 0) + 1
        if args.case:
            print("agree   " if ok else "DISAGREE", describe(line))
            print("    library", got)
            print("    model  ", want if want is not None else "(left open: only faults count)")
        if not ok and line not in expected_set:
            unexpected.append((line, got, want))
        elif ok and line in expected_set:
            fixed.append(line)
    if args.case:
        return 1 if unexpected else 0

    for line, got, want in unexpected:
        print("DISAGREE", line)
        print("    case   ", describe(line))
        print("    library", got)
        print("    model  ", want)
    for line in fixed:
        print("NOW AGREES (remove from the expected failures):", line)
    counts = ", ".join("%s %d" % kv for kv in sorted(kinds.items()))
    print("%d cases (%s), %d listed as expected failures, %d unexpected disagreements, %d listed cases that "
          "agree; %.1f s" % (len(lines), counts, len(expected), len(unexpected), len(fixed),
                             time.monotonic() - started))
    return 1 if unexpected or fixed else 0


if __name__ == "__main__":
    sys.exit(main())
