#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/: a few small inputs
that mean something (real saved states, typical MIDI streams, real chunks, typical settings)
for the fuzzer to start from. Deterministic: run it again and the files come out the same.

    python3 fuzz/make_corpus.py
"""

import shutil
import struct
import zlib
from pathlib import Path
from xml.sax.saxutils import quoteattr

CORPUS = Path(__file__).resolve().parent / "corpus"

# In the order the processor lists them, with their ranges and defaults.
PARAMETERS = [("NOTE_LENGTH", 20.0, 1500.0, 200.0), ("OCTAVE_RANGE", 1.0, 8.0, 6.0), ("STRUM_ONLY", 0.0, 1.0, 0.0),
              ("KESTRIX", 0.0, 16383.0, 8192.0), ("BYPASS", 0.0, 1.0, 1.0)]
DEFAULTS = {name: default for name, _, _, default in PARAMETERS}
NON_DEFAULTS = {"NOTE_LENGTH": 750.0, "OCTAVE_RANGE": 3.0, "STRUM_ONLY": 1.0, "KESTRIX": 100.0, "BYPASS": 0.0}


#==============================================================================
def binary_xml(text):
    """The framework's binary XML blob: magic number, text length, the text, a terminating zero."""
    data = text.encode()
    return struct.pack("<II", 0x21324356, len(data)) + data + b"\0"


def state_text(values, root="Parameters", extra=""):
    params = "".join(f'<PARAM id="{key}" value="{value}"/>' for key, value in sorted(values.items()))
    return f'<?xml version="1.0" encoding="UTF-8"?> <{root}>{params}{extra}</{root}>'


def state_blob(values, **kwargs):
    """A state as the processor saves it: one-line document, parameters in ascending order of their IDs."""
    return binary_xml(state_text(values, **kwargs))


BASE64_CHARS = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64(data):
    """The framework's MemoryBlock text form: the size, a dot, then six bits a character, low bits first."""
    chars, bits, num_bits = [], 0, 0
    for byte in data:
        bits |= byte << num_bits
        num_bits += 8
        while num_bits >= 6:
            chars.append(BASE64_CHARS[bits & 63])
            bits >>= 6
            num_bits -= 6
    if num_bits > 0:
        chars.append(BASE64_CHARS[bits & 63])
    return f"{len(data)}." + "".join(chars)


#==============================================================================
# Large documents, up to about 200 KB, for the targets that read a whole document: every path
# that reads one must take time in proportion to its size, whatever shape the size takes.
LARGE_COUNT = 6000


def many_attributes(count=LARGE_COUNT * 2):
    attributes = "".join(f' a{i}="{i}"' for i in range(count))
    return state_blob(DEFAULTS, extra=f"<PARAM id=\"NOTE_LENGTH\" value=\"900.0\"{attributes}/>")


def many_children(count=LARGE_COUNT):
    return state_blob(DEFAULTS, extra="".join(f'<PARAM id="EXTRA{i}" value="{i}.0"/>' for i in range(count)))


def long_attribute_value():
    return state_blob(DEFAULTS, extra=f'<PARAM id="KESTRIX" value="1{"0" * 190000}"/>')


def largest_state():
    """A document of exactly the largest size a processor takes, weighing as much once saved."""
    values = {name: "5." + "0" * 30 for name in DEFAULTS}
    empty = state_text(values, extra='<NOTE text=""/>')
    return binary_xml(state_text(values, extra=f'<NOTE text="{"x" * (256 * 1024 - len(empty))}"/>'))


def large_states():
    return {"many_attributes_on_one_element": many_attributes(), "many_children": many_children(),
            "long_attribute_value": long_attribute_value(), "largest_state": largest_state()}


# Documents on which a guard in front of a lenient parser once counted the wrong thing.
def misleading_states():
    entities = "&amp;" * 40000
    return {
        "unknown_entity_past_the_quote": binary_xml(f'<Parameters a="&Z">;{entities}"/>'),
        "quote_in_a_comment_inside_a_tag": binary_xml(f'<Parameters <!-- " --> b="{entities}"/>'),
        "unknown_children_up_to_the_budget": binary_xml("<Parameters>" + "<u/>" * 510 + "</Parameters>"),
        "parameter_without_value_and_many_attributes": binary_xml(
            '<Parameters><PARAM id="KESTRIX"' + "".join(f' a{i}=""' for i in range(63)) + "/></Parameters>"),
    }


