#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer in ./build-fuzz and runs each of them for a
# bounded time, on a working corpus seeded from fuzz/corpus.
#
#   bash tools/fuzz.sh [seconds-per-target]     (default 60)
#
# KESTRIX_FUZZ_TARGETS picks targets (e.g. "MidiStream StateRestore"); KESTRIX_FUZZ_JOBS sets the
# build's parallelism. Every crash, hang, leak or memory blow-up found is copied to
# fuzz/regressions/<target>/, where the replay tests pick it up, and the script then exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build_dir=${KESTRIX_FUZZ_BUILD_DIR:-build-fuzz}
read -r -a targets <<< "${KESTRIX_FUZZ_TARGETS:-StateRestore MidiStream AAXChunk AAXHostCalls StandaloneSettings VST3State LV2StateString}"

# Documents and chunks are read whole, so their targets get inputs as large as real ones
# (with room for a state of many attributes or values, and for the largest state's text, four
# characters for every three bytes); a MIDI stream is read block by block.
max_len_of() {
    case "$1" in
        StateRestore|StandaloneSettings|AAXChunk|AAXHostCalls|VST3State) echo 262144 ;;
        LV2StateString) echo 393216 ;;
        *) echo 16384 ;;
    esac
}

# Every input path's cost is linear in its size, so one that takes seconds is a finding.
per_input_timeout=5

bash tools/install-deps.sh

# Clones in other folders share the compiler cache.
export CCACHE_BASEDIR="$PWD"

# The instrumentation comes with KESTRIX_FUZZERS (cmake/KestrixSanitizers.cmake); only the
# optimisation, quick to run and still readable in a stack, is chosen here.
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    optimisation="-O1 -gline-tables-only -DNDEBUG"
    cmake -S . -B "$build_dir" -G Ninja \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimisation" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimisation" \
        -DKESTRIX_FUZZERS=ON -DKESTRIX_BUILD_TESTS=ON -DKESTRIX_BUILD_BENCHMARKS=OFF
fi

cmake --build "$build_dir" --parallel "${KESTRIX_FUZZ_JOBS:-$(nproc)}" --target "${targets[@]/#/KestrixFuzz}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

found=()

for target in "${targets[@]}"; do
    work="$build_dir/corpus-work/$target"
    artifacts="$build_dir/artifacts/$target"
    log="$build_dir/logs/$target.log"
    mkdir -p "$work" "$artifacts" "$(dirname "$log")"
    rm -f "$artifacts"/*

    options=(-max_total_time="$seconds" -timeout="$per_input_timeout" -rss_limit_mb=2048 -max_len="$(max_len_of "$target")"
             -print_final_stats=1 -artifact_prefix="$artifacts/")
    if [ -f "fuzz/dict/$target.dict" ]; then
        options+=(-dict="fuzz/dict/$target.dict")
    fi

    # New inputs go to the first folder only; the seeds and the regressions are read, never written.
    echo "== $target: ${seconds}s"
    status=0
    "$build_dir/fuzz/KestrixFuzz$target" "${options[@]}" "$work" "fuzz/corpus/$target" "fuzz/regressions/$target" \
        > "$log" 2>&1 || status=$?
    grep -E "^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)" "$log" || true

    shopt -s nullglob
    findings=("$artifacts"/crash-* "$artifacts"/timeout-* "$artifacts"/leak-* "$artifacts"/oom-*)
    shopt -u nullglob

    if [ ${#findings[@]} -gt 0 ] || [ "$status" -ne 0 ]; then
        mkdir -p "fuzz/regressions/$target"
        for finding in "${findings[@]}"; do
            cp "$finding" "fuzz/regressions/$target/"
            echo "   found: fuzz/regressions/$target/$(basename "$finding")"
        done
        echo "   exit status $status; the log is $log"
        found+=("$target")
    fi
done

if [ ${#found[@]} -gt 0 ]; then
    echo "Fuzzing found faults in: ${found[*]}"
    exit 1
fi

echo "Fuzzing found nothing in ${targets[*]}"
