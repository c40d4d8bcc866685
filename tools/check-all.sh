#!/usr/bin/env bash
# The full check, as CI runs it: the layout check (tools/check-format.sh), the quick test loop
# (tools/run-tests.sh), then
#   - the plug-ins in Ardour, a whole DAW (the tests labelled `daw`);
#   - the VST3 and LV2 plug-ins in Tracktion's validator, pluginval, at strictness 10
#     (tools/validate-plugins.sh);
#   - every test and every fuzz target's stored inputs, built with AddressSanitizer and
#     UndefinedBehaviorSanitizer in ./build-asan, leaks checked at exit, and pluginval again on
#     the plug-ins built there;
#   - the threads test built with ThreadSanitizer in ./build-tsan;
#   - every target built against JUCE 8.0.8 in ./build-juce8, warnings in the project's own code
#     failing it, and the quick tests there (tools/test-juce8.sh);
#   - the Windows x64 build made with MinGW-w64 in ./build-windows, its tests run under Wine
#     (tools/build-windows.sh, tools/test-windows.sh).
# pluginval, JUCE 8.0.8, and JUCE 7.0.12 with expat for Windows come from the third-party folder,
# $KESTRIX_THIRD_PARTY or else ../shared/third_party; without it those stages are skipped, and
# the run says so.
# Any failure or sanitizer finding fails the run. The sanitizers' run-time options and
# suppressions come with each build (cmake/KestrixSanitizers.cmake), so ctest there needs no setup.
# A step that finds no test to run fails too: a missing build is no pass.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${KESTRIX_TEST_JOBS:-4}
# The release build's folder, as tools/run-tests.sh builds it.
build_dir=${KESTRIX_BUILD_DIR:-build}
third_party=$(realpath -m "${KESTRIX_THIRD_PARTY:-../shared/third_party}")

bash tools/install-deps.sh full

echo "== layout: every source as .clang-format lays it out" >&2
bash tools/check-format.sh

echo "== release build: every test" >&2
bash tools/run-tests.sh

echo "== the plug-ins in a whole DAW" >&2
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --label-regex daw

echo "== pluginval at strictness 10: the VST3 and LV2 plug-ins" >&2
if [ -d "$third_party/pluginval" ]; then
    bash tools/validate-plugins.sh "$third_party"
else
    echo "skipped: $third_party/pluginval not found" >&2
fi

echo "== AddressSanitizer and UndefinedBehaviorSanitizer: every test, the fuzz replays" >&2
KESTRIX_BUILD_DIR=build-asan KESTRIX_SANITIZERS=address,undefined \
    bash tools/build.sh -DKESTRIX_BUILD_TESTS=ON -DKESTRIX_BUILD_FUZZ_REPLAYS=ON
ctest --test-dir build-asan --output-on-failure --no-tests=error --parallel "$jobs"
if [ -d "$third_party/pluginval" ]; then
    KESTRIX_BUILD_DIR=build-asan bash tools/validate-plugins.sh "$third_party"
fi

echo "== ThreadSanitizer: the threads test" >&2
KESTRIX_BUILD_DIR=build-tsan KESTRIX_SANITIZERS=thread \
    bash tools/build.sh -DKESTRIX_BUILD_TESTS=ON KestrixConcurrencyTests
ctest --test-dir build-tsan --output-on-failure --no-tests=error -R '^Concurrency\.'

echo "== JUCE 8.0.8: every target, no warning in the project's code, the quick tests" >&2
if [ -d "$third_party/JUCE-8.0.8" ]; then
    KESTRIX_BUILD_DIR=build-juce8 bash tools/test-juce8.sh "$third_party"
else
    echo "skipped: $third_party/JUCE-8.0.8 not found" >&2
fi

echo "== Windows x64: the MinGW build, its tests and the application under Wine" >&2
if [ -d "$third_party/JUCE-7.0.12" ] && [ -d "$third_party/expat-2.7.5" ]; then
    KESTRIX_THIRD_PARTY="$third_party" bash tools/build-windows.sh
    bash tools/test-windows.sh --parallel "$jobs"
else
    echo "skipped: $third_party/JUCE-7.0.12 or $third_party/expat-2.7.5 not found" >&2
fi
