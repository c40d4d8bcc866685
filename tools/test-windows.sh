#!/usr/bin/env bash
# Runs the Windows build's tests (tools/build-windows.sh) under Wine: on one private display
# (tools/with-display.sh), with one Wine server for the whole run in the build folder's own Wine
# prefix, started here and stopped here by its process id.
#
#   bash tools/test-windows.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${KESTRIX_BUILD_DIR:-build-windows}

if [ "${KESTRIX_INSIDE_DISPLAY:-}" != 1 ]; then
    KESTRIX_INSIDE_DISPLAY=1 exec tools/with-display.sh "$0" "$@"
fi

export WINEPREFIX=$PWD/$build_dir/wine
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"

# In the foreground, so that its id is the server's own; persistent until it is stopped, so
# that each test's program finds it ready. Stopped, it ends the prefix's programs with it (the
# services Wine starts outlive a server killed outright); the run waits for its id to go.
/usr/lib/wine/wineserver -f -p > /dev/null 2>&1 &
server=$!
stopServer()
{
    /usr/lib/wine/wineserver -k 2>/dev/null || kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
}
trap stopServer EXIT

# A new prefix is made once, before the tests, not inside the first test's time. Wine's services
# get no handle on this script's output, which they would hold open.
tools/run-windows.sh "$WINEPREFIX" wineboot.exe --init > "$WINEPREFIX/wineboot.log" 2>&1 < /dev/null

# Now and then Wine leaves a test program that has printed its result unended until the test's
# timeout; a test that times out runs once more, and fails if it times out again.
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --repeat after-timeout:2 "$@"
