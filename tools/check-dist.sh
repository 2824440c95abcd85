#!/usr/bin/env bash
# Checks the release archives in dist/ as a user meets them: each is
# unpacked in an empty folder, must hold one folder named like the archive,
# holding the files tools/dist-contents.txt lists and no others, whose
# SHA256SUMS match its files, and whose VERSION.txt names the version and a
# commit; its tovanhost, run from there with nothing telling it where the
# module is, must load the module beside it, compute and name that same
# commit (the Windows one under Wine), and its verify must say the module
# is verified against SHA256SUMS and the reference results; and the examples of its README.txt
# must run as written, in cmd.exe for Windows (check_readme_examples.py).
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
  # The archive's own list of names (folders left out), against the list.
  case "$archive" in
    *.zip) listed=$(unzip -Z1 "$archive") ;;
    *) listed=$(tar -tzf "$archive") ;;
  esac
  expected=$(grep -v -e '^#' -e '^$' "$root/tools/dist-contents.txt" | sed "s|^MODULE\$|$module|; s|^PROGRAM\$|$program|" |
    LC_ALL=C sort)
  actual=$(grep -v '/$' <<<"$listed" | sed "s|^$name/||" | LC_ALL=C sort)
  if [ "$actual" != "$expected" ]; then
    fail "$archive" "its files are not those of tools/dist-contents.txt; missing: $(comm -13 <(echo "$actual") <(echo "$expected") | tr '\n' ' ')unexpected: $(comm -23 <(echo "$actual") <(echo "$expected") | tr '\n' ' ')"
  fi
  (cd "$folder" && sha256sum --quiet -c SHA256SUMS) || fail "$archive" "SHA256SUMS does not match the files"
  # Shipped stripped, naming the file its symbols went to in the build tree.
  case "$program" in *.exe) objdump=i686-w64-mingw32-objdump ;; *) objdump=objdump ;; esac
  "$objdump" -t "$folder/$program" | grep -q '^no symbols' || fail "$archive" "its $program is not stripped"
  "$objdump" -h "$folder/$program" | grep -q ' \.gnu_debuglink ' || fail "$archive" "its $program names no debug file"
  commit=$(sed -n 's/^commit \([0-9a-f]\{40\}\)\r\?$/\1/p' "$folder/VERSION.txt" 2>/dev/null || true)
  version=$(sed -n 's/^tovanmod \([^\r]*\)\r\?$/\1/p' "$folder/VERSION.txt" 2>/dev/null || true)
  [ -n "$commit" ] && [[ $name == tovanmod-$version-* ]] ||
    fail "$archive" "VERSION.txt does not name the version of the archive's name and a commit"
  said=$(cd "$folder" && env -u TOVANMOD_MODULE $run "./$program" --version 2>&1 | tr -d '\r') || true
  grep -q "^tovanhost $version, commit $commit\$" <<<"$said" ||
    fail "$archive" "tovanhost --version does not name VERSION.txt's commit $commit: $said"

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
  "$root/tools/check_readme_examples.py" "$folder" $run || fail "$archive" "an example of README.txt does not run as written"
  [ $ok = no ] || echo "check-dist: $archive: unpacks into $name/ with the files listed, sums match, tovanhost runs with the module beside it and names commit $commit, and verifies it"
done
exit $status
