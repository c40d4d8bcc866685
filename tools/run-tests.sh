#!/usr/bin/env bash
# The quick test loop: installs what is needed, builds everything in ./build once and runs every
# test, the window tests each on a private X server. Arguments go to ctest (e.g. -R Editor).
# The tests in a whole DAW (label `daw`) are left out; the full check, with them, the sanitizer
# builds and the fuzz replays, is tools/check-all.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${KESTRIX_BUILD_DIR:-build}

bash tools/install-deps.sh test
bash tools/build.sh -DKESTRIX_BUILD_TESTS=ON
ctest --test-dir "$build_dir" --output-on-failure --parallel "${KESTRIX_TEST_JOBS:-4}" --label-exclude daw "$@"
