#!/usr/bin/env bash
# Starts the Kestrix application on a private X server and saves a picture of its window.
# Usage: tools/screenshot.sh [output.png] [width height]
#
# KESTRIX_DISPLAY_SCALE=2 shows the window as on a display of scale 2 (the desktop's own scaling
# factor, which the framework reads through gsettings); the picture is then in physical pixels.
# KESTRIX_SHOW_HELP=1 clicks the help button first, so the picture shows the help panel open.
set -euo pipefail
cd "$(dirname "$0")/.."

output=${1:-docs/screenshot.png}
size_width=${2:-}
size_height=${3:-}
app=${KESTRIX_APP:-build/Kestrix_artefacts/Release/Standalone/Kestrix}

if [ "${KESTRIX_INSIDE_DISPLAY:-}" != 1 ]; then
    [ -x "$app" ] || bash tools/build.sh Kestrix_Standalone
    KESTRIX_INSIDE_DISPLAY=1 exec tools/with-display.sh "$0" "$@"
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# A settings file of the application's own keeps the machine's desktop settings out of it.
mkdir -p "$home/.config/glib-2.0/settings"
printf '[org/gnome/desktop/interface]\nscaling-factor=uint32 %s\n' "${KESTRIX_DISPLAY_SCALE:-1}" \
    > "$home/.config/glib-2.0/settings/keyfile"

HOME=$home XDG_CONFIG_HOME=$home/.config GSETTINGS_BACKEND=keyfile "$app" >/dev/null 2>&1 &
app_pid=$!

window=""
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Kestrix$' 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.1
done

if [ -z "$window" ]; then
    echo "the Kestrix window did not appear" >&2
    kill "$app_pid" 2>/dev/null || true
    exit 1
fi

geometry()
{
    eval "$(xdotool getwindowgeometry --shell "$window")"
}

# The window's frame around the editor, from the editor's opening size (the settings are new).
display_scale=${KESTRIX_DISPLAY_SCALE:-1}
geometry
frame_side=$(((WIDTH - 672 * display_scale) / 2))
frame_top=$((HEIGHT - frame_side - 384 * display_scale))

if [ -n "$size_width" ]; then
    xdotool windowsize "$window" "$size_width" "$size_height"
fi

sleep 1

if [ "${KESTRIX_SHOW_HELP:-}" = 1 ]; then
    # The help button's centre is at (123, 123) in the artwork's 1344 pixels of width.
    geometry
    help_offset=$((123 * (WIDTH - 2 * frame_side) / 1344))
    xdotool mousemove --window "$window" $((frame_side + help_offset)) $((frame_top + help_offset)) click 1
    sleep 1
fi
mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
echo "saved $output"
