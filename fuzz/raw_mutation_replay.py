#!/usr/bin/env python3
"""Mutilated copies of whole raw files through the render tool.

Makes a fixed number of broken copies of the given raw files from a seed
(the same seed always gives the same copies), develops each with
sorvane-render and sorts the outcomes:

  error      the tool refused the file (exit 1 with a message on stderr)
  identical  it rendered the same picture as the undamaged file
  changed    it rendered a different picture (mean difference in 8-bit levels)
  crash      any other exit, or no message with exit 1
  hang       the tool ran past the time limit
  lost       (damage to a preview) it rendered the picture of the file
             without that preview, whose exposure the develop matches

Kinds of damage: a cut (the file truncated), a forged strip or tile offset,
a forged byte count, a forged dimension (width, height, bits per sample,
samples per pixel, strip or tile size, rows per strip, a crop outside the
size; in a CRW the image and sensor sizes of its heap), and bit flips
anywhere else. A forgery in a directory other than the raw image's, or in
a CRW's preview records, counts as damage to a preview. A forged offset, byte count or dimension that renders with
exit 0 a picture differing from the original's by a mean of 5 levels or
more, or of a size more than 2 % off, is a failure (for a preview: from both the
original's and the one without that preview) ("forged and rendered"); bit flips
may change a picture a little, as a white-balance tag does.

  fuzz/raw_mutation_replay.py --render build/bench/sorvane-render/sorvane-render \\
      --count 500 --seed 149 ../shared/samples/raw/Canon/EOS_Kiss_X4_colorchart.dng ...

The pictures are compared with ImageMagick's identify and compare. Exit status 1 when
any copy crashed, hung, or was forged and rendered.
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

OFFSET_TAGS = (273, 324, 513)  # StripOffsets, TileOffsets, JPEGInterchangeFormat
COUNT_TAGS = (279, 325, 514)  # StripByteCounts, TileByteCounts, its length
# ImageWidth, ImageLength, BitsPerSample, SamplesPerPixel, RowsPerStrip,
# TileWidth, TileLength
DIMENSION_TAGS = (256, 257, 258, 277, 278, 322, 323)
# DefaultCropOrigin, DefaultCropSize, ActiveArea: forged beyond the size
CROP_TAGS = (50719, 50720, 50829)
TYPE_WIDTH = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 13: 4, 16: 8}


class Entry:
    """One directory entry whose values the mutations may forge."""

    def __init__(self, tag, type_, count, place, width, directory):
        self.tag, self.type, self.count, self.place, self.width = tag, type_, count, place, width
        self.directory = directory


def tiff_entries(data):
    """Entries of the TIFF directories: IFD0's chain, SubIFDs, EXIF."""
    if data[:2] not in (b"II", b"MM"):
        return [], None
    order = "<" if data[:2] == b"II" else ">"

    def u(fmt, at):
        return struct.unpack_from(order + fmt, data, at)[0]

    entries = []
    pending = [u("I", 4)]
    seen = set()
    while pending and len(seen) < 64:
        at = pending.pop(0)
        if at in seen or at < 8 or at + 2 > len(data):
            continue
        seen.add(at)
        n = u("H", at)
        if at + 2 + 12 * n + 4 > len(data):
            continue
        for i in range(n):
            e = at + 2 + 12 * i
            tag, type_, count = u("H", e), u("H", e + 2), u("I", e + 4)
            width = TYPE_WIDTH.get(type_, 1)
            place = e + 8 if width * count <= 4 else u("I", e + 8)
            if place + width * count > len(data):
                continue
            entries.append(Entry(tag, type_, count, place, width, at))
            if tag in (330, 34665) and type_ in (4, 13):
                pending += [u("I", place + 4 * k) for k in range(min(count, 16))]
        nxt = u("I", at + 2 + 12 * n)
        if nxt:
            pending.append(nxt)
    return entries, order


