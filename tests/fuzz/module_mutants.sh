#!/usr/bin/env bash
# Damaged copies of each target's module for SECONDS each
# (tests/hostkit/module_mutants.cpp): the x86-64 and i386 .so (the latter
# under qemu-user) and the Windows DLL (under Wine, in a session of its
# own that is stopped however the run ends).  The module-file check must
# never crash or hang on a copy; the copies that crash the load (what no
# check sees) are kept, and tovanhost info must end each of the first few
# with exit 3, its probe naming the crash, never with a signal.  A run
# that takes fewer copies than a floor per second (a worker that cannot
# start leaves a handful) fails: it means nothing.  A new seed each run,
# printed, so that a failure can be run again.
#
#   tests/fuzz/module_mutants.sh [SECONDS]     default 60 per target
set -uo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
seed="${MODULE_MUTANTS_SEED:-$(date +%s)}"
status=0

for preset in x86_64 i386 win32; do
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "${JOBS:-4}" \
    --target module_mutants tovanhost tovanmod >/dev/null || exit 1
done

"$root/tools/wine-session.sh" start
trap '"$root/tools/wine-session.sh" stop' EXIT

for preset in x86_64 i386 win32; do
  build="$root/build/$preset"
  work="$build/module-mutants"
  rm -rf "$work" && mkdir -p "$work/crashes"
  # The floor, copies a second, well below what a 15 s run took on a
  # busy 8-core machine held to 2 of its cores: x86-64 1791, i386 476 and
  # the DLL under Wine 38 a second (2175, 853 and 71 on all 8).
  run=() suffix=so exe="" jobs=2 floor=100
  if [ "$preset" = i386 ]; then
    floor=40
  elif [ "$preset" = win32 ]; then
    run=("$root/tools/wine-run.sh") suffix=dll exe=.exe jobs=4 floor=5  # a process start under Wine is slow
  fi
  log="$work/log.txt"
  if "${run[@]}" "$build/tests/hostkit/module_mutants$exe" --module "$build/tovanmod.$suffix" --work "$work" \
       --seed "$seed" --count 0 --seconds "$seconds" --jobs "$jobs" --min-copies $((seconds * floor)) --keep "$work/crashes" >"$log" 2>"$work/errors.txt"; then
    verdict="the check held"
  else
    verdict="FAILED (log: $log)"
    status=1
  fi
  echo "module_mutants $preset, seed $seed: $(grep -E '^/|copies in' "$log" | tail -1) -- $verdict"
  grep -E '^  [0-9]+ ' "$log"
  grep -hE '^module_mutants: ' "$log" "$work/errors.txt" | sed 's/^/  /'
  # The probe of info and verify, on the copies that crashed the load.
  for copy in $(ls "$work/crashes" | head -5); do
    "${run[@]}" "$build/tovanhost/tovanhost$exe" info --module "$work/crashes/$copy" >/dev/null 2>"$work/info.err"
    code=$?
    if [ "$code" -ne 3 ]; then
      echo "  tovanhost info on $work/crashes/$copy: exit $code, not 3: $(tail -1 "$work/info.err")"
      status=1
    fi
  done
done
exit $status
