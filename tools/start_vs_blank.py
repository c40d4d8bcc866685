"""Starts Kestrix's application and a blank JUCE MIDI-effect application turn about, each in an
empty home folder, and prints the time from start to shown window and the peak memory of both
side by side as a Markdown table, beside the limits Kestrix keeps to. Run it on an X display
with a window manager (tools/with-display.sh); tools/start-vs-blank.sh builds both and does so.

usage: start_vs_blank.py KESTRIX_APP BLANK_APP [RUNS]
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

WINDOW_TIMEOUT = 30
# After the window shows, the first paint and the audio device are still settling.
SETTLE_SECONDS = 1.5
QUIT_TIMEOUT = 20

START_LIMIT = 1.5
MEMORY_LIMIT_MIB = 12.0


def visible_window(title):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def peak_memory_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM in /proc/status")


def measure_app_once(app, title):
    """Milliseconds from starting the process to its window being shown, and the peak
    resident memory in kB just before it quits. Each run starts afresh in an empty HOME."""
    with tempfile.TemporaryDirectory(prefix="kestrix-perf-") as home:
        env = dict(os.environ, HOME=home)
        # xdotool's own --sync polls only twice a second, too coarse for a start time.
        start = time.monotonic()
        process = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        try:
            while visible_window(title) is None:
                if process.poll() is not None:
                    raise RuntimeError(f"{app} ended with {process.returncode} before showing its window")
                if time.monotonic() - start > WINDOW_TIMEOUT:
                    raise RuntimeError(f"the window of {app} did not appear")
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


def measure_side_by_side(kestrix, blank, runs):
    """Median start time (ms) and peak memory (MiB) of each, their runs taken turn about so
    that a busy moment of the machine falls on both alike."""
    results = {"kestrix": [], "blank": []}
    for _ in range(runs):
        results["kestrix"].append(measure_app_once(kestrix, "Kestrix"))
        results["blank"].append(measure_app_once(blank, "BlankMidiEffect"))

    return {name: (statistics.median(r[0] for r in runs_of),
                   statistics.median(r[1] for r in runs_of) / 1024.0)
            for name, runs_of in results.items()}


def side_by_side_rows(medians, runs):
    kestrix_ms, kestrix_mib = medians["kestrix"]
    blank_ms, blank_mib = medians["blank"]
    return [
        (f"Start to shown window, median of {runs} (ms)", f"{kestrix_ms:,.0f}", f"{blank_ms:,.0f}",
         f"{kestrix_ms / blank_ms:.2f} ×", f"≤ {START_LIMIT} ×"),
        (f"Peak memory with the window, max RSS, median of {runs} (MiB)", f"{kestrix_mib:.1f}", f"{blank_mib:.1f}",
         f"{kestrix_mib - blank_mib:+.1f} MiB", f"≤ +{MEMORY_LIMIT_MIB:.0f} MiB"),
    ]


HEADER = ("Application", "Kestrix", "Blank JUCE MIDI effect", "Kestrix against blank", "Limit")


def print_table(header, rows):
    print("| " + " | ".join(header) + " |")
    print("|---" + "|---:" * (len(header) - 1) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__.strip().splitlines()[-1])

    runs = int(sys.argv[3]) if len(sys.argv) == 4 else 7
    print_table(HEADER, side_by_side_rows(measure_side_by_side(sys.argv[1], sys.argv[2], runs), runs))


if __name__ == "__main__":
    main()
