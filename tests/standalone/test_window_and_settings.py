"""First start, quitting through the close button, restoring what was saved, reset."""

from kestrix_app import (AppTestCase, EDITOR_SIZE, BORDER, TITLE_BAR_HEIGHT, NON_DEFAULTS, PARAMETER_DEFAULTS,
                         main, state_blob, to_juce_base64)


class FirstStart(AppTestCase):
    def test_window_is_titled_centred_and_holds_the_editor(self):
        window = self.app.start()

        _, _, width, height = window.geometry()
        self.assertEqual((width - 2 * BORDER, height - 2 * BORDER - TITLE_BAR_HEIGHT), EDITOR_SIZE)
        self.assert_centred(window)
        self.assert_quits_cleanly(self.app.close_window(window))

    def test_window_carries_the_application_icon(self):
        window = self.app.start()

        self.assertEqual(window.icon_size(), (64, 64))
        self.assert_quits_cleanly(self.app.close_window(window))

    def test_close_button_saves_defaults_position_and_devices(self):
        window = self.app.start()
        x, y, _, _ = window.geometry()
        self.assert_quits_cleanly(self.app.close_window(window))

        settings = self.app.settings()
        self.assertLessEqual({"filterState", "windowX", "windowY", "audioSetup", "shouldMuteInput"}, settings.keys())
        self.assertEqual(self.app.saved_parameters(), PARAMETER_DEFAULTS)
        self.assertEqual((int(settings["windowX"]), int(settings["windowY"])), (x, y))
        self.assertEqual(settings["shouldMuteInput"], "1")


class SavedSettings(AppTestCase):
    def test_stored_state_is_used_and_saved_again(self):
        self.app.write_settings({"filterState": to_juce_base64(state_blob(NON_DEFAULTS))})

        self.assert_quits_cleanly(self.app.close_window(self.app.start()))
        self.assertEqual(self.app.saved_parameters(), NON_DEFAULTS)

    def test_restart_brings_back_values_and_position(self):
        self.app.write_settings({"filterState": to_juce_base64(state_blob(NON_DEFAULTS))})
        window = self.app.start()
        window.move_to(100, 150)
        self.assert_quits_cleanly(self.app.close_window(window))

        window = self.restart()
        self.assertEqual(window.geometry()[:2], (100, 150))
        self.assert_quits_cleanly(self.app.close_window(window))
        self.assertEqual(self.app.saved_parameters(), NON_DEFAULTS)

    def test_reset_to_default_state_stores_the_defaults(self):
        self.app.write_settings({"filterState": to_juce_base64(state_blob(NON_DEFAULTS))})
        window = self.app.start()

        window.choose_from_options_menu("Reset to default state")
        self.assert_quits_cleanly(self.app.close_window(window))
        self.assertEqual(self.app.saved_parameters(), PARAMETER_DEFAULTS)


if __name__ == "__main__":
    main()
