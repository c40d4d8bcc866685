#!/usr/bin/env bash
# The full check, as CI runs it: the layout check (tools/check-format.sh), the quick test loop
# (tools/run-tests.sh), then
#   - the plug-ins in Ardour, a whole DAW (the tests labelled `daw`);
#   - every test and every fuzz target's stored inputs, built with AddressSanitizer and
#     UndefinedBehaviorSanitizer in ./build-asan, leaks checked at exit;
#   - the threads test built with ThreadSanitizer in ./build-tsan;
#   - the Windows x64 build made with MinGW-w64 in ./build-windows, its tests run under Wine
#     (tools/build-windows.sh, tools/test-windows.sh).
# Any failure or sanitizer finding fails the run. The sanitizers' run-time options and
# suppressions come with each build (cmake/KestrixSanitizers.cmake), so ctest there needs no setup.
# A step that finds no test to run fails too: a missing build is no pass.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${KESTRIX_TEST_JOBS:-4}
# The release build's folder, as tools/run-tests.sh builds it.
build_dir=${KESTRIX_BUILD_DIR:-build}

bash tools/install-deps.sh full

echo "== layout: every source as .clang-format lays it out" >&2
bash tools/check-format.sh

echo "== release build: every test" >&2
bash tools/run-tests.sh

echo "== the plug-ins in a whole DAW" >&2
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --label-regex daw

echo "== AddressSanitizer and UndefinedBehaviorSanitizer: every test, the fuzz replays" >&2
KESTRIX_BUILD_DIR=build-asan KESTRIX_SANITIZERS=address,undefined \
    bash tools/build.sh -DKESTRIX_BUILD_TESTS=ON -DKESTRIX_BUILD_FUZZ_REPLAYS=ON
ctest --test-dir build-asan --output-on-failure --no-tests=error --parallel "$jobs"

echo "== ThreadSanitizer: the threads test" >&2
KESTRIX_BUILD_DIR=build-tsan KESTRIX_SANITIZERS=thread \
    bash tools/build.sh -DKESTRIX_BUILD_TESTS=ON KestrixConcurrencyTests
ctest --test-dir build-tsan --output-on-failure --no-tests=error -R '^Concurrency\.'

echo "== Windows x64: the MinGW build, its tests and the application under Wine" >&2
bash tools/build-windows.sh
bash tools/test-windows.sh --parallel "$jobs"
