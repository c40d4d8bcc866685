#!/usr/bin/env bash
# Configures ./build (or $KESTRIX_BUILD_DIR) and builds the given targets in it, or all of `all`.
#
#   bash tools/build.sh [-DOPTION=value...] [target...]
#
# KESTRIX_SANITIZERS (address,undefined or thread) makes an instrumented build; the flags
# themselves are chosen in cmake/KestrixSanitizers.cmake.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${KESTRIX_BUILD_DIR:-build}

options=()
targets=()
for argument in "$@"; do
    case "$argument" in
        -D*) options+=("$argument") ;;
        *)   targets+=("$argument") ;;
    esac
done

if [ -n "${KESTRIX_SANITIZERS:-}" ]; then
    options+=("-DKESTRIX_SANITIZERS=$KESTRIX_SANITIZERS")
fi

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    options+=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
fi

# Clones in other folders share the compiler cache, debug-info builds (the sanitizer passes) too.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true

# Configuring again takes seconds and notices test packages installed since the last time.
mkdir -p "$build_dir"
if ! cmake -S . -B "$build_dir" "${options[@]}" > "$build_dir/configure.log" 2>&1; then
    cat "$build_dir/configure.log" >&2
    exit 1
fi
cmake --build "$build_dir" ${targets[@]+--target "${targets[@]}"}
