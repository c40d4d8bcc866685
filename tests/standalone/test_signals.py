"""Quitting by signal, with and without a display: no crash, the state is kept, and no box waits
for a click that may never come."""

import signal

from kestrix_app import AppTestCase, NON_DEFAULTS, SETTINGS_NOT_SAVED, main, state_blob, to_juce_base64

SIGNALS = (signal.SIGTERM, signal.SIGINT)


class QuitBySignal(AppTestCase):
    def start_with_stored_state(self, headless):
        self.app.write_settings({"filterState": to_juce_base64(state_blob(NON_DEFAULTS))})
        self.app.start(headless=headless)

    def test_headless_runs_until_signalled_and_saves_its_state(self):
        for number in SIGNALS:
            with self.subTest(signal.Signals(number).name):
                self.start_afresh()
                self.start_with_stored_state(headless=True)
                self.app.wait_until_waiting_for_events()

                self.app.signal(number)
                self.assert_quits_cleanly(self.app.wait_for_exit())
                settings = self.app.settings()
                self.assertEqual(self.app.saved_parameters(), NON_DEFAULTS)
                self.assertNotIn("windowX", settings)
                self.assertLessEqual({"audioSetup", "shouldMuteInput"}, settings.keys())

    def test_window_app_saves_its_state_when_signalled(self):
        for number in SIGNALS:
            with self.subTest(signal.Signals(number).name):
                self.start_afresh()
                self.start_with_stored_state(headless=False)

                self.app.signal(number)
                self.assert_quits_cleanly(self.app.wait_for_exit())
                self.assertEqual(self.app.saved_parameters(), NON_DEFAULTS)
                self.assertIn("windowX", self.app.settings())

    def test_a_save_that_fails_is_said_on_the_terminal_alone_and_the_quit_ends_even_while_a_box_shows(self):
        for box_shown in (False, True):
            with self.subTest(box_shown=box_shown):
                self.start_afresh()
                window = self.app.start()
                # A folder made since the start, where the save would write the settings file.
                self.app.settings_file.mkdir(parents=True)
                if box_shown:
                    self.app.close_window_until_the_box(window, SETTINGS_NOT_SAVED)

                self.app.signal(signal.SIGTERM)
                self.assert_quits_cleanly(self.app.wait_for_exit())
                messages = [line for line in self.app.log_file.read_text().splitlines() if line.startswith("Kestrix:")]
                self.assertEqual(len(messages), 1, messages)
                self.assertIn(f"{self.app.settings_file} is not a plain file", messages[0])

if __name__ == "__main__":
    main()
