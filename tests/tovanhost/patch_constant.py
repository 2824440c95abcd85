#!/usr/bin/python3
"""Writes a copy of a module file with one constant of its method changed:
the double HALF_LOG_TWO_PI (ln(2 pi) / 2, which Stirling's form adds for
every argument from 15 up) 16 ulps away (bit 4 flipped).  The file is patched
where the constant's eight bytes stand, which must be in one place only.

    patch_constant.py MODULE COPY
"""
import struct
import sys

HALF_LOG_TWO_PI = 0x3FED67F1C864BEB5


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    data = bytearray(open(sys.argv[1], "rb").read())
    pattern = struct.pack("<Q", HALF_LOG_TWO_PI)
    at = data.find(pattern)
    if at < 0 or data.find(pattern, at + 1) >= 0:
        sys.exit(f"patch_constant: {sys.argv[1]} holds the constant {data.count(pattern)} times, not once")
    data[at] ^= 0x10  # 16 ulps: the least significant byte comes first
    open(sys.argv[2], "wb").write(data)


main()
