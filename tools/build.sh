#!/usr/bin/env bash
# Configures (once) and builds the given targets in ./build, or in $KESTRIX_BUILD_DIR.
# KESTRIX_SANITIZERS (e.g. address,undefined) makes an instrumented build without benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${KESTRIX_BUILD_DIR:-build}
sanitizers=${KESTRIX_SANITIZERS:-}

# Clones in other folders share the compiler cache.
export CCACHE_BASEDIR="$PWD"

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    options=(-DCMAKE_BUILD_TYPE=Release)
    if [ -n "$sanitizers" ]; then
        options+=("-DKESTRIX_SANITIZERS=$sanitizers" -DKESTRIX_BUILD_BENCHMARKS=OFF)
    fi
    cmake -S . -B "$build_dir" -G Ninja "${options[@]}"
fi

cmake --build "$build_dir" --target "$@"
