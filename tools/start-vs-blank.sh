#!/usr/bin/env bash
# Builds the application and, from tools/blank-app, a blank JUCE MIDI-effect application made the
# same way (Release, JACK on), then starts the two turn about on a private X server and prints
# their start-to-window times and peak memory side by side as a Markdown table.
#
#   tools/start-vs-blank.sh [RUNS]    seven runs of each unless told
#   tools/start-vs-blank.sh --build   only builds both and prints the blank application's path
#
# The blank application's first build compiles the JUCE modules of its own: minutes on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${KESTRIX_BUILD_DIR:-build}
blank_dir="$build_dir/blank-app"
blank_app="$blank_dir/BlankMidiEffect_artefacts/Release/Standalone/BlankMidiEffect"

bash tools/build.sh Kestrix_Standalone >&2
if [ ! -f "$blank_dir/CMakeCache.txt" ]; then
    cmake -S tools/blank-app -B "$blank_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
fi
cmake --build "$blank_dir" >&2

if [ "${1:-}" = "--build" ]; then
    echo "$blank_app"
    exit 0
fi

tools/with-display.sh python3 tools/start_vs_blank.py \
    "$build_dir/Kestrix_artefacts/Release/Standalone/Kestrix" "$blank_app" "${1:-7}"
