"""Kestrix in a whole Ardour 7 session, once as LV2 and once as VST3: a Lua DSP script on a MIDI
track plays a held chord and a pitch-wheel sweep into Kestrix, a second MIDI track records
Kestrix's output in real time, and the same session is then exported, which Ardour renders
faster than real time ("freewheeling"). The take (a Standard MIDI File) and the render (logged
by a second Lua script after Kestrix) are held to the strum model's expectation for the same
input, which a small program built from the model prints. The session tool runs bounded in
time and dies with the test."""

import os
import struct
import sys
import tempfile
import unittest
from pathlib import Path

import owned_processes

LV2_DIR = os.path.abspath(os.environ["KESTRIX_LV2_DIR"])
VST3_DIR = os.path.abspath(os.environ["KESTRIX_VST3_DIR"])
ARDOUR_LIBRARY_DIR = os.environ["KESTRIX_ARDOUR_LIBRARY_DIR"]
MODEL = os.environ["KESTRIX_STRUM_MODEL_EXPECTATION"]
URI = "https://www.marovane.com/plugins/kestrix"
SCAN_TIMEOUT = 60
SESSION_TIMEOUT = 90

RATE = 48000
BLOCK = 256
END = 2 * RATE
NOTE_LENGTH_MS = 200
# Ardour keeps MIDI times in 1920ths of a beat: at 120 beats a minute, 12.5 samples.
TAKE_RESOLUTION = 13

