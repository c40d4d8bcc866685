"""The application keeps its data: the largest state it takes is stored at quit and comes back
whole, beside the devices and the window; a larger state file is refused with a message; and
settings files it cannot read are kept aside, never written over."""

import struct
import zlib

from kestrix_app import AppTestCase, PARAMETER_DEFAULTS, SETTINGS_SAVED, blob_of, find_window, main, xdotool
from test_state_files import load_state

LARGEST_STATE_BYTES = 256 * 1024

# What the largest state below restores: every value 5, clamped into its range.
RESTORED = {"NOTE_LENGTH": 20.0, "OCTAVE_RANGE": 5.0, "STRUM_ONLY": 1.0, "KESTRIX": 5.0, "BYPASS": 1.0}


def state_of_size(num_bytes):
    """A state document of exactly num_bytes, in the framework's own text: every parameter, with
    values as long as any value saving writes, and a note that fills the rest."""
    params = "".join(f'<PARAM id="{key}" value="5.{"0" * 30}"/>' for key in sorted(PARAMETER_DEFAULTS))
    head = f'<?xml version="1.0" encoding="UTF-8"?> <Parameters>{params}<NOTE text="'
    tail = '"/></Parameters>'
    return blob_of(head + "x" * (num_bytes - len(head) - len(tail)) + tail)


def binary_properties(count):
    """The framework's binary settings form: many keys, each stored as zero-terminated text."""
    data = struct.pack("<i", count)
    for i in range(count):
        data += f"key{i}".encode() + b"\0" + b"value of the key\0"
    return data


UNREADABLE_SETTINGS = {
    "binary": b"PROP" + binary_properties(10000),
    "compressed binary": b"CPRP" + zlib.compress(binary_properties(10000)),
    "huge": b'<?xml version="1.0"?><PROPERTIES><VALUE name="windowX" val="' + b"1" * (8 << 20) + b'"/></PROPERTIES>',
}


class KeepsItsData(AppTestCase):
    def test_the_largest_state_devices_and_window_come_back_after_a_restart(self):
        state_file = self.app.home / "largest.kestrix"
        state_file.write_bytes(state_of_size(LARGEST_STATE_BYTES))
        window = self.app.start()
        window.move_to(100, 150)

        load_state(window, state_file)
        self.assert_quits_cleanly(self.app.close_window(window))
        stored = self.app.settings()
        self.assertEqual(self.app.saved_parameters(), RESTORED)

        window = self.restart()
        self.assertEqual(window.geometry()[:2], (100, 150))
        self.assert_quits_cleanly(self.app.close_window(window))
        self.assertEqual(self.app.settings(), stored)

    def test_a_larger_state_file_is_refused_with_a_message(self):
        state_file = self.app.home / "too-large.kestrix"
        state_file.write_bytes(state_of_size(LARGEST_STATE_BYTES + 1))
        window = self.app.start()

        load_state(window, state_file)
        find_window("Error whilst loading")
        xdotool("key", "Return")
        self.assert_quits_cleanly(self.app.close_window(window))

        self.assertEqual(self.app.saved_parameters(), PARAMETER_DEFAULTS)

    def test_settings_it_cannot_read_are_kept_aside_beside_its_own(self):
        for name, contents in UNREADABLE_SETTINGS.items():
            with self.subTest(name):
                self.start_afresh()
                self.app.settings_file.parent.mkdir(parents=True)
                self.app.settings_file.write_bytes(contents)
                kept_aside = self.app.settings_file.with_name("Kestrix.settings.unreadable")

                window = self.app.start()
                self.assertEqual(self.app.settings_file.read_bytes(), contents)
                self.assert_quits_cleanly_once_the_box_is_closed(window, SETTINGS_SAVED)

                self.assertEqual(kept_aside.read_bytes(), contents)
                self.assertIn(f"it is kept as {kept_aside}", self.app.log_file.read_text())
                self.assertEqual(self.app.saved_parameters(), PARAMETER_DEFAULTS)

    def test_a_value_with_a_control_character_keeps_every_other_setting(self):
        # The framework writes U+0001 as &#1;, a reference XML 1.0 forbids.
        stored = '<VALUE name="lastStateFile" val="/tmp/a&#1;b.kestrix"/>'
        self.app.settings_file.parent.mkdir(parents=True)
        self.app.settings_file.write_text(f'<PROPERTIES><VALUE name="windowX" val="100"/><VALUE name="windowY" val="150"/>{stored}</PROPERTIES>')
        window = self.app.start()

        self.assertEqual(window.geometry()[:2], (100, 150))
        self.assert_quits_cleanly(self.app.close_window(window))
        self.assertIn(stored, self.app.settings_file.read_text())


if __name__ == "__main__":
    main()
