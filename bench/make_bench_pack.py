#!/usr/bin/env python3
"""Writes the benchmark's distribution folder: a fixed, seeded pack of 150 mod files from 20 KB
to 12 MB (about 300 MB in all) under mods3/, the manifest "Update.run" naming them, and
"Update.10k", a manifest of 10,000 entries (all of them small files that the benchmark's game
folder already holds) plus 500 removable ones, for timing the check, and "Update.hashed", the
pack's manifest with every file's exact size and SHA-256.

    make_bench_pack.py DIST            writes DIST/mods3/*, DIST/Update.run, DIST/Update.10k
    make_bench_pack.py --list DIST     prints the mod file names, one a line
    make_bench_pack.py --list-line DIST  the same for "Update.line", every fourth file

The same seed always gives the same names, sizes and bytes."""
import argparse
import hashlib
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from zipbody import zip_of_size  # noqa: E402

SEED = 20261212
COUNT = 150
MIN_SIZE = 20 * 1024
MAX_SIZE = 12 * 1024 * 1024
TOTAL = 300 * 1024 * 1024
PARTS = ["core", "lib", "tweaks", "utils", "api", "addons", "world", "magic", "tech", "storage", "client", "maps"]


def pack():
    """[(name, size)]: log-uniform sizes between the bounds, scaled to about TOTAL bytes."""
    rng = random.Random(SEED)
    raw = [math.exp(rng.uniform(math.log(MIN_SIZE), math.log(MAX_SIZE))) for _ in range(COUNT)]
    scale = TOTAL / sum(raw)
    sizes = [int(min(MAX_SIZE, max(MIN_SIZE, s * scale))) for s in raw]
    sizes[0], sizes[-1] = MIN_SIZE, MAX_SIZE
    names = []
    for i in range(COUNT):
        part = PARTS[rng.randrange(len(PARTS))]
        names.append("bench%03d-%s-1.12.2-%d.%d.%d.jar" % (i + 1, part, rng.randrange(1, 9), rng.randrange(20), rng.randrange(300)))
    return list(zip(names, sizes))


def body(name, size):
    """A whole archive of the size whose content is a 64 KiB block derived from the name, repeated."""
    block = b"".join(hashlib.sha256(("%s/%d" % (name, i)).encode()).digest() for i in range(2048))
    return zip_of_size(size, lambda n: (block * (n // len(block) + 1))[:n])


def manifest(entries, removable=(), hashes=None):
    lines = ["[modlist]", "Count=%d" % len(entries)]
    for i, (name, size) in enumerate(entries, 1):
        lines += ["mod%d=%s" % (i, name), "mod%dsize=%d" % (i, (size + 512) // 1024)]
        if hashes is not None:
            lines += ["mod%dbytes=%d" % (i, size), "mod%dsha256=%s" % (i, hashes[name])]
    lines += ["[dellist]", "Count=%d" % len(removable)]
    lines += ["mod%d=%s" % (i, name) for i, name in enumerate(removable, 1)]
    return ("\r\n".join(lines) + "\r\n").encode("cp1251")


def check_names():
    return ["check%05d-1.12.2.jar" % n for n in range(1, 10001)]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("dist")
    p.add_argument("--list", action="store_true")
    p.add_argument("--list-line", action="store_true")
    a = p.parse_args()
    entries = pack()
    if a.list or a.list_line:
        for name, _ in (entries[::4] if a.list_line else entries):
            print(name)
        return 0
    mods = os.path.join(a.dist, "mods3")
    os.makedirs(mods, exist_ok=True)
    for name, size in entries:
        path = os.path.join(mods, name)
        if os.path.exists(path) and os.path.getsize(path) == size:
            with open(path, "rb") as f:
                if f.read(4) == b"PK\x03\x04":
                    continue
        with open(path, "wb") as f:
            f.write(body(name, size))
    with open(os.path.join(a.dist, "Update.run"), "wb") as f:
        f.write(manifest(entries))
    # The line benchmark: every fourth file, about a quarter of the pack.
    with open(os.path.join(a.dist, "Update.line"), "wb") as f:
        f.write(manifest(entries[::4]))
    hashes = {}
    for name, _ in entries:
        with open(os.path.join(mods, name), "rb") as f:
            hashes[name] = hashlib.sha256(f.read()).hexdigest()
    with open(os.path.join(a.dist, "Update.hashed"), "wb") as f:
        f.write(manifest(entries, hashes=hashes))
    with open(os.path.join(a.dist, "Update.10k"), "wb") as f:
        f.write(manifest([(n, 1024) for n in check_names()], ["old%03d.jar" % n for n in range(1, 501)]))
    total = sum(size for _, size in entries)
    print("pack: %d files, %.1f MB" % (len(entries), total / 1048576.0), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
