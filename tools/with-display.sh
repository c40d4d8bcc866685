#!/usr/bin/env bash
# Runs a command on a private X server with a window manager, as on a desktop.
#
#   tools/with-display.sh [--no-window-manager] COMMAND [ARGUMENTS...]
#
# Each server takes a display number that no other server holds, so any number of these run at
# once, here and in other clones (xvfb-run -a can hand two callers the same display). Without a window
# manager the standard window-type atoms do not exist and X rejects the properties the framework
# sets on new windows; the application's own window tests place windows with no manager at all.
set -euo pipefail

with_window_manager=true
if [ "${1:-}" = "--no-window-manager" ]; then
    with_window_manager=false
    shift
fi

if [ $# -eq 0 ]; then
    echo "usage: $0 [--no-window-manager] command [arguments...]" >&2
    exit 2
fi

work=$(mktemp -d)
server=""
wm=""
cleanUp()
{
    [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanUp EXIT

# On a busy machine the server, and the window manager, can take seconds to start; past a minute
# something is wrong, and it is said plainly.
deadline=$((SECONDS + 60))

giveUp()
{
    echo "the private X server or its window manager did not start" >&2
    cat "$work/server.log" >&2
    exit 1
}

# Display numbers from 100 up: the framework falls back to :0 when DISPLAY is unset, which the
# headless tests rely on finding no server. The server writes its number into the pipe once it takes
# connections; a number in use makes it exit at once, which ends the pipe with nothing written.
mkfifo "$work/display"
for number in $(seq 100 199); do
    Xvfb ":$number" -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3> "$work/display" > "$work/server.log" 2>&1 &
    server=$!
    status=0
    read -r -t "$((deadline - SECONDS))" _ < "$work/display" || status=$?
    [ "$status" -eq 0 ] && break
    [ "$status" -gt 128 ] && giveUp
    wait "$server" || true
    server=""
done

[ -n "$server" ] || giveUp
export DISPLAY=":$number"
unset XAUTHORITY

hasWindowManager()
{
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}

# The window manager now and then gives up at start on a busy machine; it is started again.
while $with_window_manager && ! hasWindowManager; do
    openbox --sm-disable >> "$work/server.log" 2>&1 &
    wm=$!
    until hasWindowManager || ! kill -0 "$wm" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || giveUp
        sleep 0.02
    done
    [ "$SECONDS" -lt "$deadline" ] || giveUp
done

"$@"
