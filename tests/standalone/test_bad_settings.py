"""Settings that are broken or point off the screen: the application starts anyway."""

from kestrix_app import (AppTestCase, BORDER, EDITOR_SIZE, PARAMETER_DEFAULTS, TITLE_BAR_HEIGHT, main, screen_size,
                         to_juce_base64)

BAD_FILTER_STATES = {
    "not base64": "this is not a state",
    "empty": "",
    "garbage blob": to_juce_base64(bytes(range(7, 250, 3))),
    "blob of another document": to_juce_base64(b"VC2!\x10\x00\x00\x00<Settings a=\"1\"/>\x00"),
}

OTHER_AUDIO_SETUPS = {
    "other root": "<OTHERSETUP deviceType=\"ALSA\"/>",
    "not a document": "DEVICESETUP",
}


def off_screen_positions(window_width, window_height):
    """Stored position and where the window belongs: kept whole on the one screen."""
    width, height = screen_size()
    right, bottom = width - window_width, height - window_height
    return {
        "far right and below": ((width * 5, height * 5), (right, bottom)),
        "far left and above": ((-width * 3, -height * 3), (0, 0)),
        "overhanging the right edge": ((width - 50, 40), (right, 40)),
        "overhanging the bottom edge": ((40, height - 50), (40, bottom)),
        "on the screen": ((30, 60), (30, 60)),
    }


class BadSettings(AppTestCase):
    def start_with(self, settings):
        self.start_afresh()
        self.app.write_settings(settings)
        return self.app.start()

    def test_unusable_filter_state_keeps_the_defaults(self):
        for name, value in BAD_FILTER_STATES.items():
            with self.subTest(name):
                window = self.start_with({"filterState": value})
                self.assert_quits_cleanly(self.app.close_window(window))
                self.assertEqual(self.app.saved_parameters(), PARAMETER_DEFAULTS)

    def test_foreign_audio_setup_falls_back_to_the_default_devices(self):
        for name, value in OTHER_AUDIO_SETUPS.items():
            with self.subTest(name):
                window = self.start_with({"audioSetup": value})
                self.assert_quits_cleanly(self.app.close_window(window))
                self.assertNotIn("OTHERSETUP", self.app.settings()["audioSetup"])

    def test_window_stored_off_screen_is_brought_back_on(self):
        window_size = (EDITOR_SIZE[0] + 2 * BORDER, EDITOR_SIZE[1] + 2 * BORDER + TITLE_BAR_HEIGHT)

        for name, ((x, y), expected) in off_screen_positions(*window_size).items():
            with self.subTest(name):
                window = self.start_with({"windowX": x, "windowY": y})

                self.assertEqual(window.geometry(), (*expected, *window_size))
                self.assert_quits_cleanly(self.app.close_window(window))


if __name__ == "__main__":
    main()
