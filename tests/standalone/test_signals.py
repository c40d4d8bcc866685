"""Quitting by signal, with and without a display: no crash, and the state is kept."""

import signal

from kestrix_app import AppTestCase, NON_DEFAULTS, main, state_blob, to_juce_base64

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


if __name__ == "__main__":
    main()
