#!/usr/bin/env bash
# Runs each fuzz target of build/fuzz for a fixed time, from the seed
# corpus in tests/fuzz/corpus/ plus what earlier runs found (kept in
# build/fuzz/corpus/), then replays the callbacks corpus against the
# GCC-built modules that exist, the ones that ship.  A crash leaves its
# input in build/fuzz/artifacts/ and fails the run.
#
#   tests/fuzz/run.sh [SECONDS]     default 60 per target
set -uo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/fuzz"
mkdir -p "$build/artifacts"
status=0

for target in callbacks text table; do
  program="$build/fuzz_$target"
  work="$build/corpus/$target"
  log="$build/fuzz_$target.log"
  mkdir -p "$work"
  # 53 bytes make a whole callbacks input; text gets room for a few rows.
  max_len=64
  [ "$target" = text ] && max_len=4096
  [ "$target" = table ] && max_len=4096  # its first bytes may repeat the rest up to 64 times
  if "$program" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/fuzz_$target-" "$work" "$root/tests/fuzz/corpus/$target" >"$log" 2>&1; then
    verdict="no crash"
  else
    verdict="FAILED (log: $log)"
    status=1
    grep -E "broken:|ERROR|SUMMARY|Test unit written" "$log" | head -20
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
  cov=$(grep -E '^#[0-9]+.*(DONE|INITED)' "$log" | tail -1 | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  echo "fuzz_$target: ${runs:-?} executions in ${took:-?} s, coverage ${cov:-?} edges, corpus $(ls "$work" | wc -l) inputs: $verdict"
done

for preset in x86_64 x86_64-O0; do
  module="$root/build/$preset/tovanmod.so"
  [ -f "$module" ] || continue
  log="$build/replay_$preset.log"
  if TOVAN_FUZZ_MODULE="$module" "$build/fuzz_callbacks" -runs=0 "$build/corpus/callbacks" \
       "$root/tests/fuzz/corpus/callbacks" >"$log" 2>&1; then
    echo "fuzz_callbacks corpus replayed against $preset/tovanmod.so: $(ls "$build/corpus/callbacks" | wc -l) inputs, all hold"
  else
    echo "fuzz_callbacks corpus replayed against $preset/tovanmod.so: FAILED (log: $log)"
    grep -E "broken:|ERROR|SUMMARY" "$log" | head -20
    status=1
  fi
done
exit $status