#==============================================================================
def state_restore():
    return {
        "default_state": state_blob(DEFAULTS),
        "non_default_state": state_blob(NON_DEFAULTS),
        "missing_parameters": state_blob({"NOTE_LENGTH": 900.0, "KESTRIX": 12000.0}),
        "extra_parameter_and_child": state_blob(DEFAULTS, extra='<PARAM id="RETIRED" value="3.0"/><EDITOR width="672"/>'),
        "out_of_range_values": state_blob({"NOTE_LENGTH": 99999.0, "OCTAVE_RANGE": -3.0, "STRUM_ONLY": 0.25,
                                           "KESTRIX": 1e9, "BYPASS": 7.0}),
        "text_values": binary_xml('<?xml version="1.0" encoding="UTF-8"?> <Parameters><PARAM id="NOTE_LENGTH" value="-inf"/>'
                                  '<PARAM id="KESTRIX" value="abc"/><PARAM id="OCTAVE_RANGE"/></Parameters>'),
        "duplicate_parameter": state_blob(DEFAULTS, extra='<PARAM id="KESTRIX" value="5.0"/>'),
        "other_root": state_blob(DEFAULTS, root="Settings"),
        "length_past_the_end": struct.pack("<II", 0x21324356, 4096) + state_text(NON_DEFAULTS).encode(),
        "document_without_header": state_text(NON_DEFAULTS).encode(),
        **large_states(),
        **misleading_states(),
    }


#==============================================================================
# The VST3 state target: states as the framework's VST3 wrapper writes them, the processor's own
# followed by eight zero bytes, the wrapper's private data (a value tree holding the host's bypass),
# the private data's size and a magic word.
VST3_MAGIC = b"JUCEPrivateData"


def compressed_int(value):
    """The framework's compressed int: the count of significant bytes, then those bytes, little-endian."""
    data = value.to_bytes(4, "little").rstrip(b"\0")
    return bytes([len(data)]) + data


def vst3_private_data(host_bypass):
    bypass = compressed_int(1) + bytes([2 if host_bypass else 3])
    return VST3_MAGIC + b"\0" + compressed_int(1) + b"Bypass\0" + bypass + compressed_int(0)


def vst3_state(processor_state, host_bypass=False):
    private = vst3_private_data(host_bypass)
    return processor_state + bytes(8) + private + struct.pack("<q", len(private)) + VST3_MAGIC


def vst3_state_inputs():
    return {
        "default_state": vst3_state(state_blob(DEFAULTS)),
        "non_default_state_host_bypassed": vst3_state(state_blob(NON_DEFAULTS), host_bypass=True),
        "without_private_data": state_blob(NON_DEFAULTS),
        "private_data_alone": vst3_state(b"", host_bypass=True),
        "out_of_range_values": vst3_state(state_blob({"NOTE_LENGTH": 99999.0, "OCTAVE_RANGE": -3.0, "KESTRIX": 1e9})),
        "trailer_size_past_the_private_data": vst3_state(state_blob(NON_DEFAULTS))[:-23] + struct.pack("<q", 64) + VST3_MAGIC,
        "largest_state": vst3_state(largest_state()),
    }


def lv2_state_string():
    """State strings as the LV2 wrapper stores them: a state blob in the framework's text form."""
    def text(blob):
        return juce_base64(blob).encode()

    return {
        "default_state": text(state_blob(DEFAULTS)),
        "non_default_state": text(state_blob(NON_DEFAULTS)),
        "largest_state": text(largest_state()),
        "out_of_range_values": text(state_restore()["out_of_range_values"]),
        "not_a_state": text(b"not a state"),
        "size_beyond_the_text": b"100.AAAA",
        "size_without_text": b"12.",
        "no_dot": b"AAAAAAAA",
        "empty": b"",
    }


#==============================================================================
# The MIDI stream target's steps: 0 a block, 1 a parameter write, 2 a clock step, 3 prepare again,
# 4 the host's bypass on or off.
def block(num_samples, events):
    data = struct.pack("<BHB", 0, num_samples - 1, len(events))
    for position, message in events:
        data += struct.pack("<HB", position, len(message) - 1) + bytes(message)
    return data


def normalised(index, value):
    return struct.pack("<BBBH", 1, index, 1, round(value * 65535))


def any_float(index, value):
    return struct.pack("<BBBf", 1, index, 0, value)


def clock(milliseconds):
    return struct.pack("<BH", 2, milliseconds)


HOST_BYPASS = b"\4"


def parameter_index(name):
    return [p[0] for p in PARAMETERS].index(name)


def plate(value):
    return normalised(parameter_index("KESTRIX"), value)


CHORD = [(0, [0x90, 60, 100]), (0, [0x90, 64, 90]), (10, [0x90, 67, 80])]
RELEASE = [(5, [0x80, 60, 0]), (5, [0x90, 64, 0]), (6, [0x80, 67, 64])]


