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
]
invalid_results = [NAN, 0x7FF0000000000BAD, 0x8000000000000000, b(42.5)]

shutil.rmtree(OUT, ignore_errors=True)
os.makedirs(OUT)
for i, (a, bb) in enumerate(pairs):
    invalid = invalid_results[i % len(invalid_results)]
    header = bytes((0xC0 + k + i) & 0xFF for k in range(20)) if i % 2 else bytes(20)
    slots = bytes([0x11, 0xFE if i % 3 == 0 else (0x01 if i % 3 == 1 else 0), 0x22, 0x33,
                   0x44, 0x80 if i % 3 == 0 else 0, 0x55, 0x66])
    setting = bytes([i % 8])
    data = struct.pack("<QQQ", a, bb, invalid) + header + slots + setting
    with open(os.path.join(OUT, "seed-%02d" % i), "wb") as f:
        f.write(data)
print("%d seeds in %s" % (len(pairs), OUT))
