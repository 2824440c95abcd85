#!/usr/bin/env bash
# Packs the release archives from the tested optimised builds (make dist
# builds and tests them first), one per target, into dist/:
#   tovanmod-VERSION-win32.zip            tovanmod.dll, tovanhost.exe
#   tovanmod-VERSION-linux-x86_64.tar.gz  tovanmod.so, tovanhost
#   tovanmod-VERSION-linux-i386.tar.gz    tovanmod.so, tovanhost
# each with README.md, LICENSE, docs/abi.md and SHA256SUMS (of the other
# files), all in one folder named like the archive; dist/SHA256SUMS lists
# the archives.  The version is the CMake project's.  The archives are
# reproducible as well: names sorted, owner 0, permissions fixed, and every
# time the one the build stands for (build/<preset>/source-date).
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/x86_64/CMakeCache.txt)
[ -n "$version" ] || { echo "make-dist: no version in build/x86_64/CMakeCache.txt; build first" >&2; exit 1; }
epoch=$(cat build/x86_64/source-date/source_date_epoch)

rm -rf dist
mkdir -p dist
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# stage FOLDER PRESET MODULE PROGRAM: the folder an archive unpacks into.
stage() {
  local folder="$stage/$1" build="build/$2" module=$3 program=$4
  mkdir -p "$folder/docs"
  cp "$build/$module" "$build/tovanhost/$program" README.md LICENSE "$folder/"
  # The target's reference results, which tovanhost verify checks the module against.
  cp "$build/tovanmod-reference-results.txt" "$folder/"
  cp docs/abi.md "$folder/docs/"
  (cd "$folder" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort |
     xargs sha256sum > SHA256SUMS)
  find "$folder" -type d -exec chmod 755 {} +
  find "$folder" -type f -exec chmod 644 {} +
  chmod 755 "$folder/$program"
  find "$folder" -exec touch -h -d "@$epoch" {} +
}

tarball() {
  local name=$1
  (cd "$stage" && tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
     --mtime="@$epoch" "$name" | gzip -9 -n > "$OLDPWD/dist/$name.tar.gz")
}

zipfile() {
  local name=$1
  (cd "$stage" && find "$name" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$OLDPWD/dist/$name.zip")
}

name=tovanmod-$version-linux-x86_64
stage "$name" x86_64 tovanmod.so tovanhost
tarball "$name"

name=tovanmod-$version-linux-i386
stage "$name" i386 tovanmod.so tovanhost
tarball "$name"

name=tovanmod-$version-win32
stage "$name" win32 tovanmod.dll tovanhost.exe
zipfile "$name"

(cd dist && sha256sum -- *.tar.gz *.zip > SHA256SUMS)
ls -l dist
