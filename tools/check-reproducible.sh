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
# A user checks a release the same way, by the recipe in README.md's
# "Verifying a release": this script then runs that recipe's own commands,
# as written, in a third clone (<repository> being this repository and
# COMMIT the commit), and its DLL must match the first build's.  Its
# apt-get line is not run but checked: each package it names must be
# installed, and the package of each compiler, make, cmake and header
# library the recipe's build took must be among them.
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

# Runs README.md's verification recipe in the folder DIR; prints the
# SHA-256 its last command printed.
run_recipe() {
  local dir=$1 line packages="" cache
  mkdir -p "$dir"
  sed -n '/<!-- The verification recipe/,/<!-- End of the verification recipe/{s/^    //p}' "$repo/README.md" |
    sed "s|<repository>|$repo|; s|COMMIT|$commit|" > "$work/recipe.sh"
  [ -s "$work/recipe.sh" ] || { echo "check-reproducible: no verification recipe in README.md" >&2; exit 1; }
  while IFS= read -r line; do
    if [[ $line == *"apt-get install"* ]]; then
      packages=${line#*apt-get install}
      for p in $packages; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
          { echo "check-reproducible: the recipe's package $p is not installed" >&2; exit 1; }
      done
      continue
    fi
    (cd "$dir" && bash -euo pipefail -c "$line" >"$work/recipe.out" 2>&1) ||
      { echo "check-reproducible: the recipe's command failed: $line" >&2; cat "$work/recipe.out" >&2; exit 1; }
    # The clone's commands leave the shell in the clone, as a user's would.
    [[ $line == "git clone"* ]] && dir="$dir/tovanmod"
  done < "$work/recipe.sh"
  cache="$dir/build/verify/CMakeCache.txt"
  for file in $(sed -n 's/^\(CMAKE_C_COMPILER\|CMAKE_CXX_COMPILER\|CMAKE_MAKE_PROGRAM\|CMAKE_COMMAND\):[A-Z]*=//p' "$cache") \
      "$(sed -n 's/^TOVAN_FAST_FLOAT_DIR:PATH=//p' "$cache")/fast_float/fast_float.h" \
      "$(sed -n 's/^TOVAN_CLI11_DIR:PATH=//p' "$cache")/CLI/CLI.hpp"; do
    local package
    package=$(dpkg -S "$(readlink -f "$file")" 2>/dev/null | head -n 1 | cut -d: -f1)
    [ -n "$package" ] || package=$(dpkg -S "$file" 2>/dev/null | head -n 1 | cut -d: -f1)
    [[ " $packages " == *" $package "* ]] ||
      { echo "check-reproducible: the recipe's build took $file from ${package:-no package}, which its apt-get line does not name" >&2; exit 1; }
  done
  cut -d' ' -f1 "$work/recipe.out"
}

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
recipe_sum=$(run_recipe "$work/recipe-user")
first_sum=$(sha256sum "$first/build/win32/tovanmod.dll" | cut -d' ' -f1)
if [ "$recipe_sum" = "$first_sum" ]; then
  printf '%-7s %-21s %s  the same from README.md'"'"'s recipe\n' recipe tovanmod.dll "$recipe_sum"
else
  printf '%-7s %-21s DIFFERS: %s from the recipe, %s built here\n' recipe tovanmod.dll "$recipe_sum" "$first_sum"
  status=1
fi
exit $status
