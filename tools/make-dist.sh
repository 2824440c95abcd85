#!/usr/bin/env bash
# Packs the release archives from the tested optimised builds (make dist
# builds and tests them first), one per target, into dist/:
#   tovanmod-VERSION-win32.zip            tovanmod.dll, tovanhost.exe
#   tovanmod-VERSION-linux-x86_64.tar.gz  tovanmod.so, tovanhost
#   tovanmod-VERSION-linux-i386.tar.gz    tovanmod.so, tovanhost
# each with README.txt (release/README-windows.txt or README-linux.txt,
# written for whoever downloads it), VERSION.txt (the version and the commit
# the build took), LICENSE, docs/abi.md, the examples README.txt uses in
# examples/ and SHA256SUMS (of the other files), all in one folder named
# like the archive (tools/dist-contents.txt lists them, and check-dist.sh
# holds each archive to that list); dist/SHA256SUMS lists the archives.
# The version is the CMake project's.  The archives are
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
  local folder="$stage/$1" build="build/$2" module=$3 program=$4 commit
  commit=$(cat "$build/source-date/source_commit")
  [[ $commit =~ ^[0-9a-f]{40}$ ]] ||
    { echo "make-dist: $build was built from '$commit', not from a commit alone; commit and build again" >&2; exit 1; }
  mkdir -p "$folder/docs" "$folder/examples"
  cp "$build/$module" "$build/tovanhost/$program" LICENSE "$folder/"
  # The target's reference results, which tovanhost verify checks the module against.
  cp "$build/tovanmod-reference-results.txt" "$folder/"
  cp docs/abi.md "$folder/docs/"
  cp examples/measurements.csv examples/spreadsheet-export.csv "$folder/examples/"
  printf 'tovanmod %s\ncommit %s\n' "$version" "$commit" > "$folder/VERSION.txt"
  if [ "$2" = win32 ]; then
    # CR LF, which every Notepad shows as lines.
    sed "s/@VERSION@/$version/g; s/\$/\r/" release/README-windows.txt > "$folder/README.txt"
    sed -i 's/$/\r/' "$folder/VERSION.txt"
  else
    local bits=64 other=32
    [ "$2" = i386 ] && { bits=32; other=64; }
    sed "s/@VERSION@/$version/g; s/@ARCH@/$2/g; s/@OTHER_BITS@/$other/g; s/@BITS@/$bits/g" release/README-linux.txt \
      > "$folder/README.txt"
  fi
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