def raw_directory(data, entries, order):
    """The directory of the raw image: of those that are no reduced copy
    (NewSubfileType bit 0 clear), the one of the most pixels."""
    sizes = {}
    reduced = set()
    for e in entries:
        value = get(data, e.place, e.width, order) if e.width in (2, 4) else 0
        if e.tag == 254 and value & 1:
            reduced.add(e.directory)
        if e.tag in (256, 257):
            sizes.setdefault(e.directory, []).append(value)
    best = None
    for directory, dims in sizes.items():
        if directory in reduced or len(dims) != 2:
            continue
        if best is None or dims[0] * dims[1] > best[0]:
            best = (dims[0] * dims[1], directory)
    return best[1] if best else None


def ciff_fields(data):
    """(kind, place, width) of the CRW heap's forgeable fields: every record's
    offset and size, and the image and sensor sizes."""
    if data[:2] != b"II" or data[6:14] != b"HEAPCCDR":
        return []
    fields = []

    def heap(start, length, depth):
        if depth > 4 or length < 4 or start + length > len(data):
            return
        table = start + struct.unpack_from("<I", data, start + length - 4)[0]
        if table + 2 > len(data):
            return
        n = struct.unpack_from("<H", data, table)[0]
        for i in range(n):
            e = table + 2 + 10 * i
            if e + 10 > len(data):
                return
            tag, size, offset = struct.unpack_from("<HII", data, e)
            if tag & 0xC000:  # the value stands in the record
                continue
            preview = tag in (0x2007, 0x2008)  # the JPEG preview and thumbnail
            fields.append(("count", e + 2, 4, preview))
            fields.append(("offset", e + 6, 4, preview))
            kind = (tag >> 8) & 0x38
            if tag == 0x1810:  # ImageSpec: width, height
                fields.extend([("dimension", start + offset, 4, False),
                               ("dimension", start + offset + 4, 4, False)])
            if tag == 0x1031:  # SensorInfo: sensor width and height
                fields.extend([("dimension", start + offset + 2, 2, False),
                               ("dimension", start + offset + 4, 2, False)])
            if kind in (0x28, 0x30):
                heap(start + offset, size, depth + 1)

    hlen = struct.unpack_from("<I", data, 2)[0]
    heap(hlen, len(data) - hlen, 0)
    return fields


def put(data, at, width, value, order):
    value &= (1 << (8 * width)) - 1
    data[at:at + width] = value.to_bytes(width, "little" if order == "<" else "big")


def get(data, at, width, order):
    return int.from_bytes(data[at:at + width], "little" if order == "<" else "big")


def forged_value(rng, size, old):
    return rng.choice([0, 1, 8, size - 1, size, 2 * size, (1 << 31) - 1, (1 << 32) - 1,
                       rng.randrange(size), old + rng.choice([-4096, -2, 2, 4096])])


