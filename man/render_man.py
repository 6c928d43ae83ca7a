#!/usr/bin/env python3
"""Renders a manual page from its template, taking the settings and error tables from README.md.

The README is the one place where settings, exit statuses and error numbers are written down; the pages
quote its sections, so they cannot drift from it. A template line

    @README Section title@                       the whole section: its paragraphs, lists and tables
    @README Section title | NAME NAME ...@       only the table rows whose first cell is one of the names
    @README Section title | table HEADER@        only the section's table whose first column is HEADER

is replaced by that section in roff. @VERSION@, @DATE@, @DOSDIR@ and @UNITDIR@ are replaced by the arguments
given.
"@INCLUDE file@" stands for the lines of a file beside the template (text both programs' pages share).
Lines between "@IF name@" and "@END@" are kept only when "--with name" is given (the DOS programs and
the gateway are described only where they are built).
A section that is missing, or markdown the renderer does not know, stops the build with a message.

    render_man.py --readme README.md --template queldra.1.in --output queldra.1
                  --version 0.1.0 --date 2026-12-22 --dosdir /usr/share/queldra/dos
                  --unitdir /usr/lib/systemd/system
"""

import argparse
import os
import re
import sys

# Characters of the README beyond ASCII and their roff names.
SPECIAL = {"\u2014": r"\(em", "\u2013": r"\(en", "\u2192": r"\(->", "\u2264": r"\(<=", "\u2265": r"\(>=",
           "\u00d7": r"\(mu", "\u2019": r"\(cq", "\u201c": r"\(lq", "\u201d": r"\(rq"}
# Table columns that hold the row's text; every other column follows it as "Header: value.".
TEXT_COLUMNS = ("meaning", "when", "what")


class RenderError(Exception):
    pass


def escape(text):
    """Plain text for a roff text line."""
    out = []
    for ch in text:
        if ch == "\\":
            out.append(r"\e")
        elif ch in SPECIAL:
            out.append(SPECIAL[ch])
        elif ord(ch) > 126 or (ord(ch) < 32 and ch != "\t"):
            raise RenderError("no roff name for %r in %r" % (ch, text))
        else:
            out.append(ch)
    return "".join(out)


def inline(markdown):
    """One line of markdown (code spans, bold, links, backslash escapes) as roff."""
    out = []
    for i, part in enumerate(re.split(r"`([^`]*)`", markdown)):
        if i % 2:  # a code span: literal, in bold; its hyphens are minus signs
            out.append(r"\%\fB" + escape(part).replace("-", r"\-") + r"\fR")  # \% : never hyphenated
            continue
        part = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", part)
        if "`" in part or "*" in part.replace("**", ""):
            raise RenderError("markdown the renderer does not know: %r" % markdown)
        # A backslash before punctuation escapes it (README's "\\" is one backslash).
        text = "".join(escape(a or b) for a, b in re.findall(r"\\([!-/:-@\[-`{-~])|(.)", part, re.S))
        text = re.sub(r"\*\*(.*?)\*\*", r"\\fB\1\\fR", text)
        text = re.sub(r"(?<![\w.])-(?=\d)", r"\\-", text)  # a negative number's minus sign
        out.append(text)
    return "".join(out)


def text_lines(markdown):
    """A paragraph as roff text lines; a line that would start with a control character is guarded."""
    line = inline(markdown)
    return [r"\&" + line if line[:1] in (".", "'") else line]


def sections(readme):
    found, title = {}, None
    for line in readme.splitlines():
        if line.startswith("## "):
            title = line[3:].strip()
            found[title] = []
        elif line.startswith("# "):
            title = None
        elif title is not None:
            found[title].append(line)
    return found


def blocks(lines):
    """The section's blocks in order: ("text", str), ("list", [str]), ("code", [str]), ("table", rows)."""
    out, current = [], []

    def flush():
        if not current:
            return
        if all(l.startswith("    ") for l in current):
            out.append(("code", [l[4:] for l in current]))
        elif current[0].startswith("|"):
            rows = [split_row(l) for l in current if not re.match(r"^\|[-| :]*\|$", l)]
            out.append(("table", rows))
        elif current[0].startswith("- "):
            items = []
            for l in current:
                if l.startswith("- "):
                    items.append(l[2:].strip())
                else:
                    items[-1] += " " + l.strip()
            out.append(("list", items))
        else:
            out.append(("text", " ".join(l.strip() for l in current)))
        current.clear()

    for line in lines:
        if line.strip():
            current.append(line.rstrip())
        else:
            flush()
    flush()
    return out


