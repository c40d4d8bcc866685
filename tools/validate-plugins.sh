#!/usr/bin/env bash
# Runs Tracktion's plug-in validator, pluginval, at strictness 10 on the VST3 and LV2 plug-ins of
# ./build (or $KESTRIX_BUILD_DIR), its editor tests included, on a private X server.
#
#   bash tools/validate-plugins.sh [THIRD_PARTY_DIR]
#
# The validator is built first when it is not yet (tools/build-pluginval.sh, which says where
# THIRD_PARTY_DIR is looked for). One run per format covers every sample rate and block size of
# the validator's own CMake helper. Its fuzzing follows a random seed, printed before the run;
# KESTRIX_PLUGINVAL_SEED=<seed> repeats that run. Logs go to <build>/pluginval/. A build with
# AddressSanitizer is validated with its run-time, so a memory fault the fuzzing finds fails.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=$(realpath -m "${KESTRIX_BUILD_DIR:-build}")
artefacts="$build_dir/Kestrix_artefacts/Release"
log_dir="$build_dir/pluginval"
sample_rates=44100,48000,96000
block_sizes=1,250,512
# A test prints at least once a block size; at size 1 on a loaded machine that can take minutes.
timeout_ms=600000

pluginval=$(bash tools/build-pluginval.sh "$@" | tail -n 1)

# Plug-ins built with AddressSanitizer (build-asan) need its run-time loaded first, as the
# validator is built without it; leaks are left to the sanitizer build's own tests.
run=()
if grep -q '^KESTRIX_SANITIZERS:STRING=.*address' "$build_dir/CMakeCache.txt" 2>/dev/null; then
    compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
    run=(env "LD_PRELOAD=$("$compiler" -print-file-name=libasan.so)" ASAN_OPTIONS=detect_leaks=0:halt_on_error=1
         UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
fi

seed=${KESTRIX_PLUGINVAL_SEED:-$(printf '0x%x' "$(od -An -N4 -tu4 /dev/urandom)")}
echo "pluginval seed $seed (KESTRIX_PLUGINVAL_SEED=$seed repeats this run)"

mkdir -p "$log_dir"
failed=()
for plugin in "$artefacts/VST3/Kestrix.vst3" "$artefacts/LV2/Kestrix.lv2"; do
    if [ ! -e "$plugin" ]; then
        echo "$plugin not found: build Kestrix_VST3 and Kestrix_LV2 first" >&2
        exit 1
    fi

    log="$log_dir/$(basename "$plugin").log"
    echo "== pluginval, strictness 10: $plugin"
    # The validator's own exit status and its last word: a run cut short says neither.
    if bash tools/with-display.sh "${run[@]}" "$pluginval" --strictness-level 10 --validate-in-process \
        --random-seed "$seed" --sample-rates "$sample_rates" --block-sizes "$block_sizes" \
        --timeout-ms "$timeout_ms" --validate "$plugin" 2>&1 | tee "$log" \
        && [ "$(tail -n 1 "$log" | tr -d '[:space:]')" = SUCCESS ]; then
        continue
    fi
    failed+=("$plugin")
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "pluginval failed on: ${failed[*]} (logs in $log_dir)" >&2
    echo "repeat with: KESTRIX_BUILD_DIR=$build_dir KESTRIX_PLUGINVAL_SEED=$seed bash tools/validate-plugins.sh" >&2
    exit 1
fi