def forged_dimension(rng, old):
    return rng.choice([0, 1, 3, old // 2, old - 1, old + 1, old * 2, old * 40, 65535, (1 << 31) - 1])


def without_preview(original, rng_unused=None):
    """Copies of the file, one for each preview it holds, with that
    preview's data sent past the end of the file (so that it cannot be
    read): {preview key: bytes}."""
    copies = {}
    entries, order = tiff_entries(original)
    if entries:
        raw = raw_directory(original, entries, order)
        for e in entries:
            if e.directory != raw and e.tag in (273, 513) and e.width in (2, 4):
                data = bytearray(copies.get(e.directory, original))
                for k in range(e.count):
                    put(data, e.place + k * e.width, e.width, 0xFFFFFFFF, order)
                copies[e.directory] = bytes(data)
        return copies
    for kind, at, width, preview in ciff_fields(original):
        if preview and kind == "offset":
            data = bytearray(original)
            put(data, at, width, 0xFFFFFFFF, "<")
            copies[at - 6] = bytes(data)
    return copies


def mutate(original, rng):
    """One mutilated copy: (kind, preview key or None, description, bytes).
    A forgery of a preview's data (a directory other than the raw's, a
    CRW's JPEG records) is of the kind "preview"."""
    data = bytearray(original)
    size = len(data)
    entries, order = tiff_entries(original)
    kind = rng.choice(["cut", "offset", "count", "dimension", "flip"])
    if entries:
        pool = {
            "offset": [e for e in entries if e.tag in OFFSET_TAGS and e.width in (2, 4)],
            "count": [e for e in entries if e.tag in COUNT_TAGS and e.width in (2, 4)],
            "dimension": [e for e in entries if e.tag in DIMENSION_TAGS + CROP_TAGS and e.width in (2, 4)],
        }
        fields = None
        raw = raw_directory(original, entries, order)
    else:
        order = "<"
        fields = ciff_fields(original)
        pool = {k: [f for f in fields if f[0] == k] for k in ("offset", "count", "dimension")}
    if kind in pool and not pool[kind]:
        kind = "flip"
    if kind == "cut":
        keep = rng.randrange(size)
        return kind, None, "cut to %d of %d bytes" % (keep, size), bytes(data[:keep])
    if kind == "flip":
        flips = rng.choice([1, 2, 8, 64])
        for _ in range(flips):
            at = rng.randrange(size)
            data[at] ^= 1 << rng.randrange(8)
        return kind, None, "%d bit flips" % flips, bytes(data)
    if fields is not None:
        _, at, width, preview = rng.choice(pool[kind])
        old = get(data, at, width, order)
        new = forged_value(rng, size, old) if kind != "dimension" else forged_dimension(rng, old)
        put(data, at, width, new, order)
        what = "CRW %s field at %d: %d -> %d" % (kind, at, old, new & ((1 << (8 * width)) - 1))
        record = at - (2 if kind == "count" else 6)
        return ("preview", record, what, bytes(data)) if preview else (kind, None, what, bytes(data))
    e = rng.choice(pool[kind])
    index = rng.randrange(e.count)
    at = e.place + index * e.width
    old = get(data, at, e.width, order)
    if e.tag in CROP_TAGS:
        # Beyond the declared size: past the width or height, or huge.
        new = rng.choice([old + 4096, old * 8 + 1, 65535, (1 << 31) - 1])
    elif kind == "dimension":
        new = forged_dimension(rng, old)
    else:
        new = forged_value(rng, size, old)
    put(data, at, e.width, new, order)
    new &= (1 << (8 * e.width)) - 1
    what = "%s tag %d [%d] of the directory at %d: %d -> %d" % (kind, e.tag, index, e.directory, old, new)
    if e.directory != raw:
        return "preview", e.directory, what, bytes(data)
    return kind, None, what, bytes(data)


def render(tool, source, target, limit):
    try:
        run = subprocess.run([tool, source, target], capture_output=True, timeout=limit)
    except subprocess.TimeoutExpired:
        return None, b""
    return run.returncode, run.stderr


def picture_size(path):
    out = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, check=True).stdout
    return tuple(int(v) for v in out.split())


def mean_difference(original, path):
    """The mean absolute difference of two pictures in 8-bit levels
    (ImageMagick's MAE). Pictures whose sizes differ by at most 2 % each way
    (a forged size of a column more or less) are compared over their common
    top-left part; None when the sizes differ more."""
    a, b = picture_size(original), picture_size(path)
    pictures = [original, path]
    if a != b:
        if any(abs(x - y) > 0.02 * max(x, y) for x, y in zip(a, b)):
            return None
        common = "%dx%d+0+0" % (min(a[0], b[0]), min(a[1], b[1]))
        pictures = []
        for picture in (original, path):
            cropped = picture + ".common.png"
            subprocess.run(["convert", picture, "-crop", common, "+repage", cropped], check=True)
            pictures.append(cropped)
    run = subprocess.run(["compare", "-metric", "MAE", pictures[0], pictures[1], "null:"], capture_output=True)
    for picture in pictures:
        if picture.endswith(".common.png"):
            os.remove(picture)
    text = run.stderr.decode()
    return float(text[text.index("(") + 1:text.index(")")]) * 255.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--render", required=True, help="the sorvane-render program")
    parser.add_argument("--count", type=int, default=500)
    parser.add_argument("--seed", type=int, default=149)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--limit", type=float, default=120.0, help="seconds a render may take")
    parser.add_argument("--keep", help="folder to keep the copies that failed in")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="raw-replay-")
    try:
        return replay(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def replay(args, work):
    rng = random.Random(args.seed)
    originals = {}
    # The render of each file without one of its previews: damage to a
    # preview may take it away, as the develop then chooses the exposure
    # without it, but must never bring its bytes into the picture.
    lost = {}
    for path in args.files:
        with open(path, "rb") as f:
            data = f.read()
        target = os.path.join(work, "original-%d.jpg" % len(originals))
        code, err = render(args.render, path, target, args.limit)
        if code != 0:
            sys.exit("%s does not render: %s" % (path, err.decode(errors="replace")))
        originals[path] = (data, target)
        for key, copy in without_preview(data).items():
            source = os.path.join(work, "lost-%d%s" % (len(lost), os.path.splitext(path)[1]))
            with open(source, "wb") as f:
                f.write(copy)
            picture = os.path.join(work, "lost-%d.jpg" % len(lost))
            code, err = render(args.render, source, picture, args.limit)
            lost[(path, key)] = picture if code == 0 else None

    cases = []
    for i in range(args.count):
        path = args.files[i % len(args.files)]
        kind, key, what, data = mutate(originals[path][0], rng)
        cases.append((i, path, kind, key, what, data))

    def run_case(case):
        i, path, kind, key, what, data = case
        suffix = os.path.splitext(path)[1]
        source = os.path.join(work, "copy-%d%s" % (i, suffix))
        target = os.path.join(work, "copy-%d.jpg" % i)
        with open(source, "wb") as f:
            f.write(data)
        code, err = render(args.render, source, target, args.limit)
        difference = None
        if code is None:
            outcome = "hang"
        elif code == 1 and err.strip():
            outcome = "error"
        elif code != 0:
            outcome = "crash"
        else:
            difference = mean_difference(originals[path][1], target)
            outcome = "identical" if difference == 0 else "changed"
            if outcome == "changed" and kind == "preview" and lost.get((path, key)):
                if mean_difference(lost[(path, key)], target) == 0:
                    outcome = "lost"
        forged = kind in ("offset", "count", "dimension", "preview")
        failed = outcome in ("hang", "crash") or (
            forged and outcome == "changed" and (difference is None or difference >= 5.0))
        if failed and args.keep:
            os.makedirs(args.keep, exist_ok=True)
            with open(os.path.join(args.keep, "copy-%d%s" % (i, suffix)), "wb") as f:
                f.write(data)
        for leftover in (source, target):
            if os.path.exists(leftover):
                os.remove(leftover)
        message = err.decode(errors="replace").strip().splitlines()
        return i, path, kind, what, outcome, difference, failed, message[-1] if message else ""

    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(run_case, cases))

    totals = {}
    by_kind = {}
    failures = 0
    for i, path, kind, what, outcome, difference, failed, message in results:
        totals[outcome] = totals.get(outcome, 0) + 1
        by_kind.setdefault(kind, {}).setdefault(outcome, 0)
        by_kind[kind][outcome] += 1
        if failed:
            failures += 1
        if outcome != "error" or failed:
            shown = "" if difference is None else " mean %.2f" % difference
            print("%4d %-9s %-9s%s %s: %s%s" % (i, kind, outcome, shown, os.path.basename(path), what,
                                                " FAILED" if failed else ""))
    print()
    for kind in sorted(by_kind):
        print("%-9s %s" % (kind, ", ".join("%s %d" % (k, v) for k, v in sorted(by_kind[kind].items()))))
    print("total     %s; forged and rendered or crashed: %d" %
          (", ".join("%s %d" % (k, v) for k, v in sorted(totals.items())), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
