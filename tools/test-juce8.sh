#!/usr/bin/env bash
# Builds every target against JUCE 8.0.8 from the third-party folder in ./build-juce8 (or
# $KESTRIX_BUILD_DIR) and runs the quick tests there, as tools/run-tests.sh does with Debian's
# JUCE. A warning in the project's own code fails the build. Arguments after the folder go to ctest.
#
#   bash tools/test-juce8.sh [THIRD_PARTY_DIR [ctest arguments...]]
#
# THIRD_PARTY_DIR defaults to $KESTRIX_THIRD_PARTY, else ../shared/third_party.
set -euo pipefail
cd "$(dirname "$0")/.."

third_party=$(realpath -m "${1:-${KESTRIX_THIRD_PARTY:-../shared/third_party}}")
shift $(($# > 0 ? 1 : 0))
juce_dir="$third_party/JUCE-8.0.8"
export KESTRIX_BUILD_DIR=${KESTRIX_BUILD_DIR:-build-juce8}

if [ ! -f "$juce_dir/CMakeLists.txt" ]; then
    echo "$juce_dir not found" >&2
    exit 1
fi

bash tools/install-deps.sh test
bash tools/build.sh -DKESTRIX_BUILD_TESTS=ON -DKESTRIX_JUCE_DIR="$juce_dir" -DKESTRIX_WARNINGS_AS_ERRORS=ON
ctest --test-dir "$KESTRIX_BUILD_DIR" --output-on-failure --no-tests=error \
    --parallel "${KESTRIX_TEST_JOBS:-4}" --label-exclude daw "$@"
