"""Kestrix's plug-ins in Ardour 7: its VST3 scanner loads the VST3 module and reads the MIDI
effect's buses, and its headless Lua session tool, on the "None (Dummy)" back end, instantiates
Kestrix as LV2 by its URI and as VST3 by its name. Ardour's caches and settings go to a folder
of the test's own. Each program runs bounded in time, and dies with the test."""

import os
import re
import tempfile
import unittest
from pathlib import Path

import owned_processes

LV2_DIR = os.path.abspath(os.environ["KESTRIX_LV2_DIR"])
VST3_DIR = os.path.abspath(os.environ["KESTRIX_VST3_DIR"])
ARDOUR_LIBRARY_DIR = os.environ["KESTRIX_ARDOUR_LIBRARY_DIR"]
URI = "https://www.marovane.com/plugins/kestrix"
PARAMETER_NAMES = ["Note Length", "Octave Range", "Strum Only", "Kestrix", "Bypass"]
# Together well inside the test's CTest timeout.
SCAN_TIMEOUT = 60
SESSION_TIMEOUT = 150

SESSION_SCRIPT = """
AudioEngine:set_backend ("None (Dummy)", "", "")
create_session (arg[1], "kestrix", 48000)
for _, wanted in ipairs ({ { "LV2", arg[2], ARDOUR.PluginType.LV2 }, { "VST3", "Kestrix", ARDOUR.PluginType.VST3 } }) do
    local processor = ARDOUR.LuaAPI.new_plugin (Session, wanted[2], wanted[3], "")
    if processor:isnil () then
        print ("MISSING|" .. wanted[1])
    else
        local plugin = processor:to_insert ():plugin (0)
        local info = plugin:get_info ()
        print ("PLUGIN|" .. wanted[1] .. "|" .. info.name .. "|" .. info.creator)
        for i = 0, plugin:parameter_count () - 1 do
            if plugin:parameter_is_input (i) then
                print ("PARAMETER|" .. wanted[1] .. "|" .. plugin:parameter_label (i))
            end
        end
    end
end
close_session ()
"""


class Ardour(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.TemporaryDirectory(prefix="kestrix-ardour-")
        cls.addClassCleanup(cls.home.cleanup)
        cls.env = dict(os.environ,
                       HOME=cls.home.name,
                       XDG_CACHE_HOME=os.path.join(cls.home.name, "cache"),
                       XDG_CONFIG_HOME=os.path.join(cls.home.name, "config"),
                       LD_LIBRARY_PATH=ARDOUR_LIBRARY_DIR,
                       LV2_PATH=LV2_DIR,
                       VST3_PATH=VST3_DIR)
        # The scan writes the cache from which the session tool learns of the VST3 plug-in.
        cls.scan = owned_processes.run([os.path.join(ARDOUR_LIBRARY_DIR, "ardour-vst3-scanner"), "-f", "-v",
                                        os.path.join(VST3_DIR, "Kestrix.vst3")],
                                       SCAN_TIMEOUT, env=cls.env, capture_output=True, text=True)

    def test_vst3_scanner_finds_a_midi_effect_without_audio_buses(self):
        self.assertEqual(self.scan.returncode, 0, self.scan.stderr)
        found = re.search(r"<VST3Info ([^>]*)>", self.scan.stdout + self.scan.stderr)
        self.assertIsNotNone(found, self.scan.stdout + self.scan.stderr)
        attributes = dict(re.findall(r'(\w+)="([^"]*)"', found.group(1)))

        self.assertEqual((attributes["name"], attributes["vendor"]), ("Kestrix", "Marovane"))
        self.assertEqual({key: attributes[key] for key in ("n_inputs", "n_outputs", "n_aux_inputs", "n_aux_outputs",
                                                           "n_midi_inputs", "n_midi_outputs")},
                         {"n_inputs": "0", "n_outputs": "0", "n_aux_inputs": "0", "n_aux_outputs": "0",
                          "n_midi_inputs": "1", "n_midi_outputs": "1"})

    def test_headless_session_instantiates_both_formats(self):
        script = Path(self.home.name, "instantiate.lua")
        script.write_text(SESSION_SCRIPT)
        session = Path(self.home.name, "session")

        ran = owned_processes.run(["ardour7-lua", str(script), str(session), URI],
                                  SESSION_TIMEOUT, env=self.env, capture_output=True, text=True)
        lines = [line.split("|") for line in ran.stdout.splitlines()]

        self.assertIn(["PLUGIN", "LV2", "Kestrix", "Marovane"], lines, ran.stdout + ran.stderr)
        self.assertIn(["PLUGIN", "VST3", "Kestrix", "Marovane"], lines, ran.stdout + ran.stderr)
        # The VST3 wrapper adds a host bypass of its own after the five, also named Bypass.
        vst3_parameters = [line[2] for line in lines if line[:2] == ["PARAMETER", "VST3"]]
        self.assertEqual(vst3_parameters[:5], PARAMETER_NAMES)


if __name__ == "__main__":
    unittest.main(verbosity=2)
