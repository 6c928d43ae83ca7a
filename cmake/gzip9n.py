#!/usr/bin/env python3
"""gzip -9n: compresses IN to OUT at the highest level, with no file name or time stamp inside, so that
the same input always gives the same bytes (Debian wants manual pages and changelogs so)."""
import gzip
import sys

source, target = sys.argv[1:3]
with open(source, "rb") as f:
    data = f.read()
with open(target, "wb") as raw, gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as f:
    f.write(data)
