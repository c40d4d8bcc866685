#!/usr/bin/env bash
# Builds Tracktion's plug-in validator, pluginval, from the third-party folder into ./build-pluginval
# (or $KESTRIX_PLUGINVAL_BUILD_DIR) and prints the executable's path last.
#
#   bash tools/build-pluginval.sh [THIRD_PARTY_DIR]
#
# THIRD_PARTY_DIR (default $KESTRIX_THIRD_PARTY, else ../shared/third_party) holds `pluginval` and
# `JUCE-8.0.8`, the framework it needs. Neither is copied into the project: pluginval's CMake wants
# the framework at modules/juce of its own tree, so its sources are copied into the build folder
# with a link there. With both trees as they were at the last build, nothing is done at all.
set -euo pipefail
cd "$(dirname "$0")/.."

third_party=$(realpath -m "${1:-${KESTRIX_THIRD_PARTY:-../shared/third_party}}")
build_dir=$(realpath -m "${KESTRIX_PLUGINVAL_BUILD_DIR:-build-pluginval}")
pluginval_source="$third_party/pluginval"
juce_source="$third_party/JUCE-8.0.8"
executable="$build_dir/build/pluginval_artefacts/Release/pluginval"

for folder in "$pluginval_source" "$juce_source"; do
    if [ ! -d "$folder" ]; then
        echo "$folder not found" >&2
        exit 1
    fi
done

# It hosts LADSPA plug-ins too, so it is compiled with the SDK's header.
if [ ! -f /usr/include/ladspa.h ]; then
    echo "ladspa.h not found: bash tools/install-deps.sh full installs ladspa-sdk" >&2
    exit 1
fi

# Every file's path, size and time in both trees: a release swapped in or edited builds again.
fingerprint()
{
    find "$pluginval_source" "$juce_source/modules" "$juce_source/extras/Build" "$juce_source/CMakeLists.txt" \
        -type f -printf '%p %s %T@\n' | sort | sha256sum | cut -d' ' -f1
}

stamp="$build_dir/sources.sha256"
current=$(fingerprint)
if [ -x "$executable" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$current" ]; then
    echo "$executable"
    exit 0
fi

# The copy keeps the files' times, so Ninja compiles again only what changed.
mkdir -p "$build_dir"
rm -rf "$build_dir/source" "$stamp"
cp -a "$pluginval_source" "$build_dir/source"
mkdir -p "$build_dir/source/modules"
ln -s "$juce_source" "$build_dir/source/modules/juce"

# Builds in other clones share the compiler cache.
export CCACHE_BASEDIR="$build_dir"
export CCACHE_NOHASHDIR=true
launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

if ! cmake -S "$build_dir/source" -B "$build_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "${launcher[@]}" > "$build_dir/configure.log" 2>&1; then
    cat "$build_dir/configure.log" >&2
    exit 1
fi
cmake --build "$build_dir/build" --target pluginval >&2
echo "$current" > "$stamp"
echo "$executable"
