#!/usr/bin/env bash
# Checks that the module files are reproducible: clones one commit twice,
# into two folders of different names and depths, builds the module alone
# for each release target in each clone, the second time later, in another
# time zone and locale and with another umask, and compares the files byte
# for byte.  Prints each file's SHA-256 (both, where they differ); exits 1 if
# any pair differs.
#
#   tools/check-reproducible.sh [--host] [COMMIT]   (default: HEAD; uncommitted changes are not seen)
#
# --host builds and compares tovanhost as well, as the release archives
# ship it (CI builds the module files alone, which is quicker).
#
# A user checks a release the same way: build the tag and compare the
# SHA-256 with the one in the release's SHA256SUMS.
set -euo pipefail

targets=(tovanmod)
files=(tovanmod.so tovanmod.dll)
if [ "${1:-}" = --host ]; then
  targets+=(tovanhost)
  files+=(tovanhost/tovanhost tovanhost/tovanhost.exe)
  shift
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$repo" rev-parse --verify "${1:-HEAD}^{commit}")
presets=(x86_64 i386 win32)
jobs=${JOBS:-$(nproc)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
first="$work/a"
second="$work/second-builder/some/deeper/folder/tovanmod-src"

# Clones the repository at COMMIT into the folder DIR and builds the targets
# for every preset.
build_module_files() {
  local dir=$1
  git clone -q --no-checkout "$repo" "$dir"
  git -C "$dir" checkout -q "$commit"
  for preset in "${presets[@]}"; do
    (cd "$dir" &&
     # The cross presets' test options go unused with the tests off.
     cmake --preset "$preset" -DTOVAN_BUILD_TESTS=OFF -DTOVAN_BENCHMARKS=OFF --no-warn-unused-cli >/dev/null &&
     cmake --build --preset "$preset" -j "$jobs" --target "${targets[@]}" >/dev/null) ||
      { echo "check-reproducible: the $preset build in $dir failed" >&2; exit 1; }
  done
}

echo "check-reproducible: commit $commit"
build_module_files "$first"
sleep 2
( umask 0077; export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 LANG=C.UTF-8; build_module_files "$second" )

status=0
for preset in "${presets[@]}"; do
  for name in "${files[@]}"; do
    one="$first/build/$preset/$name"
    [ -e "$one" ] || continue
    two="$second/build/$preset/$name"
    sum_one=$(sha256sum "$one" | cut -d' ' -f1)
    sum_two=$(sha256sum "$two" | cut -d' ' -f1)
    if cmp -s "$one" "$two"; then
      printf '%-7s %-21s %s  identical in both builds (%s bytes)\n' "$preset" "$name" "$sum_one" "$(stat -c %s "$one")"
    else
      printf '%-7s %-21s DIFFER: %s / %s, %s bytes differ\n' "$preset" "$name" "$sum_one" "$sum_two" \
        "$(cmp -l "$one" "$two" 2>/dev/null | wc -l)"
      status=1
    fi
  done
done
exit $status