def midi_stream():
    sweep = b"".join(plate(step / 8) + block(512, []) + clock(11) for step in range(9))
    wheel = b"".join(block(256, [(i * 17, [0xe1, (v * 2047) & 0x7f, (v * 2047) >> 7])]) + clock(5) for i, v in enumerate(range(9)))
    return {
        "chord_and_plate_sweep": block(512, CHORD) + sweep + block(512, RELEASE) + clock(1600) + block(512, []),
        "pitch_wheel_strum": block(256, CHORD) + wheel + block(256, RELEASE),
        "strum_only_and_note_length_controller": (normalised(parameter_index("STRUM_ONLY"), 1.0)
                                                  + block(128, CHORD + [(20, [0xb0, 1, 127])])
                                                  + plate(0.0) + block(128, []) + plate(1.0) + block(128, [])
                                                  + block(128, [(0, [0xb0, 1, 0])]) + plate(0.5) + block(128, [])),
        "bypass_mid_strum": (block(512, CHORD) + plate(0.1) + block(512, [])
                             + normalised(parameter_index("BYPASS"), 0.0) + block(512, [(3, [0x91, 72, 100])])
                             + normalised(parameter_index("BYPASS"), 1.0) + plate(0.9) + block(512, [])),
        "octaves_and_note_length": (normalised(parameter_index("OCTAVE_RANGE"), 1.0)
                                    + normalised(parameter_index("NOTE_LENGTH"), 1.0) + block(64, CHORD)
                                    + plate(0.0) + block(64, []) + plate(1.0) + block(64, [])
                                    + any_float(parameter_index("OCTAVE_RANGE"), 8.0) + plate(0.3) + block(64, [])),
        "prepared_again_mid_strum": block(256, CHORD) + plate(0.2) + block(256, []) + plate(0.6) + block(256, [])
                                    + b"\3" + block(256, []) + plate(0.9) + block(256, []),
        "malformed_events": block(1024, [(0, [0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7]), (1, [0x90, 60]), (2, [0x3c, 0x64]),
                                         (3, [0xff, 0x2f, 0x00]), (4, [0xf8]), (5, [0x92, 0x85, 0xc8]),
                                         (6, [0xe0, 0xff, 0xff]), (7, [0xb0, 1, 0xff]), (1023, [0x80, 60, 0])])
                            + plate(0.7) + block(1, []),
        "key_held_across_strum_only": (block(512, [(0, [0x91, 60, 100]), (1, [0x92, 62, 100])])
                                       + normalised(parameter_index("STRUM_ONLY"), 1.0)
                                       + block(512, [(5, [0x81, 60, 0]), (6, [0x92, 62])])),
        "host_bypass_mid_strum": (block(512, CHORD) + plate(0.1) + block(512, []) + plate(0.9) + block(512, [])
                                  + HOST_BYPASS + block(512, [(2, [0x93, 50, 100])]) + clock(1600) + block(512, [])),
    }


#==============================================================================
# The AAX target's first byte: 0 the "juce" chunk, 1 the controls chunk, 2 a type of four bytes, 3 no data.
def controls_chunk(values):
    data = b""
    for name, low, high, _ in PARAMETERS:
        data += name.encode() + b"\0" + struct.pack("<d", (values[name] - low) / (high - low))
    return data + b"MasterBypassID\0" + struct.pack("<d", 0.0)


def aax_chunk():
    return {
        "state_chunk": b"\0" + state_blob(DEFAULTS),
        "state_chunk_non_default": b"\0" + state_blob(NON_DEFAULTS),
        "state_chunk_garbage": b"\0" + bytes(range(1, 12)),
        "controls_chunk": b"\1" + controls_chunk(NON_DEFAULTS),
        "controls_chunk_cut_short": b"\1" + controls_chunk(NON_DEFAULTS)[:20],
        "other_chunk_type": b"\2abcd" + state_blob(DEFAULTS),
        "state_chunk_without_data": b"\3" + struct.pack("<I", 64),
        **{f"state_chunk_{name}": b"\0" + blob for name, blob in {**large_states(), **misleading_states()}.items()},
    }


#==============================================================================
# The AAX host calls target: one byte per step, then what the step reads.
STEPS = ["create", "delete", "initialize", "uninitialize", "new_window", "delete_window", "open_window", "close_window",
         "view", "attach", "detach", "ask_window", "chunk_size", "get_chunk", "set_chunk", "compare_chunk", "set_value",
         "process", "reset_field", "ask"]