def split_row(line):
    cells, cell, code = [], "", False
    for i, ch in enumerate(line.strip()[1:-1]):
        if ch == "`":
            code = not code
        if ch == "|" and not code and not cell.endswith("\\"):
            cells.append(cell.strip())
            cell = ""
        else:
            cell += ch
    cells.append(cell.strip())
    return cells


def row_key(cell):
    return cell.strip("`")


def render_table(rows, only):
    header, body = [h.lower() for h in rows[0]], rows[1:]
    if only is not None:
        missing = set(only) - {row_key(r[0]) for r in body}
        if missing:
            raise RenderError("rows not in the table: " + " ".join(sorted(missing)))
        body = [r for r in body if row_key(r[0]) in only]
    text_column = next((i for i, h in enumerate(header) if h in TEXT_COLUMNS), len(header) - 1)
    out = []
    for row in body:
        if len(row) != len(header):
            raise RenderError("a row with %d cells under %d headers: %r" % (len(row), len(header), row))
        out += [".TP", inline(row[0])]
        text = row[text_column]
        out += text_lines(text if text.endswith(".") else text + ".")
        for i in range(1, len(row)):
            if i != text_column and row[i]:
                out += [".br", inline("%s: %s." % (rows[0][i][:1].upper() + rows[0][i][1:], row[i]))]
    return out


def render_section(lines, only, table):
    out = []
    for kind, content in blocks(lines):
        if kind == "table":
            if table is None or content[0][0].lower() == table.lower():
                out += render_table(content, only)
            continue
        if only is not None or table is not None:  # a chosen table or rows: those alone
            continue
        if kind == "text":
            out += [".PP"] + text_lines(content)
        elif kind == "list":
            for item in content:
                out += [".IP \\(bu 2"] + text_lines(item)
        else:
            out += [".PP", ".RS 4", ".EX"] + [escape(l) for l in content] + [".EE", ".RE"]
    return out


def expand_includes(template, directory):
    lines = []
    for line in template.splitlines():
        m = re.fullmatch(r"@INCLUDE ([\w.-]+)@", line.strip())
        if m:
            with open(os.path.join(directory, m.group(1)), encoding="utf-8") as f:
                lines += f.read().splitlines()
        else:
            lines.append(line)
    return lines


def render(template_lines, readme, values, features):
    found = sections(readme)
    out, keep = [], [True]
    for line in template_lines:
        condition = re.fullmatch(r"@IF ([a-z]+)@", line.strip())
        if condition:
            keep.append(keep[-1] and condition.group(1) in features)
            continue
        if line.strip() == "@END@":
            if len(keep) == 1:
                raise RenderError("@END@ without @IF@")
            keep.pop()
            continue
        if not keep[-1]:
            continue
        m = re.fullmatch(r"@README ([^|@]+)(?:\|([^@]*))?@", line.strip())
        if m:
            title = m.group(1).strip()
            if title not in found:
                raise RenderError("README.md has no section \"## %s\"" % title)
            choice = (m.group(2) or "").split()
            table = " ".join(choice[1:]) if choice[:1] == ["table"] else None
            only = choice if choice and table is None else None
            out += render_section(found[title], only, table)
            continue
        for name, value in values.items():
            line = line.replace("@%s@" % name, value)
        if re.search(r"@[A-Z]+@", line):
            raise RenderError("unknown placeholder in %r" % line)
        out.append(line)
    if len(keep) != 1:
        raise RenderError("@IF@ without @END@")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--template", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--date", required=True)
    parser.add_argument("--dosdir", required=True)
    parser.add_argument("--unitdir", required=True)
    parser.add_argument("--with", dest="features", action="append", default=[])
    args = parser.parse_args()
    with open(args.readme, encoding="utf-8") as f:
        readme = f.read()
    with open(args.template, encoding="utf-8") as f:
        template = f.read()
    try:
        values = {"VERSION": args.version, "DATE": args.date}
        for name, path in (("DOSDIR", args.dosdir), ("UNITDIR", args.unitdir)):
            values[name] = escape(path).replace("-", r"\-")
        lines = expand_includes(template, os.path.dirname(os.path.abspath(args.template)))
        page = render(lines, readme, values, set(args.features))
    except RenderError as e:
        sys.exit("%s: %s" % (args.template, e))
    with open(args.output, "w", encoding="ascii") as f:
        f.write(page)


if __name__ == "__main__":
    main()
