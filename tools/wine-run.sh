#!/bin/sh
# Runs a Windows program under Wine in the project's own prefix, quietly.
# CTest uses it as the emulator of the Windows build.
# The prefix belongs to this checkout, so that two checkouts testing at once
# never share (or stop) each other's wineserver.
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${TOVAN_WINEPREFIX:-$root/build/wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
exec wine "$@"
