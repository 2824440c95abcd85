#!/usr/bin/env bash
# Checks the release archives in dist/ as a user meets them: each is
# unpacked in an empty folder, must hold one folder named like the archive
# whose SHA256SUMS match its files, and its tovanhost, run from there with
# nothing telling it where the module is, must load the module beside it
# and compute (the Windows one under Wine), and its verify must say the
# module is verified against SHA256SUMS and the reference results.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/dist"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "check-dist: $1: $2" >&2; status=1; ok=no; }

for archive in *.tar.gz *.zip; do
  ok=yes
  name=${archive%.tar.gz}
  name=${name%.zip}
  dir="$work/$name-unpacked"
  mkdir "$dir"
  case "$archive" in
    *.zip) unzip -q "$archive" -d "$dir"; program=tovanhost.exe; module=tovanmod.dll; run="$root/tools/wine-run.sh" ;;
    *) tar -xzf "$archive" -C "$dir"; program=tovanhost; module=tovanmod.so; run="" ;;
  esac
  if [ "$(ls -A "$dir")" != "$name" ]; then
    fail "$archive" "unpacks into $(ls -A "$dir" | tr '\n' ' ')rather than one folder $name"
    continue
  fi
  folder="$dir/$name"
  (cd "$folder" && sha256sum --quiet -c SHA256SUMS) || fail "$archive" "SHA256SUMS does not match the files"

  info=$(cd "$folder" && env -u TOVANMOD_MODULE $run "./$program" info 2>&1 | tr -d '\r') ||
    fail "$archive" "tovanhost info failed: $info"
  grep -Eq "^file: +.*$name[/\\\\]$module\$" <<<"$info" ||
    fail "$archive" "tovanhost info did not load the module beside it: $info"
  value=$(cd "$folder" && env -u TOVANMOD_MODULE $run "./$program" eval 'LOGBETA(2, 3)' 2>&1 | tr -d '\r') ||
    fail "$archive" "tovanhost eval failed: $value"
  [ "$value" = "LOGBETA(2, 3) = -2.4849066497880004" ] || fail "$archive" "tovanhost eval said: $value"
  verdict=$(cd "$folder" && env -u TOVANMOD_MODULE $run "./$program" verify 2>&1 | tr -d '\r') ||
    fail "$archive" "tovanhost verify failed: $verdict"
  grep -q "as .*SHA256SUMS says" <<<"$verdict" && [ "$(tail -n 1 <<<"$verdict")" = verified ] ||
    fail "$archive" "tovanhost verify said: $verdict"
  [ $ok = no ] || echo "check-dist: $archive: unpacks into $name/, sums match, tovanhost runs with the module beside it and verifies it"
done
exit $status
