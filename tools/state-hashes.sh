#!/usr/bin/env bash
# Prints the SHA-256 of what a fresh processor saves after restoring each stored state: every
# input of the fuzz targets that restore states (seed corpus and regressions), and every state
# the quick tests and the large-input tests restore. Run it before and after a change to the
# state code and compare the two outputs: a change that keeps the saved bytes prints the same.
#
#   bash tools/state-hashes.sh > hashes.txt
#
# Builds KestrixStateResave and the test programs in ./build (or $KESTRIX_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${KESTRIX_BUILD_DIR:-build}
bash tools/build.sh -DKESTRIX_BUILD_TESTS=ON KestrixStateResave KestrixTests KestrixLargeInputTests > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tests' own states, kept as they restore them (tests/support/StateDocuments.cpp).
mkdir -p "$work/tests"
KESTRIX_KEEP_RESTORED_STATES="$work/tests" "$build_dir/tests/KestrixTests" --gtest_brief=1 > /dev/null
KESTRIX_KEEP_RESTORED_STATES="$work/tests" "$build_dir/tests/KestrixLargeInputTests" --gtest_brief=1 > /dev/null

resave=$build_dir/tests/KestrixStateResave
for folder in corpus regressions; do
    "$resave" blob "$work/saved/StateRestore/$folder" "fuzz/$folder/StateRestore"
    "$resave" blob "$work/saved/VST3State/$folder" "fuzz/$folder/VST3State"
    "$resave" aax-chunk "$work/saved/AAXChunk/$folder" "fuzz/$folder/AAXChunk"
    "$resave" lv2-string "$work/saved/LV2StateString/$folder" "fuzz/$folder/LV2StateString"
    "$resave" settings "$work/saved/StandaloneSettings/$folder" "fuzz/$folder/StandaloneSettings"
done
"$resave" blob "$work/saved/tests" "$work/tests"

cd "$work/saved"
find . -type f | LC_ALL=C sort | xargs -d '\n' sha256sum