CHUNK_TYPES = {"juce": 0, "elck": 1, "abcd": 2}
HOST_IDS = ["NOTE_LENGTH", "OCTAVE_RANGE", "STRUM_ONLY", "KESTRIX", "BYPASS", "MasterBypassID", "UNKNOWN", "", None]
HOSTILE_VALUES = ["nan", "inf", "-inf", -1.0, 2.0, 1e300, -0.0, "denormal"]


def step(name, *operands):
    return bytes([STEPS.index(name), *operands])


def chunk_step(name, slot, chunk_type):
    return step(name, slot, CHUNK_TYPES[chunk_type])


def get_chunk(slot, chunk_type, short_by=0, any_room=None):
    """A data request into the room of the last size asked for, less short_by bytes, or any room."""
    room = struct.pack("<BbI", 0, -short_by, 0) if any_room is None else struct.pack("<BbI", 1, 0, any_room)
    return chunk_step("get_chunk", slot, chunk_type) + room + b"\1"


def set_chunk(slot, chunk_type, data):
    return chunk_step("set_chunk", slot, chunk_type) + struct.pack("<H", len(data)) + data + b"\1"


def host_value(slot, name, value):
    operand = bytes([HOSTILE_VALUES.index(value)]) if value in HOSTILE_VALUES else b"\x80" + struct.pack("<H", round(value * 65535))
    return step("set_value", slot, HOST_IDS.index(name)) + operand


def host_block(slot, num_samples, packets=()):
    data = step("process", slot) + struct.pack("<HB", num_samples, len(packets))
    for timestamp, message in packets:
        data += struct.pack("<HB", timestamp, len(message)) + bytes(message + [0] * (4 - len(message)))
    return data


def session_start(slot=0):
    return step("create", slot) + step("initialize", slot, 1)


def window_shown(window=0, slot=0):
    return step("new_window", window) + step("open_window", window, slot, 1) + step("view", window) + step("attach", window)


def aax_host_calls():
    chord = [(0, [0x90, 60, 100]), (3, [0x90, 64, 90]), (9000, [0xe0, 0, 0x7f])]
    every_hostile_value = b"".join(host_value(0, name, value) for name in HOST_IDS for value in HOSTILE_VALUES)
    chunk_rooms = b"".join(chunk_step("chunk_size", 0, t) + get_chunk(0, t, short_by)
                           for t in ("juce", "elck") for short_by in (1, 0, -16))
    return {
        "host_session": (session_start() + host_block(0, 512, chord) + host_value(0, "KESTRIX", 0.9)
                         + host_block(0, 4096) + chunk_step("chunk_size", 0, "juce") + get_chunk(0, "juce")
                         + set_chunk(0, "juce", state_blob(NON_DEFAULTS)) + window_shown() + step("ask_window", 0, 3, 0)
                         + struct.pack("<I", 0xff00ff00) + step("detach", 0) + step("close_window", 0)
                         + step("delete_window", 0) + step("uninitialize", 0) + step("delete", 0) + b"\0"),
        "chunk_rooms": session_start() + chunk_rooms + get_chunk(0, "juce", any_room=0) + b"\0",
        "controls_chunk_round_trip": (session_start() + set_chunk(0, "elck", controls_chunk(NON_DEFAULTS))
                                      + chunk_step("chunk_size", 0, "elck") + get_chunk(0, "elck")
                                      + chunk_step("compare_chunk", 0, "elck") + struct.pack("<H", 3) + b"abc" + b"\0"),
        "initialize_again": (session_start() + step("initialize", 0, 1) + step("uninitialize", 0)
                             + step("initialize", 0, 1) + host_block(0, 64, chord) + step("ask", 0, 5, 5) + b"\0"),
        "window_outlives_instance": (session_start() + window_shown() + step("delete", 0) + step("view", 0)
                                     + step("ask_window", 0, 3, 1) + struct.pack("<I", 0) + step("detach", 0) + b"\1"),
        "two_windows_one_instance": (session_start() + window_shown(0) + window_shown(1) + step("delete_window", 0)
                                     + step("view", 1) + step("open_window", 1, 1, 1) + b"\1"),
        "hostile_values": session_start() + every_hostile_value + host_block(0, 128, chord) + b"\0",
        "process_before_initialize": step("create", 1) + host_block(1, 256, chord) + step("reset_field", 1, 8, 4) + b"\0",
    }


#==============================================================================
# The settings target: first byte even for a whole settings file, odd for four values; then the window size.
def settings_file(values, audio_setup=None):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "", "<PROPERTIES>"]
    if audio_setup is not None:
        lines += ['  <VALUE name="audioSetup">', f"    {audio_setup}", "  </VALUE>"]
    lines += [f'  <VALUE name="{name}" val={quoteattr(str(value))}/>' for name, value in sorted(values.items())]
    lines += ["</PROPERTIES>", ""]
    return "\n".join(lines).encode()


