#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test three ways: the release build, the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer (leaks checked at exit), and
# the threads test under ThreadSanitizer. Any failure or sanitizer finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

release_dir=${KESTRIX_BUILD_DIR:-build}
suppressions="$PWD/tests/sanitizers"

bash tools/install-deps.sh

echo "== release build" >&2
bash tools/build.sh all
(cd "$release_dir" && ctest --output-on-failure)

echo "== AddressSanitizer and UndefinedBehaviorSanitizer" >&2
KESTRIX_BUILD_DIR=build-asan KESTRIX_SANITIZERS=address,undefined bash tools/build.sh all
(cd build-asan &&
    ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1 \
    LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp" \
    ctest --output-on-failure)

echo "== ThreadSanitizer" >&2
KESTRIX_BUILD_DIR=build-tsan KESTRIX_SANITIZERS=thread bash tools/build.sh KestrixConcurrencyTests
(cd build-tsan &&
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp" \
    ctest --output-on-failure -R '^Concurrency\.')
