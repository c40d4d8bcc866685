"""Prints Kestrix's performance report as one Markdown table: the benchmark results from a
Google Benchmark JSON file, and the application's start time and peak memory, which it
measures itself. Run it on an X display with a window manager (tools/with-display.sh).

usage: perf_report.py BENCHMARKS_JSON APP [RUNS]
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

WINDOW_TITLE = "^Kestrix$"
WINDOW_TIMEOUT = 30
# After the window shows, the first paint and the audio device are still settling.
SETTLE_SECONDS = 1.5
QUIT_TIMEOUT = 20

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
    "BinarySettingsFile": "binary settings file set aside at start, bytes",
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
def visible_window():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", WINDOW_TITLE],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def peak_memory_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM in /proc/status")


def measure_app_once(app):
    """Milliseconds from starting the process to its window being shown, and the peak
    resident memory in kB just before it quits. Each run starts afresh in an empty HOME."""
    with tempfile.TemporaryDirectory(prefix="kestrix-perf-") as home:
        env = dict(os.environ, HOME=home)
        # xdotool's own --sync polls only twice a second, too coarse for a start time.
        start = time.monotonic()
        process = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        try:
            while visible_window() is None:
                if process.poll() is not None:
                    raise RuntimeError(f"the application ended with {process.returncode} before showing its window")
                if time.monotonic() - start > WINDOW_TIMEOUT:
                    raise RuntimeError("the application's window did not appear")
                time.sleep(0.005)

            shown_ms = (time.monotonic() - start) * 1000.0
            time.sleep(SETTLE_SECONDS)
            peak_kb = peak_memory_kb(process.pid)

            process.terminate()
            process.wait(QUIT_TIMEOUT)
            return shown_ms, peak_kb
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()


def app_rows(app, runs):
    results = [measure_app_once(app) for _ in range(runs)]
    shown_ms = statistics.median(r[0] for r in results)
    peak_mb = statistics.median(r[1] for r in results) * 1024 / 1e6
    return [(f"Application start to shown window, median of {runs} (ms)", f"{shown_ms:,.0f}", "", "", ""),
            (f"Application peak memory with its window, max RSS, median of {runs} (MB)", f"{peak_mb:.1f}", "", "", "")]


#==============================================================================
def print_table(header, rows):
    print("| " + " | ".join(header) + " |")
    print("|---" + "|---:" * (len(header) - 1) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__.strip().splitlines()[-1])

    benchmarks = load_benchmarks(sys.argv[1])
    runs = int(sys.argv[3]) if len(sys.argv) == 4 else 5
    print_table(("Measurement", "Kestrix", "Linear copy floor", "addEvent copy floor", "Allocations/block"),
                benchmark_rows(benchmarks) + app_rows(sys.argv[2], runs))
    print()
    print_table(("Input path", "n → 10 n", "µs at n", "µs at 10 n", "Ratio"), input_path_rows(benchmarks))


if __name__ == "__main__":
    main()
