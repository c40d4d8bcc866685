#!/usr/bin/env bash
# Builds Kestrix for Windows x64 on this Linux machine, with Debian's MinGW-w64, in ./build-windows
# (or $KESTRIX_BUILD_DIR): the application, the VST3 plug-in, the AAX shell and the test programs,
# or the given targets. CTest there runs them under Wine (tools/run-windows.sh).
#
#   bash tools/build-windows.sh [-DOPTION=value...] [target...]
#
# The framework is JUCE 7.0.12, the last JUCE that builds with MinGW, and expat is built from its
# source: both are found in ../shared/third_party, or in $KESTRIX_THIRD_PARTY. GoogleTest is built
# from the source Debian's googletest package installs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh windows

third_party=${KESTRIX_THIRD_PARTY:-../shared/third_party}
for folder in JUCE-7.0.12 expat-2.7.5; do
    if [ ! -d "$third_party/$folder" ]; then
        echo "$third_party/$folder is missing: set KESTRIX_THIRD_PARTY to the folder that holds it" >&2
        exit 1
    fi
done
third_party=$(realpath "$third_party")

KESTRIX_BUILD_DIR=${KESTRIX_BUILD_DIR:-build-windows} exec bash tools/build.sh \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/MinGW-w64-x86_64.cmake" \
    -DKESTRIX_JUCE_DIR="$third_party/JUCE-7.0.12" \
    -DKESTRIX_EXPAT_SOURCE_DIR="$third_party/expat-2.7.5" \
    -DKESTRIX_GTEST_SOURCE_DIR=/usr/src/googletest \
    "$@"
