#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_callbacks: the hard cases of the argument
checks, of log_beta's branches and of BETA's limit, laid out as the target
reads its input (fuzz_callbacks.cpp).  Run it again after changing the
cases; the files it writes are kept in the repository.

    tests/fuzz/make_seeds.py        writes tests/fuzz/corpus/callbacks/
"""
import math
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "callbacks")


def d(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def b(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


NAN, SNAN, MISSING_NAN, MINUS_NAN = 0x7FF8000000000000, 0x7FF0000000000001, 0xFFFFD10000000000, 0xFFF8000000000000
INF, MINUS_INF = 0x7FF0000000000000, 0xFFF0000000000000
DBL_MAX = 0x7FEFFFFFFFFFFFFF
LOG_GAMMA_MIN_ARG = 0x0010000000000001
# LOGBETA(a, 1) = -ln a for a at or below LOG_GAMMA_MIN_ARG, and BETA's
# limit is ln(DBL_MAX): a near 1/DBL_MAX puts LOGBETA right at the limit.
AT_LIMIT = b(1 / d(DBL_MAX))

pairs = [
    (b(2), b(3)), (b(1), b(1)), (b(0.5), b(0.5)), (b(2.5), b(0.5)),
    (NAN, b(2)), (b(2), NAN), (SNAN, b(2)), (b(2), SNAN), (MISSING_NAN, b(2)), (MINUS_NAN, MINUS_NAN),
    (0, b(2)), (0x8000000000000000, b(2)), (b(-1), b(2)), (b(2), b(-1)), (MINUS_INF, NAN), (b(-1), NAN),
    (INF, b(2)), (INF, INF), (INF, 1), (b(2), INF),
    (1, b(2)), (b(1e-310), b(2)), (LOG_GAMMA_MIN_ARG, b(2)), (LOG_GAMMA_MIN_ARG - 1, b(2)),
    (LOG_GAMMA_MIN_ARG + 1, b(2)), (1, 1),
    (AT_LIMIT - 2, b(1)), (AT_LIMIT - 1, b(1)), (AT_LIMIT, b(1)), (AT_LIMIT + 1, b(1)), (AT_LIMIT + 2, b(1)),
    (b(0.3), b(14.9)), (b(0.3), b(15)), (b(15), b(15)), (b(15) - 1, b(1)),
    (b(1e-5), b(1e5)), (b(3), b(1e300)), (b(1e308), b(1e308)), (DBL_MAX, DBL_MAX), (DBL_MAX, 1),
    (b(171.5), b(171.5)), (b(1e-300), b(1e-300)),
    # a + b beyond the double range, where ln B is not (no overflow may be
    # raised), and ln B below -DBL_MAX (LOGBETA overflows, BETA is 0).
    (b(1e308), DBL_MAX), (b(0.99999999999996), DBL_MAX - 3), (b(1e300), DBL_MAX), (b(1), DBL_MAX),
    (b(9e307), b(9e307)),
]
invalid_results = [NAN, 0x7FF0000000000BAD, 0x8000000000000000, b(42.5)]

shutil.rmtree(OUT, ignore_errors=True)
os.makedirs(OUT)
for i, (a, bb) in enumerate(pairs):
    invalid = invalid_results[i % len(invalid_results)]
    header = bytes((0xC0 + k + i) & 0xFF for k in range(20)) if i % 2 else bytes(20)
    slots = bytes([0x11, 0xFE if i % 3 == 0 else (0x01 if i % 3 == 1 else 0), 0x22, 0x33,
                   0x44, 0x80 if i % 3 == 0 else 0, 0x55, 0x66])
    # Byte 52: rounding, the x87 precision field (24, reserved, 53, 64),
    # DAZ, FTZ, a second thread, exceptions unmasked; 53: which of invalid,
    # division by zero and overflow; 54: the second thread's setting.
    setting = (i % 4) | ((i // 4) % 4) << 2 | (0x10 if i % 5 == 0 else 0) | (0x20 if i % 7 == 0 else 0) \
        | (0x40 if i % 6 == 0 else 0) | (0x80 if i % 2 == 0 else 0)
    control = bytes([setting, i % 8, (7 * i + 3) & 0x3F])
    data = struct.pack("<QQQ", a, bb, invalid) + header + slots + control
    with open(os.path.join(OUT, "seed-%02d" % i), "wb") as f:
        f.write(data)
print("%d seeds in %s" % (len(pairs), OUT))
