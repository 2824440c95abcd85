#!/bin/sh
# Runs a Windows program under Wine in the project's own prefix, quietly.
# CTest uses it as the emulator of the Windows build.
export WINEPREFIX="${TOVAN_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/tovanmod-wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
exec wine "$@"
