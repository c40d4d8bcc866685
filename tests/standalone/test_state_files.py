"""Save current state... and Load a saved state..., through JUCE's own file chooser."""

from kestrix_app import (AppTestCase, NON_DEFAULTS, PARAMETER_DEFAULTS, SETTINGS_NOT_SAVED, find_window, from_juce_base64,
                         main, state_blob, to_juce_base64, type_into_file_chooser, xdotool)


def save_state(window, path):
    window.choose_from_options_menu("Save current state...")
    type_into_file_chooser("Save current state", path)


def load_state(window, path):
    window.choose_from_options_menu("Load a saved state...")
    type_into_file_chooser("Load a saved state", path)


class StateFiles(AppTestCase):
    def test_saved_file_is_the_state_blob_byte_for_byte(self):
        self.app.write_settings({"filterState": to_juce_base64(state_blob(NON_DEFAULTS))})
        state_file = self.app.home / "saved.kestrix"
        window = self.app.start()

        save_state(window, state_file)
        self.assert_quits_cleanly(self.app.close_window(window))

        self.assertEqual(state_file.read_bytes(), from_juce_base64(self.app.settings()["filterState"]))
        self.assertEqual(self.app.settings()["lastStateFile"], str(state_file))

    def test_a_save_that_cannot_be_written_keeps_the_old_file_and_says_so(self):
        # A file size limit below the state's size fails the write as a full disk does.
        state_file = self.app.home / "kept.kestrix"
        state_file.write_bytes(b"the state saved before")
        window = self.app.start(file_size_limit=100)

        save_state(window, state_file)
        find_window("File already exists")
        xdotool("key", "Return")
        find_window("Error whilst saving")
        xdotool("key", "Return")
        # The settings are too large for that limit as well.
        self.assert_quits_cleanly_once_the_box_is_closed(window, SETTINGS_NOT_SAVED)

        self.assertEqual(state_file.read_bytes(), b"the state saved before")
        self.assertEqual(sorted(path.name for path in self.app.home.iterdir() if path.name.startswith(".kept")), [])

    def test_loaded_file_replaces_the_values(self):
        state_file = self.app.home / "loaded.kestrix"
        state_file.write_bytes(state_blob(NON_DEFAULTS))
        window = self.app.start()

        load_state(window, state_file)
        self.assert_quits_cleanly(self.app.close_window(window))

        self.assertEqual(self.app.saved_parameters(), NON_DEFAULTS)

    def test_saved_file_loads_back_after_a_reset(self):
        self.app.write_settings({"filterState": to_juce_base64(state_blob(NON_DEFAULTS))})
        state_file = self.app.home / "round-trip.kestrix"
        window = self.app.start()

        save_state(window, state_file)
        window.choose_from_options_menu("Reset to default state")
        load_state(window, state_file)
        self.assert_quits_cleanly(self.app.close_window(window))

        self.assertEqual(self.app.saved_parameters(), NON_DEFAULTS)

    def test_file_that_is_not_a_state_leaves_the_values(self):
        state_file = self.app.home / "not-a-state.txt"
        state_file.write_text("just some words")
        window = self.app.start()

        load_state(window, state_file)
        self.assert_quits_cleanly(self.app.close_window(window))

        self.assertEqual(self.app.settings()["lastStateFile"], str(state_file))
        self.assertEqual(self.app.saved_parameters(), PARAMETER_DEFAULTS)


if __name__ == "__main__":
    main()
