#!/usr/bin/python3
"""That the benchmarks' module with the DLL's log (bench/dll_log.S) computes
what the Windows DLL computes: LOGBETA's bits and status on every pair of
the accuracy report's regions, at x87 precision 64 and 53 bits, from the
x86-64 module run natively against the DLL run under Wine.  It also counts
the pairs on which the shipped x86-64 module (glibc's log) differs from the
DLL, to show that the pairs tell the two logs apart.  The pairs' own
logarithms fall where fyl2x and fyl2xp1 round alike, so the log itself is
also held to the DLL's log (target_values log, under Wine) on arguments
around 1 and around the switch at |x - 1| = 0.29.

    check_dll_log_module.py TARGET_VALUES DLL_LOG_MODULE GLIBC_MODULE DLL_LOG_VALUES WIN32_BUILD [COUNT]

TARGET_VALUES is the x86-64 build's accuracy/targets/target_values,
DLL_LOG_VALUES its bench/dll_log_values;
WIN32_BUILD the win32 preset's build tree, with tovanmod.dll and
accuracy/targets/target_values.exe.  Exits 77 (skipped) when the win32
build is missing or Wine is not there, 1 on any differing pair.
"""
import os
import shutil
import struct
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE = os.path.join(ROOT, "tools/wine-run.sh")
SKIPPED = 77


def run(command, text=""):
    out = subprocess.run(command, input=text, capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit("check_dll_log_module: %s failed (exit status %d): %s"
                 % (" ".join(command), out.returncode, out.stderr.strip()))
    return out.stdout.splitlines()


def logbeta(lines):
    """Per pair: (LOGBETA bits, status)."""
    return [tuple(line.split()[:2]) for line in lines]


def main():
    if len(sys.argv) not in (6, 7):
        sys.exit(__doc__)
    target_values, dll_log_module, glibc_module, dll_log_values, win32 = sys.argv[1:6]
    count = sys.argv[6] if len(sys.argv) == 7 else "4096"
    windows_program = os.path.join(win32, "accuracy/targets/target_values.exe")
    dll = os.path.join(win32, "tovanmod.dll")
    missing = [p for p in (windows_program, dll) if not os.path.exists(p)]
    if missing or not shutil.which("wine"):
        print("check_dll_log_module: skipped: %s" % (
            "build the win32 preset first (%s missing)" % ", ".join(missing) if missing else "no wine"))
        return SKIPPED

    keys, pairs = [], []
    for line in run([target_values, "pairs", count]):
        if not line.startswith("# "):
            key, a, b = line.split()
            keys.append(key)
            pairs.append("%s %s\n" % (a, b))
    pairs_text = "".join(pairs)

    failed = False
    for precision in ("64", "53"):
        the_dll = logbeta(run([WINE, windows_program, "results", dll, precision], pairs_text))
        with_dll_log = logbeta(run([target_values, "results", dll_log_module, precision], pairs_text))
        with_glibc_log = logbeta(run([target_values, "results", glibc_module, precision], pairs_text))
        if not (len(the_dll) == len(with_dll_log) == len(with_glibc_log) == len(pairs)):
            sys.exit("check_dll_log_module: a program answered for too few pairs")
        wrong = [i for i in range(len(pairs)) if with_dll_log[i] != the_dll[i]]
        glibc_differs = sum(1 for i in range(len(pairs)) if with_glibc_log[i] != the_dll[i])
        print("precision %s: %d pairs; the module with the DLL's log differs from the DLL on %d, "
              "the module with glibc's log on %d" % (precision, len(pairs), len(wrong), glibc_differs))
        for i in wrong[:10]:
            print("  %s %s: DLL %s, with the DLL's log %s"
                  % (keys[i], pairs[i].strip(), " ".join(the_dll[i]), " ".join(with_dll_log[i])))
        failed = failed or bool(wrong)

    arguments = "".join("%016x\n" % struct.unpack("<Q", struct.pack("<d", x))[0] for x in arguments_near_one())
    theirs = run([WINE, windows_program, "log"], arguments)
    ours = run([dll_log_values], arguments)
    wrong = [i for i in range(len(theirs)) if theirs[i] != ours[i]]
    print("log alone: %d arguments around 1, 0.71 and 1.29; differs from the DLL's log on %d"
          % (len(theirs), len(wrong)))
    for i in wrong[:10]:
        print("  log(%s): DLL %s, dll_log %s" % (arguments.split()[i], theirs[i], ours[i]))
    return 1 if failed or wrong or len(ours) != len(theirs) else 0


def arguments_near_one():
    """Doubles around 1 (from 2^-62 to 0.44 away, each way) and around 0.71 and 1.29, where the two
    instructions take over from each other."""
    xs = []
    for e in range(2, 61):
        for m in (1, 3, 5, 7):
            d = m * 2.0 ** -e / 4
            xs += [1 + d, 1 - d]
    for centre in (0.71, 1.29):
        xs += [centre + k * 2.0 ** -44 for k in range(-64, 65)]
        xs += [centre * (1 + k / 1000) for k in range(-50, 51)]
    return xs


if __name__ == "__main__":
    sys.exit(main())
