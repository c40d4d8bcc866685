"""Kestrix's LV2 plug-in in jalv, LV2's reference host, on a JACK server with its dummy back end:
a sequencer's keys go in, and what comes out is read with jack_midi_dump. Each program started
here is stopped by its own process id, and every step is bounded in time."""

import os
import re
import select
import subprocess
import time
import unittest

import owned_processes

LV2_DIR = os.path.abspath(os.environ["KESTRIX_LV2_DIR"])
URI = "https://www.marovane.com/plugins/kestrix"
SERVER = f"kestrix-test-{os.getpid()}"
# Together well inside the test's CTest timeout, so the clean-up always runs.
START_TIMEOUT = 15
JACK_TOOL_TIMEOUT = 5
LISTEN_SECONDS = 10

ENV = dict(os.environ, JACK_DEFAULT_SERVER=SERVER, JACK_NO_START_SERVER="1", LV2_PATH=LV2_DIR)
DUMPED_EVENT = re.compile(r"^\s*\d+:\s+((?:[0-9a-f]{2}\s)+)")


class JalvOnJack(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # No real-time scheduling, 64-sample blocks at 48 kHz, no sound card.
        cls.start(["jackd", "-n", SERVER, "-r", "-d", "dummy", "-r", "48000", "-p", "64"])
        cls.wait_for_ports("system:playback_1")

        # jalv quits when its standard input closes, so it keeps a pipe open; its output is read by lines.
        cls.start(["stdbuf", "-oL", "jalv", "-n", "kestrix", "-x", URI], stdin=subprocess.PIPE)
        cls.wait_for_ports("kestrix:in", "kestrix:out")

        cls.dump = cls.start(["stdbuf", "-oL", "jack_midi_dump", "dump"], stdout=subprocess.PIPE)
        # A loop of half a second: middle C held for a sixth of a second.
        cls.start(["jack_midiseq", "seq", "24000", "0", "60", "8000"])
        cls.wait_for_ports("dump:input", "seq:out")
        for source, destination in (("seq:out", "kestrix:in"), ("kestrix:out", "dump:input")):
            connected = cls.jack("jack_connect", source, destination)
            if connected.returncode != 0:
                raise AssertionError(f"jack_connect {source} {destination}: {connected.stderr}")

    @classmethod
    def start(cls, command, **pipes):
        options = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "stdin": subprocess.DEVNULL}
        options.update(pipes)
        process = owned_processes.start(command, env=ENV, **options)
        # Stopped last started first, also when the set-up fails half-way.
        cls.addClassCleanup(owned_processes.stop, process)
        return process

    @classmethod
    def jack(cls, *command):
        return owned_processes.run(command, JACK_TOOL_TIMEOUT, env=ENV, capture_output=True, text=True)

    @classmethod
    def wait_for_ports(cls, *ports):
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            listed = cls.jack("jack_lsp").stdout.split()
            if all(port in listed for port in ports):
                return
            time.sleep(0.2)
        raise AssertionError(f"no {ports} on JACK within {START_TIMEOUT} s")

    def dumped_events(self, enough):
        """The events jack_midi_dump prints, as byte tuples, until enough() says so or time is up."""
        # Read straight from the pipe: lines held in a reader's buffer would be unseen by select.
        events, pending = [], b""
        pipe = self.dump.stdout.fileno()
        deadline = time.monotonic() + LISTEN_SECONDS
        while not enough(events) and time.monotonic() < deadline:
            ready, _, _ = select.select([pipe], [], [], 0.5)
            if not ready:
                continue
            chunk = os.read(pipe, 4096)
            if not chunk:
                break
            *lines, pending = (pending + chunk).split(b"\n")
            for line in lines:
                match = DUMPED_EVENT.match(line.decode(errors="replace"))
                if match:
                    events.append(tuple(int(b, 16) for b in match.group(1).split()))
        return events

    def test_held_keys_pass_through_kestrix_in_real_time(self):
        note_on, note_off = (0x90, 60, 64), (0x80, 60, 64)
        events = self.dumped_events(lambda seen: note_on in seen and note_off in seen)

        self.assertIn(note_on, events)
        self.assertIn(note_off, events)
        # Nothing held is strummed until the plate moves, so only the keys come out.
        self.assertEqual(set(events), {note_on, note_off})


if __name__ == "__main__":
    unittest.main(verbosity=2)
