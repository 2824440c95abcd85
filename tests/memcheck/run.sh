#!/usr/bin/env bash
# tovanhost and the module under valgrind's memcheck: info, a few evals,
# and a table of a few thousand rows with refusals and bad lines among
# them.  Any memcheck error, a definite or indirect leak included, fails.
#
# valgrind runs x87 code with 64-bit doubles in place of the 80-bit
# extended format, so the values differ from a real run and are not
# looked at here; the tests proper check them.
#
#   tests/memcheck/run.sh [PRESET]     default x86_64
set -uo pipefail
preset="${1:-x86_64}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
host="$root/build/$preset/tovanhost/tovanhost"
work="$root/build/$preset/memcheck"
mkdir -p "$work"

# 3000 rows: values across both branches of log_beta, refusals, and a
# bad line every 500 rows.
input="$work/rows.csv"
awk 'BEGIN {
  print "id,a,b,note"
  for (i = 1; i <= 3000; i++) {
    if (i % 500 == 0) { print i ",oops," i ",not a number"; continue }
    a = (i % 7 == 0) ? -i : i / 37.0
    b = (i % 11 == 0) ? "nan" : (i % 3 == 0 ? i * 1e3 : 1.0 / i)
    printf "%d,%s,%s,\"row %d, quoted\"\n", i, a, b, i
  }
}' >"$input"

status=0
run() {
  local name="$1" expect="$2"
  shift 2
  local log="$work/$name.valgrind"
  valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --log-file="$log" "$host" "$@" >"$work/$name.out" 2>"$work/$name.err"
  local got=$?
  if [ "$got" -eq 99 ] || [ -s "$log" ]; then
    echo "memcheck: tovanhost $name: errors"; cat "$log"; status=1
  elif [ "$got" -ne "$expect" ]; then
    echo "memcheck: tovanhost $name: exit status $got, expected $expect"; tail -5 "$work/$name.err"; status=1
  else
    echo "memcheck: tovanhost $name: clean (exit status $got, $(wc -l <"$work/$name.out") lines out, $(wc -l <"$work/$name.err") on stderr)"
  fi
}

run info 0 info
run eval 0 eval 'LOGBETA(2, 3)' 'BETA(0.5, 0.5)' 'LOGBETA(-1, 2)' 'BETA(1e-310, 2)' 'LOGBETA(1e308, 1e308)'
run table 1 table "$input"
exit $status
