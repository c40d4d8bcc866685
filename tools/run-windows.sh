#!/usr/bin/env bash
# Runs a program of the Windows build under Wine, in the given Wine prefix (made on first use).
#
#   tools/run-windows.sh WINEPREFIX PROGRAM.exe [ARGUMENTS...]
#
# The Windows build's CTest runs every program through this. Wine's own messages are left out
# unless WINEDEBUG asks for them, so a test's output is the program's.
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 WINEPREFIX PROGRAM [ARGUMENTS...]" >&2
    exit 2
fi

export WINEPREFIX=$1
shift
export WINEDEBUG=${WINEDEBUG:--all}
# No menu entries or file associations in the user's desktop, no Mono or Gecko installer prompts;
# the user's own overrides come after these, not in their place.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

mkdir -p "$WINEPREFIX"
exec /usr/lib/wine/wine64 "$@"
