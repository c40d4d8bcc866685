#!/usr/bin/env bash
# Runs a command on a private X server with a window manager, as on a desktop.
# Without a window manager the standard window-type atoms do not exist and X rejects
# the properties the framework sets on new windows.
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 command [arguments...]" >&2
    exit 2
fi

if [ "${1}" != "--inside-display" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" --inside-display "$@"
fi
shift

openbox --sm-disable >/dev/null 2>&1 &
wm=$!

for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.02
done

status=0
"$@" || status=$?
kill "$wm" 2>/dev/null || true
wait "$wm" 2>/dev/null || true
exit "$status"
