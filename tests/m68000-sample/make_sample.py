#!/usr/bin/env python3
"""Writes the first CASES cases of every vector file of SOURCE into OUT, in the
same file format, so that the same runner reads them.

    make_sample.py SOURCE OUT [CASES]   (CASES: 50)
"""
import os
import struct
import sys

FILE_MAGIC = 0x1A3F5D71


def sample(data, cases):
    magic, count = struct.unpack_from("<II", data, 0)
    if magic != FILE_MAGIC:
        raise ValueError("not a vector file")
    taken = min(cases, count)
    end = 8
    for _ in range(taken):
        (length,) = struct.unpack_from("<I", data, end)
        if length < 8 or end + length > len(data):
            raise ValueError("case runs past the end of the file")
        end += length
    return struct.pack("<II", FILE_MAGIC, taken) + data[8:end]


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    source, out = sys.argv[1], sys.argv[2]
    cases = int(sys.argv[3]) if len(sys.argv) == 4 else 50
    os.makedirs(out, exist_ok=True)
    for name in sorted(os.listdir(source)):
        if not name.endswith(".json.bin"):
            continue
        with open(os.path.join(source, name), "rb") as f:
            data = f.read()
        try:
            part = sample(data, cases)
        except (ValueError, struct.error) as e:
            sys.exit(f"{name}: {e}")
        with open(os.path.join(out, name), "wb") as f:
            f.write(part)


if __name__ == "__main__":
    main()
