#!/usr/bin/env bash
# Runs the Windows build's tests (tools/build-windows.sh) under Wine: on one private display
# (tools/with-display.sh), with one Wine server for the whole run in the build folder's own Wine
# prefix, started here and stopped here by its process id.
#
#   bash tools/test-windows.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=$(realpath -m "${KESTRIX_BUILD_DIR:-build-windows}")

if [ "${KESTRIX_INSIDE_DISPLAY:-}" != 1 ]; then
    KESTRIX_INSIDE_DISPLAY=1 exec tools/with-display.sh "$0" "$@"
fi

export WINEPREFIX=$build_dir/wine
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
# get no handle on this script's output, which they would hold open. A new prefix takes about a
# minute on a loaded machine; one that takes five is stuck, and the run stops there (the server's
# stop ends what wineboot started).
wineboot_timeout=300
if ! timeout "$wineboot_timeout" tools/run-windows.sh "$WINEPREFIX" wineboot.exe --init > "$WINEPREFIX/wineboot.log" 2>&1 < /dev/null; then
    echo "wineboot did not make the Wine prefix $WINEPREFIX within $wineboot_timeout s; its output is in $WINEPREFIX/wineboot.log" >&2
    exit 1
fi

# Now and then Wine leaves a test program that has printed its result unended until the test's
# timeout. A test that times out runs once more, alone and by name, and the run says so; it fails
# if that test times out again, and so does any other failure.
log="$build_dir/Testing/windows-run.log"
mkdir -p "$(dirname "$log")"
status=0
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error "$@" 2>&1 | tee "$log" || status=$?

if [ "$status" -ne 0 ] && timed_out=$(tools/timed-out-tests.sh "$log"); then
    while IFS= read -r name; do
        echo "test-windows: $name timed out; it runs once more"
    done <<< "$timed_out"
    names=$(sed 's/[][\.*^$+?(){}|/]/\\&/g' <<< "$timed_out" | paste -sd '|')
    status=0
    # A name that matches no test must not pass for a second run that passed.
    ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -R "^($names)\$" || status=$?
    [ "$status" -eq 0 ] && echo "test-windows: passed on its second run after a timeout: $(paste -sd ' ' <<< "$timed_out")"
fi

exit "$status"
