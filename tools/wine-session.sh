#!/bin/sh
# wine-session.sh start: create the prefix once (parallel first runs would
#   race to create it), keep one wineserver up, so that each test program
#   starts in a fraction of a second instead of several, and let Wine's
#   services come up before the tests start.
# wine-session.sh stop: end that wineserver.
set -eu
# The prefix belongs to this checkout, so that two checkouts testing at once
# never share (or stop) each other's wineserver.
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${TOVAN_WINEPREFIX:-$root/build/wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
case "${1:-}" in
  start)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "wine-session: creating the prefix $WINEPREFIX"
      mkdir -p "$WINEPREFIX"
      wine wineboot --init >/dev/null 2>&1 || true
      wineserver -w
    fi
    wineserver -p
    # The first programs of a new session start Wine's own services; a test
    # program that exits while they are still coming up can hang in its
    # exit.  One small program run to its end first lets them settle.
    wine cmd /c exit >/dev/null 2>&1 || true
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
