"""Prints Kestrix's performance report as Markdown tables: the benchmark results from a
Google Benchmark JSON file, and the application's start time and peak memory beside a blank
JUCE MIDI-effect application's, which it measures itself. Run it on an X display with a window
manager (tools/with-display.sh).

usage: perf_report.py BENCHMARKS_JSON APP BLANK_APP [RUNS]
"""

import json
import sys

import start_vs_blank

SCENARIOS = {
    "idleBlock": "idle, no events",
    "strumWithEightHeldNotes": "strum, 8 keys held",
    "blockOfMixedEvents": "{} mixed events, half of them wheels",
    "blockOfNoteAndControllerEvents": "{} note and controller events",
    "blockWith128HeldNotes": "strum, 128 keys held",
    "strumWithEveryKeyOfEveryChannelHeld": "strum, every key of all 16 channels held",
}

INPUT_PATHS = {
    "StateRestore": "state restore, bytes",
    "StateWithManyAttributes": "state refused for its attributes, attributes",
    "HostParameterWrites": "host parameter writes, writes",
    "MidiBlock": "one MIDI block, events",
    "AAXChunk": "AAX chunk restore, bytes",
    "StandaloneSettingsFile": "standalone settings file read at start, bytes of text",
    "FilterState": "standalone stored state restored at start, bytes",
    "AAXParameterWrites": "AAX host parameter writes, writes",
    "StateWithUnknownEntity": "state with an entity name running past its quote (refused), bytes",
    "StateWithQuoteInComment": "state with a quote in a comment inside a tag (refused), bytes",
    "StrictReaderEntities": "strict reader, an attribute of entities, bytes",
    "BinarySettingsFile": "binary settings file left unread at start, bytes",
    "StoredAudioSetup": "stored audio setup, 1,024 entities after its text (dropped), bytes",
}

NANOSECONDS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


#==============================================================================
def load_benchmarks(path):
    """The median of each benchmark's repetitions, or its single run, by name."""
    with open(path) as f:
        entries = json.load(f)["benchmarks"]

    medians = {e["run_name"]: e for e in entries if e.get("aggregate_name") == "median"}
    if medians:
        return medians
    return {e["run_name"]: e for e in entries if e.get("run_type", "iteration") == "iteration"}


def nanoseconds(entry):
    return entry["real_time"] * NANOSECONDS[entry.get("time_unit", "ns")]


def allocations(entry):
    value = entry.get("allocs/block")
    return "–" if value is None else f"{value:.3g}"


def benchmark_rows(benchmarks):
    rows = []
    pause_ns = 0.0

    # Each block is timed between a pause and a resume; their own cost is taken off.
    if "timerPauseOverhead" in benchmarks:
        pause_ns = nanoseconds(benchmarks["timerPauseOverhead"])
        rows.append(("Timer pause and resume, taken off every block time below (ns)",
                     f"{pause_ns:,.0f}", "", "", ""))

    def block_ns(entry):
        return f"{max(0.0, nanoseconds(entry) - pause_ns):,.0f}" if entry else "–"

    for name, entry in benchmarks.items():
        scenario, _, rest = name.partition("/")
        measure, _, count = rest.partition("/")
        if measure != "processBlock":
            continue

        suffix = f"/{count}" if count else ""
        linear = benchmarks.get(f"{scenario}/linearFloor{suffix}")
        add_event = benchmarks.get(f"{scenario}/addEventFloor{suffix}")
        label = SCENARIOS.get(scenario, scenario).format(f"{int(count):,}" if count else "")
        rows.append((f"processBlock, {label} (ns/block)",
                     block_ns(entry), block_ns(linear), block_ns(add_event), allocations(entry)))

    for name, entry in benchmarks.items():
        kind, _, size = name.partition("/")
        if kind == "editorFullPaint":
            label = entry.get("label", "")
            rows.append((f"Editor full paint, {size}{f' {label}' if label else ''} (ms)",
                         f"{nanoseconds(entry) / 1e6:.3f}", "", "", ""))
        elif kind == "editorLiveResizeStep":
            label = entry.get("label", "")
            rows.append((f"Editor live resize, one step, {size}{f' {label}' if label else ''} (ms)",
                         f"{nanoseconds(entry) / 1e6:.3f}", "", "", ""))
        elif kind == "editorOpening":
            rows.append(("Editor opened from nothing: artwork decoded, laid out, first paint (ms)",
                         f"{nanoseconds(entry) / 1e6:.2f}", "", "", ""))

    return rows


def input_path_rows(benchmarks):
    """Each input path at size n and 10 n: a ratio near 10 shows a cost linear in the input."""
    sizes = {}
    for name, entry in benchmarks.items():
        parts = name.split("/")
        if len(parts) == 3 and parts[0] == "Input":
            sizes.setdefault(parts[1], {})[int(parts[2])] = nanoseconds(entry)

    rows = []
    for path, by_size in sizes.items():
        if len(by_size) != 2:
            continue
        n, ten_n = sorted(by_size)
        description, _, unit = INPUT_PATHS.get(path, f"{path}, size").rpartition(", ")
        rows.append((f"{description} ({unit})", f"{n:,} → {ten_n:,}",
                     f"{by_size[n] / 1e3:,.1f}", f"{by_size[ten_n] / 1e3:,.1f}",
                     f"{by_size[ten_n] / by_size[n]:.1f}"))
    return rows


#==============================================================================
def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__.strip().splitlines()[-1])

    benchmarks = load_benchmarks(sys.argv[1])
    runs = int(sys.argv[4]) if len(sys.argv) == 5 else 5
    start_vs_blank.print_table(("Measurement", "Kestrix", "Linear copy floor", "addEvent copy floor", "Allocations/block"),
                               benchmark_rows(benchmarks))
    print()
    start_vs_blank.print_table(("Input path", "n → 10 n", "µs at n", "µs at 10 n", "Ratio"), input_path_rows(benchmarks))
    print()
    medians = start_vs_blank.measure_side_by_side(sys.argv[2], sys.argv[3], runs)
    start_vs_blank.print_table(start_vs_blank.HEADER, start_vs_blank.side_by_side_rows(medians, runs))


if __name__ == "__main__":
    main()
