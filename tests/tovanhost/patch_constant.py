#!/usr/bin/python3
"""Writes a copy of a module file with one constant of its method changed:
HALF_LOG_TWO_PI (ln(2 pi) / 2, which Stirling's form adds), 16 ulps of a
double away.  The file is patched where the constant stands, which must be
in one place only: as a double (the optimised builds) or, where the
compiler kept it in the extended format (-O0), as its ten bytes, whose
significand holds the double's 53 bits and eleven zeros.

    patch_constant.py MODULE COPY
"""
import struct
import sys

HALF_LOG_TWO_PI = 0x3FED67F1C864BEB5


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    data = bytearray(open(sys.argv[1], "rb").read())
    significand = (HALF_LOG_TWO_PI & (1 << 52) - 1 | 1 << 52) << 11
    exponent = (HALF_LOG_TWO_PI >> 52 & 0x7FF) - 1023 + 16383
    # Each form, and the bit of its first byte that is 16 ulps of the double.
    forms = [(struct.pack("<Q", HALF_LOG_TWO_PI), 0x10), (struct.pack("<QH", significand, exponent), None)]
    for pattern, bit in forms:
        if data.count(pattern) == 1:
            at = data.find(pattern)
            if bit is None:  # the extended form: the double's last bit is bit 11 of the significand, 16 ulps bit 15
                data[at + 1] ^= 0x80
            else:
                data[at] ^= bit
            open(sys.argv[2], "wb").write(data)
            return
    sys.exit(f"patch_constant: {sys.argv[1]} holds the constant in no one place")


main()
