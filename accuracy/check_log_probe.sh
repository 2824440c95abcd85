#!/bin/sh
# log_probe's method is the module's: with glibc's own log in its table, its
# substitute command must give the module's results bit for bit, at both
# precisions, and every argument it records must be one the table answers.
#   check_log_probe.sh TARGET_VALUES LOG_PROBE MODULE
set -eu
values=$1 probe=$2 module=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$values" pairs 256 | grep -v '^#' | cut -d' ' -f2,3 >"$work/pairs"
for precision in 64 53; do
  "$probe" args $precision <"$work/pairs" | tr ' ' '\n' | grep . | sort -u >"$work/args"
  "$probe" logs <"$work/args" | cut -d' ' -f1 | paste -d' ' "$work/args" - >"$work/table"
  "$values" results "$module" $precision <"$work/pairs" >"$work/module"
  "$probe" substitute $precision "$work/table" <"$work/pairs" >"$work/probe"
  cmp "$work/module" "$work/probe"
  echo "precision $precision: $(wc -l <"$work/pairs") pairs, $(wc -l <"$work/args") log arguments, same results"
done