# C4 E4 G4 held on channel 2, so the keys passed through tell themselves apart from the strummed
# notes on channel 1; the pitch wheel swept up in 128 steps over one second; the keys released.
CHORD = [(60, 90), (64, 91), (67, 92)]
INPUT = ([(RATE // 10, [0x91, note, velocity]) for note, velocity in CHORD]
         + [(RATE // 5 + step * RATE // 128, [0xe1, value & 0x7f, value >> 7])
            for step, value in ((step, step * 16383 // 127) for step in range(128))]
         + [(3 * RATE // 2, [0x81, note, 0]) for note, _ in CHORD])

INPUT_SCRIPT = """
ardour { ["type"] = "dsp", name = "Kestrix Session Input", category = "Utility", license = "MIT",
         author = "Kestrix tests", description = [[A chord and a pitch-wheel sweep at fixed samples]] }

local events = { %s }

function dsp_ioconfig ()
    return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

function dsp_run (_, _, n_samples)
    if not Session:transport_rolling () then return end
    local start = Session:transport_sample ()
    local out = 1
    for _, e in ipairs (events) do
        if e[1] >= start and e[1] < start + n_samples then
            midiout[out] = { time = e[1] - start + 1, data = { e[2], e[3], e[4] } }
            out = out + 1
        end
    end
end
"""

# Lua DSP scripts cannot write files; the session script reads the log from shared memory.
LOGGER_SCRIPT = """
ardour { ["type"] = "dsp", name = "Kestrix Session Logger", category = "Utility", license = "MIT",
         author = "Kestrix tests", description = [[Passes MIDI on and logs it while the transport rolls]] }

local capacity = 1024

function dsp_ioconfig ()
    return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

function dsp_init (rate)
    self:shmem ():allocate (1 + 4 * capacity)
    self:shmem ():clear ()
end

function dsp_run (_, _, n_samples)
    local log = self:shmem ():to_int (0):array ()
    local rolling = Session:transport_rolling ()
    local start = Session:transport_sample ()
    for i, e in ipairs (midiin) do
        midiout[i] = e
        local n = log[1]
        if rolling and n < capacity and #e.data == 3 then
            local at = 2 + 4 * n
            log[at] = start + e.time - 1
            log[at + 1], log[at + 2], log[at + 3] = e.data[1], e.data[2], e.data[3]
            log[1] = n + 1
        end
    end
end
"""

SESSION_SCRIPT = """
local folder, format, uri, rate, block, length = arg[1], arg[2], arg[3], tonumber (arg[4]), tonumber (arg[5]), tonumber (arg[6])
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
backend:set_driver ("Normal Speed")
backend:set_device_name ("Silence")
backend:set_sample_rate (rate)
backend:set_buffer_size (block)
assert (AudioEngine:start (false) == 0, "the engine did not start")
assert (create_session (folder, "kestrix", rate), "no session")

local midi1 = ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1)
local function midi_track (name)
    return Session:new_midi_track (midi1, midi1, false, ARDOUR.PluginInfo (), nil, nil, 1, name,
                                   ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front ()
end
local function insert (track, processor, index)
    assert (not processor:isnil (), "a processor is missing")
    track:add_processor_by_index (processor, index, nil, true)
    processor:activate ()
end

local strum, take = midi_track ("Strum"), midi_track ("Take")
local kestrix = format == "LV2" and ARDOUR.LuaAPI.new_plugin (Session, uri, ARDOUR.PluginType.LV2, "")
                                 or ARDOUR.LuaAPI.new_plugin (Session, "Kestrix", ARDOUR.PluginType.VST3, "")
local logger = ARDOUR.LuaAPI.new_luaproc (Session, "Kestrix Session Logger")
insert (strum, ARDOUR.LuaAPI.new_luaproc (Session, "Kestrix Session Input"), 0)
insert (strum, kestrix, 1)
insert (strum, logger, 2)

for _, track in ipairs ({ strum, take }) do
    track:input ():disconnect_all (nil)
    track:output ():disconnect_all (nil)
end
AudioEngine:connect (strum:output ():nth (0):name (), take:input ():nth (0):name ())

local function print_log (pass)
    local shmem = logger:to_insert ():plugin (0):to_luaproc ():shmem ()
    local log = shmem:to_int (0):array ()
    for n = 0, log[1] - 1 do
        local at = 2 + 4 * n
        print (string.format ("EVENT|%s|%d|%d|%d|%d", pass, log[at], log[at + 1], log[at + 2], log[at + 3]))
    end
    shmem:clear ()
end

-- Playback in real time, recorded on the second track.
take:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (200000)
Session:maybe_enable_record (false)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
while Session:transport_sample () < length do ARDOUR.LuaAPI.usleep (10000) end
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
while Session:transport_rolling () do ARDOUR.LuaAPI.usleep (10000) end
ARDOUR.LuaAPI.usleep (500000)
print_log ("playback")
take:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
Session:save_state ("", false, false, false, false, false)

-- The same session exported: Ardour freewheels, faster than real time.
local export = Session:simple_export ()
export:set_folder (folder .. "/render")
export:set_name ("render")
export:set_range (0, length)
assert (export:set_preset ("75969a1c-3133-4694-864b-a1fa50e43348"), "no WAV export preset")
assert (export:check_outputs (), "nothing to export")
print ("EXPORTED|" .. tostring (export:run_export ()))
print_log ("render")

close_session ()
AudioEngine:stop (false)
"""


def read_smf(path):
    """The channel messages of a Standard MIDI File as (tick, bytes), and its ticks per beat."""
    data = Path(path).read_bytes()
    if data[:4] != b"MThd":
        raise ValueError(f"{path}: not a Standard MIDI File")
    header_length, _, tracks, division = struct.unpack(">IHHH", data[4:14])
    position, events = 8 + header_length, []

    def number():
        nonlocal position
        value = 0
        while True:
            byte = data[position]
            position += 1
            value = (value << 7) | (byte & 0x7f)
            if byte < 0x80:
                return value

    for _ in range(tracks):
        if data[position:position + 4] != b"MTrk":
            raise ValueError(f"{path}: a track chunk is missing")
        end = position + 8 + struct.unpack(">I", data[position + 4:position + 8])[0]
        position += 8
        tick, status = 0, 0
        while position < end:
            tick += number()
            if data[position] & 0x80:
                status = data[position]
                position += 1
            if status in (0xff, 0xf0, 0xf7):
                # Meta events and system exclusive: skipped, and no running status after them.
                position += 1 if status == 0xff else 0
                length = number()
                position += length
                status = 0
            else:
                size = 1 if status >> 4 in (0xc, 0xd) else 2
                events.append((tick, [status] + list(data[position:position + size])))
                position += size
        position = end
    return division, events


def is_note_on(event):
    return event[1][0] >> 4 == 0x9 and event[1][2] > 0


def is_strummed_note_off(event):
    return event[1][0] == 0x80


class ArdourSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.TemporaryDirectory(prefix="kestrix-ardour-session-")
        cls.addClassCleanup(cls.home.cleanup)
        home = Path(cls.home.name)
        cls.env = dict(os.environ,
                       HOME=str(home),
                       XDG_CACHE_HOME=str(home / "cache"),
                       XDG_CONFIG_HOME=str(home / "config"),
                       XDG_DATA_HOME=str(home / "data"),
                       LD_LIBRARY_PATH=ARDOUR_LIBRARY_DIR,
                       LV2_PATH=LV2_DIR,
                       VST3_PATH=VST3_DIR)
        scripts = home / "config" / "ardour7" / "scripts"
        scripts.mkdir(parents=True)
        events = ", ".join("{ %d, %d, %d, %d }" % (sample, *data) for sample, data in INPUT)
        (scripts / "kestrix_session_input.lua").write_text(INPUT_SCRIPT % events)
        (scripts / "kestrix_session_logger.lua").write_text(LOGGER_SCRIPT)
        (home / "session.lua").write_text(SESSION_SCRIPT)

        # Ardour learns of a VST3 plug-in from its scanner's cache.
        owned_processes.run([os.path.join(ARDOUR_LIBRARY_DIR, "ardour-vst3-scanner"), "-f",
                             os.path.join(VST3_DIR, "Kestrix.vst3")],
                            SCAN_TIMEOUT, env=cls.env, capture_output=True, check=True)

        model = owned_processes.run([MODEL, str(BLOCK), str(RATE), str(END)], SCAN_TIMEOUT, check=True,
                                    input="".join(f"{sample} {' '.join(map(str, data))}\n" for sample, data in INPUT),
                                    capture_output=True, text=True)
        cls.expected = [(int(fields[0]), [int(b) for b in fields[1:]])
                        for fields in (line.split() for line in model.stdout.splitlines())]

    def run_session(self, plugin_format):
        # Ardour 7.3 at times aborts as it deletes the export's channels (a double free in
        # PortExportChannel's destructor), after the session is done, so its exit status is not
        # checked. Its output is line-buffered (stdbuf) so that an abort loses none of it. A
        # session that Ardour ends by a signal before the export is reported runs once more,
        # and says so.
        for attempt in (1, 2):
            folder = Path(self.home.name, f"{plugin_format}-{attempt}")
            ran = owned_processes.run(["stdbuf", "-oL", "-eL", "ardour7-lua", str(Path(self.home.name, "session.lua")),
                                       str(folder), plugin_format, URI, str(RATE), str(BLOCK), str(END)],
                                      SESSION_TIMEOUT, env=self.env, capture_output=True, text=True)
            if "EXPORTED|" in ran.stdout or ran.returncode >= 0 or attempt == 2:
                break
            print(f"Ardour ended with signal {-ran.returncode} before the {plugin_format} export was reported; "
                  "the session runs once more", file=sys.stderr)
        output = ran.stdout + ran.stderr
        passes = {"playback": [], "render": []}
        for line in ran.stdout.splitlines():
            fields = line.split("|")
            if fields[0] == "EVENT":
                passes[fields[1]].append((int(fields[2]), [int(b) for b in fields[3:]]))
        self.assertIn("EXPORTED|true", ran.stdout, output)

        # Ardour may leave empty sources beside the take.
        takes = [read_smf(path) for path in sorted(folder.glob("interchange/*/midifiles/*.mid"))]
        takes = [take for take in takes if take[1]]
        self.assertEqual(len(takes), 1, output)
        division, take = takes[0]
        # The session's tempo stays at 120 beats a minute: a beat is half a second.
        samples_per_tick = RATE / 2 / division
        return [(round(tick * samples_per_tick), data) for tick, data in take], passes["render"], output

    def check_format(self, plugin_format):
        take, render, output = self.run_session(plugin_format)
        expected_ons = [event for event in self.expected if is_note_on(event)]
        self.assertEqual(len([event for event in expected_ons if event[1][0] == 0x90]), 18)

        # Rendered faster than real time, every event is the model's, note-offs and all.
        self.assertEqual(render, self.expected, output)

        # In real time the note-ons and the keys are the model's, each at its sample within the
        # take's resolution; the strummed notes end on the wall clock, which the song follows
        # only as fast as the Dummy back end keeps up with it.
        # The take keeps no order among events at one time, so both sides are sorted.
        played = sorted(event for event in take if not is_strummed_note_off(event))
        model = sorted(event for event in self.expected if not is_strummed_note_off(event))
        self.assertEqual([data for _, data in played], [data for _, data in model], output)
        for (sample, data), (expected_sample, _) in zip(played, model):
            self.assertLessEqual(abs(sample - expected_sample), TAKE_RESOLUTION, data)
        self.assertEqual([data for _, data in played if is_note_on((0, data))],
                         [data for _, data in render if is_note_on((0, data))])

        # Every strummed note ends once, after it started: in the render after the note length
        # in song time, rounded up to the next block.
        for events, rendered in ((take, False), (render, True)):
            sounding = {}
            for sample, data in events:
                if data[0] == 0x90 and data[2] > 0:
                    self.assertNotIn(data[1], sounding, f"{data} at {sample}")
                    sounding[data[1]] = sample
                elif is_strummed_note_off((sample, data)):
                    self.assertIn(data[1], sounding, f"{data} at {sample}")
                    length = sample - sounding.pop(data[1])
                    self.assertGreater(length, 0)
                    if rendered:
                        self.assertEqual(length, -(-NOTE_LENGTH_MS * RATE // 1000 // BLOCK) * BLOCK, data)
            self.assertEqual(sounding, {}, "rendered" if rendered else "played")

    def test_lv2_session_plays_and_renders_the_model_s_notes(self):
        self.check_format("LV2")

    def test_vst3_session_plays_and_renders_the_model_s_notes(self):
        self.check_format("VST3")


if __name__ == "__main__":
    unittest.main(verbosity=2)
