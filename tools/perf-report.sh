#!/usr/bin/env bash
# Builds the benchmarks, the application, the LV2 peers and a blank JUCE application to measure
# against (tools/start-vs-blank.sh), measures them and prints Markdown tables.
# Build and benchmark progress go to stderr, so `tools/perf-report.sh > report.md` keeps the table.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${KESTRIX_BUILD_DIR:-build}

bash tools/install-deps.sh >&2
bash tools/build.sh KestrixBenchmarks KestrixLV2PeerBenchmarks Kestrix_Standalone >&2
blank_app=$(bash tools/start-vs-blank.sh --build)

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# Three repetitions, of which the report takes the median, keep the whole run to a few minutes.
"$build_dir/bench/KestrixBenchmarks" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_out="$results/benchmarks.json" --benchmark_out_format=json >&2

tools/with-display.sh python3 tools/perf_report.py "$results/benchmarks.json" \
    "$build_dir/Kestrix_artefacts/Release/Standalone/Kestrix" "$blank_app" 5

# LV2 MIDI effects side by side in one host, every block timed on its own; then Kestrix's block
# under callgrind, split between the framework's wrapper and Kestrix's own processBlock.
peers=$build_dir/bench/KestrixLV2PeerBenchmarks
"$peers" --benchmark_min_time=2 --benchmark_out="$results/peers.json" --benchmark_out_format=json >&2
profiles=()
for events in 0 16 256; do
    # Valgrind's own log says why a run failed; it is shown then, and only then.
    log=$results/kestrix-$events.callgrind.log
    if ! valgrind --tool=callgrind --callgrind-out-file="$results/kestrix-$events.callgrind" \
        "$peers" --benchmark_filter="^lv2Block/Kestrix/$events/" --benchmark_min_time=0.2 > "$log" 2>&1; then
        echo "callgrind failed on Kestrix's block with $events events:" >&2
        cat "$log" >&2
        exit 1
    fi
    profiles+=("$events=$results/kestrix-$events.callgrind")
done
echo
python3 tools/lv2_peer_report.py "$results/peers.json" "${profiles[@]}"
