"""The LV2 bundle as LV2's own tools see it: lv2ls finds it by its URI, lv2_validate finds no
error beyond those the framework's generator writes, and lv2info shows a MIDI effect with the
five parameters."""

import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

LV2_DIR = Path(os.environ["KESTRIX_LV2_DIR"]).resolve()
BUNDLE = LV2_DIR / "Kestrix.lv2"
URI = "https://www.marovane.com/plugins/kestrix"
PARAMETER_IDS = {"NOTE_LENGTH", "OCTAVE_RANGE", "STRUM_ONLY", "KESTRIX", "BYPASS"}

LV2 = "http://lv2plug.in/ns/lv2core#"
ATOM = "http://lv2plug.in/ns/ext/atom#"
MIDI_EVENT = "http://lv2plug.in/ns/ext/midi#MidiEvent"
PATCH_WRITABLE = "http://lv2plug.in/ns/ext/patch#writable"
RDF_TYPE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"

# What the framework's generator writes into every bundle, and this project cannot change:
# (message, property, value), blank node names left out. docs/lv2-bundle.md says why each one is there.
GENERATOR_ERRORS = {
    ("Subject not in domain <http://usefulinc.com/ns/doap#Project>",
     "http://usefulinc.com/ns/doap#maintainer", ""),
    ("Subject not in domain <http://usefulinc.com/ns/doap#Project>",
     "http://usefulinc.com/ns/doap#release", ""),
    ("Subject not in domain <http://lv2plug.in/ns/lv2core#Port>",
     LV2 + "portProperty", LV2 + "enumeration"),
    ("Subject not in domain <http://lv2plug.in/ns/lv2core#Port>",
     LV2 + "portProperty", LV2 + "toggled"),
    ("Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>",
     LV2 + "extensionData", "http://lv2plug.in/ns/extensions/ui#noUserResize"),
    ("Object not in range <http://lv2plug.in/ns/lv2core#Feature>",
     LV2 + "optionalFeature", "http://lv2plug.in/ns/ext/options#interface"),
    ("Use of undefined property", URI + ":Program", "0"),
    ("Property <" + URI + ":Program> has no label", URI + ":Program", "0"),
}


def run(*command, **environment):
    env = dict(os.environ, LV2_PATH=str(LV2_DIR), **environment)
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=60)


def validator_findings(output):
    """Each error or warning of sord_validate's report as (kind, message, property, value)."""
    findings = []
    for block in re.split(r"\n(?=(?:error|warning): )", output.strip()):
        kind, _, rest = block.partition(": ")
        if kind not in ("error", "warning"):
            continue
        lines = [line.strip() for line in rest.splitlines() if line.strip()]
        message, statement = lines[0], lines[1:]
        if len(statement) == 3:
            findings.append((kind, message, statement[1], "" if re.fullmatch(r"b\d+", statement[2]) else statement[2]))
        else:
            findings.append((kind, message, "", ""))
    return findings


def ntriples(turtle_file):
    """The triples of a Turtle file, parsed by sordi, as (subject, predicate, object) strings."""
    converted = subprocess.run(["sordi", "-i", "turtle", "-o", "ntriples", str(turtle_file)],
                               capture_output=True, text=True, check=True, timeout=60)
    triple = re.compile(r'^(\S+) (\S+) (.*) \.$')
    terms = []
    for line in converted.stdout.splitlines():
        match = triple.match(line)
        if match:
            terms.append(tuple(term.strip("<>") for term in match.groups()))
    return terms


class Discovery(unittest.TestCase):
    def test_lv2ls_lists_the_plugin_by_its_https_uri(self):
        listed = run("lv2ls")
        self.assertEqual(listed.stdout.split(), [URI])


class Validation(unittest.TestCase):
    def test_lv2_validate_finds_no_error_beyond_the_generators(self):
        # Its exit status stays 0 with errors found, so the report itself is read.
        checked = run("lv2_validate", *sorted(str(f) for f in BUNDLE.glob("*.ttl")))
        report = checked.stdout + checked.stderr
        summary = re.search(r"Found (\d+) errors? among (\d+) files", report)
        self.assertIsNotNone(summary, report)

        findings = validator_findings(report)
        self.assertEqual(int(summary.group(1)), sum(1 for f in findings if f[0] == "error"))
        unexpected = [f for f in findings if f[1:] not in GENERATOR_ERRORS]
        self.assertEqual(unexpected, [], report)


class Description(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.info = run("lv2info", URI).stdout
        with tempfile.TemporaryDirectory() as folder:
            described = Path(folder) / "kestrix.ttl"
            run("lv2info", "-p", str(described), URI)
            cls.triples = ntriples(described)

    def objects(self, subject, predicate):
        return {o for s, p, o in self.triples if s == subject and p == predicate}

    def atom_port(self, direction):
        ports = {s for s, p, o in self.triples if p == RDF_TYPE and o == LV2 + direction}
        atom_ports = [s for s in ports if ATOM + "AtomPort" in self.objects(s, RDF_TYPE)]
        self.assertEqual(len(atom_ports), 1, direction)
        return atom_ports[0]

    def test_requires_only_what_ordinary_hosts_offer(self):
        required = re.search(r"Required Features:((?:\s+\S+\n)+)", self.info)
        self.assertIsNotNone(required, self.info)
        self.assertEqual(set(required.group(1).split()), {
            "http://lv2plug.in/ns/ext/buf-size#boundedBlockLength",
            "http://lv2plug.in/ns/ext/urid#map",
            "http://lv2plug.in/ns/ext/options#options"})

    def test_one_midi_atom_input_and_one_midi_atom_output(self):
        for direction in ("InputPort", "OutputPort"):
            with self.subTest(direction=direction):
                port = self.atom_port(direction)
                self.assertIn(MIDI_EVENT, self.objects(port, ATOM + "supports"))
                self.assertEqual(self.objects(port, ATOM + "bufferType"), {ATOM + "Sequence"})

    def test_no_audio_ports(self):
        self.assertNotIn("AudioPort", self.info)

    def test_the_five_parameters_are_writable_by_their_ids(self):
        writable = self.objects(URI, PATCH_WRITABLE)
        self.assertEqual(writable, {f"{URI}:{p}" for p in PARAMETER_IDS})


if __name__ == "__main__":
    unittest.main(verbosity=2)
