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

# On a busy machine the window manager can take seconds to come up; without it the command
# would fail in obscure ways, so wait for it and fail plainly if it never comes.
deadline=$((SECONDS + 60))
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
        echo "the window manager did not start" >&2
        kill "$wm" 2>/dev/null || true
        exit 1
    fi
    sleep 0.05
done

status=0
"$@" || status=$?
kill "$wm" 2>/dev/null || true
wait "$wm" 2>/dev/null || true
exit "$status"
