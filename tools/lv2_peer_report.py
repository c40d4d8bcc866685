"""Prints the LV2 peer table as Markdown: one 64-sample block of each LV2 MIDI effect in the lilv
host (median and 99th percentile of single blocks, from KestrixLV2PeerBenchmarks' JSON), then
where Kestrix's block goes, from callgrind profiles of it: the framework's LV2 wrapper (its
input copy through MidiBuffer::addEvent above all) against Kestrix's processBlock.

usage: lv2_peer_report.py PEERS_JSON [EVENTS=CALLGRIND_FILE ...]
"""

import json
import re
import subprocess
import sys

PEERS = [
    ("Kestrix", "Kestrix"),
    ("BlankJuceMidiEffect", "blank JUCE MIDI effect"),
    ("x42MidiStrum", "x42 MIDI Strum (collect 0, duration 0)"),
    ("x42Passthru", "x42 passthru"),
]
EVENTS = (0, 16, 256)

# Functions whose inclusive cost the profile reports, by a pattern of their demangled names.
WRAPPER_RUN = r"juce::lv2_client::LV2PluginInstance::run\(unsigned int\)"
ADD_EVENT = r"juce::MidiBuffer::addEvent\(void const\*, int, int\)"
PROCESS_BLOCK = r"PitchStrumProcessor::processBlock\("


def load(path):
    with open(path) as f:
        entries = json.load(f)["benchmarks"]
    return {e["run_name"]: e for e in entries if e.get("run_type", "iteration") == "iteration"}


def nanoseconds(value):
    return f"{value / 1000:,.1f} µs" if value >= 10_000 else f"{value:,.0f} ns"


def peer_table(results):
    overhead = results.get("lv2TimerOverhead/manual_time", {}).get("median_ns", 0.0)
    print("| LV2 plug-in, one 64-sample block | " + " | ".join(f"{n} events: median / p99" for n in EVENTS) + " |")
    print("| --- |" + " --- |" * len(EVENTS))
    medians = {}
    for key, label in PEERS:
        cells = []
        for events in EVENTS:
            entry = results.get(f"lv2Block/{key}/{events}/manual_time")
            if entry is None:
                cells.append("–")
                continue
            median = max(0.0, entry["median_ns"] - overhead)
            medians[(key, events)] = median
            cells.append(f"{nanoseconds(median)} / {nanoseconds(max(0.0, entry['p99_ns'] - overhead))}")
        print(f"| {label} | " + " | ".join(cells) + " |")
    print()
    print(f"Two clock readings around a block cost {overhead:.0f} ns (median), taken off every figure above.")

    blank, kestrix, strum = (medians.get((k, 0)) for k in ("BlankJuceMidiEffect", "Kestrix", "x42MidiStrum"))
    if blank and kestrix:
        print(f"At 0 events Kestrix takes {kestrix / blank:.2f} × the blank JUCE MIDI effect's block.")
    kestrix16, strum16 = medians.get(("Kestrix", 16)), medians.get(("x42MidiStrum", 16))
    if kestrix16 and strum16:
        print(f"At 16 events Kestrix takes {kestrix16 / strum16:.2f} × MIDI Strum's block.")
    print()


def inclusive_costs(callgrind_file):
    """Per function: inclusive instructions, and calls from the wrapper's run: the run itself and
    the two functions it calls that the profile splits the block by."""
    annotated = subprocess.run(["callgrind_annotate", "--tree=calling", "--inclusive=yes", callgrind_file],
                               capture_output=True, text=True, check=True).stdout
    # The wrapper's run: its own line ("  20,333,609 (17.6%)  *  ???:name [...]"), then one line
    # per function it calls ("  14,962,584 (13.0%)  >   ???:name (13,312x) [...]") up to a blank line.
    section = re.search(r"^\s*([\d,]+) \([^)]*\)\s+\*\s+\S*" + WRAPPER_RUN + r".*\n((?:.+\n)*)", annotated, re.M)
    if section is None:
        return {}

    number = lambda text: int(text.replace(",", ""))
    costs = {"run": (number(section.group(1)), None)}
    for name, pattern in (("addEvent", ADD_EVENT), ("processBlock", PROCESS_BLOCK)):
        callee = re.search(r"^\s*([\d,]+) \([^)]*\)\s+>\s+\S*" + pattern + r".*?\(([\d,]+)x\)", section.group(2), re.M)
        if callee:
            costs[name] = (number(callee.group(1)), number(callee.group(2)))
    return costs


def profile_table(profiles):
    print("| Kestrix's LV2 block, by callgrind (instructions per block) | events | wrapper's input copy (`addEvent`) | rest of the wrapper | Kestrix's `processBlock` | Kestrix per event |")
    print("| --- | --- | --- | --- | --- | --- |")
    for events, path in profiles:
        costs = inclusive_costs(path)
        if not {"run", "processBlock"} <= costs.keys():
            print(f"| (no profile) | {events} | | | | |")
            continue
        blocks = costs["processBlock"][1]
        run = costs["run"][0] / blocks
        process = costs["processBlock"][0] / blocks
        add_event = costs.get("addEvent", (0, 1))[0] / blocks
        rest = run - process - add_event
        share = lambda part: f"{part:,.0f} ({100 * part / run:.0f} %)"
        per_event = f"{process / events:,.0f}" if events else "–"
        print(f"| the whole block: {run:,.0f} | {events} | {share(add_event)} | {share(rest)} | {share(process)} | {per_event} |")
    print()


def main():
    peer_table(load(sys.argv[1]))
    profiles = [(int(arg.split("=", 1)[0]), arg.split("=", 1)[1]) for arg in sys.argv[2:]]
    if profiles:
        profile_table(profiles)


if __name__ == "__main__":
    main()