def binary_settings(values):
    """The framework's binary settings format: magic number, count, then each key and value as zero-terminated text."""
    data = b"PROP" + struct.pack("<i", len(values))
    for key, value in values.items():
        data += key.encode() + b"\0" + value.encode() + b"\0"
    return data


def standalone_settings():
    window = bytes([100, 50])
    device = ('<DEVICESETUP deviceType="Stand-in type" audioOutputDeviceName="Stand-in" audioInputDeviceName="" '
              'audioDeviceRate="48000.0" audioDeviceBufferSize="256" audioDeviceOutChans="11"/>')
    saved = {"filterState": juce_base64(state_blob(NON_DEFAULTS)), "shouldMuteInput": "1", "windowX": "30", "windowY": "60"}
    return {
        "saved_settings": b"\0" + window + settings_file(saved, device),
        "settings_without_audio_setup": b"\0" + window + settings_file({"filterState": juce_base64(state_blob(DEFAULTS))}),
        "audio_setup_with_midi": b"\0" + window + settings_file(
            {"windowX": "-3000", "windowY": "5000"},
            '<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="default" audioDeviceRate="44100.0">'
            '<MIDIINPUT identifier="hw:1,0,0"/></DEVICESETUP>'),
        "binary_settings": b"\0" + window + binary_settings({"filterState": juce_base64(state_blob(NON_DEFAULTS)),
                                                            "audioSetup": device, "windowX": "1900", "windowY": "10"}),
        "compressed_binary_settings": b"\0" + window + b"CPRP" + zlib.compress(binary_settings({"windowX": "1900"})[4:]),
        "settings_with_the_largest_state": b"\0" + window + settings_file({"filterState": juce_base64(largest_state())}),
        "values": b"\1" + window + b"\0".join([juce_base64(state_blob(NON_DEFAULTS)).encode(), device.encode(), b"40", b"70"]),
        "values_off_screen": b"\1" + bytes([255, 255]) + b"\0".join([b"not base64", b"<OTHERSETUP/>", b"99999", b"-99999"]),
        # What the framework's writer puts out as references XML 1.0 forbids: controls, U+FFFE,
        # a lone surrogate, and U+FDD0, the mark the reader stands them in with.
        "values_with_forbidden_characters": b"\1" + window + b"\0".join(
            [b"\x01\x1f", b'<DEVICESETUP deviceType="\x02"/>', b"\xef\xbf\xbe\xed\xa0\x80", b"\xef\xb7\x90\xf4\x80\x80\x81"]),
        **large_settings(window),
    }


def large_settings(window):
    many_inputs = "".join(f'<MIDIINPUT name="Keyboard {i}" identifier="hw:{i},0,0"/>' for i in range(LARGE_COUNT // 2))
    device_attributes = "".join(f' extra{i}="{i}"' for i in range(LARGE_COUNT * 2))
    return {
        "large_filter_state": b"\0" + window + settings_file({"filterState": juce_base64(many_children(LARGE_COUNT // 2))}),
        "many_values": b"\0" + window + settings_file({f"key{i}": str(i) for i in range(LARGE_COUNT)}),
        "long_value": b"\0" + window + settings_file({"lastStateFile": "/" + "x" * 190000}),
        "audio_setup_with_many_midi_inputs": b"\0" + window + settings_file(
            {}, f'<DEVICESETUP deviceType="ALSA">{many_inputs}</DEVICESETUP>'),
        "audio_setup_with_many_attributes": b"\0" + window + settings_file(
            {}, f'<DEVICESETUP deviceType="ALSA"{device_attributes}/>'),
        "values_large_filter_state": b"\1" + window + b"\0".join(
            [juce_base64(many_attributes(LARGE_COUNT)).encode(), b"<DEVICESETUP/>", b"40", b"70"]),
    }


#==============================================================================
def main():
    targets = {"StateRestore": state_restore(), "MidiStream": midi_stream(),
               "AAXChunk": aax_chunk(), "AAXHostCalls": aax_host_calls(), "StandaloneSettings": standalone_settings(),
               "VST3State": vst3_state_inputs(),
               "LV2StateString": lv2_state_string()}

    for target, inputs in targets.items():
        folder = CORPUS / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)

        for name, data in inputs.items():
            (folder / name).write_bytes(data)

        print(f"{folder}: {len(inputs)} inputs")


if __name__ == "__main__":
    main()
