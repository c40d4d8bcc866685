#!/usr/bin/env bash
# Builds the benchmarks, the application and a blank JUCE application to measure it against
# (tools/start-vs-blank.sh), measures them and prints Markdown tables.
# Build and benchmark progress go to stderr, so `tools/perf-report.sh > report.md` keeps the table.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${KESTRIX_BUILD_DIR:-build}

bash tools/install-deps.sh >&2
bash tools/build.sh KestrixBenchmarks Kestrix_Standalone >&2
blank_app=$(bash tools/start-vs-blank.sh --build)

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# Three repetitions, of which the report takes the median, keep the whole run to a few minutes.
"$build_dir/bench/KestrixBenchmarks" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_out="$results/benchmarks.json" --benchmark_out_format=json >&2

tools/with-display.sh python3 tools/perf_report.py "$results/benchmarks.json" \
    "$build_dir/Kestrix_artefacts/Release/Standalone/Kestrix" "$blank_app" 5
