"""Where the settings file lives and how it is written: a link stays a link, a folder that cannot
hold it is named, what is not a plain file is left alone, a reset stays a reset, and two
instances keep each other's changes."""

import fcntl
import os
import signal
import stat

import time

from kestrix_app import (BORDER, EDITOR_SIZE, SETTINGS_NOT_SAVED, SETTINGS_SAVED, TITLE_BAR_HEIGHT, AppTestCase, main,
                         mean_difference)

NOTICE_HEIGHT = 24
# The STRUM ONLY switch, in window coordinates at the editor's opening size.
STRUM_ONLY_SWITCH = (BORDER + 505, BORDER + TITLE_BAR_HEIGHT + 190)


class SettingsFiles(AppTestCase):
    def messages(self):
        return [line for line in self.app.log_file.read_text(errors="replace").splitlines() if line.startswith("Kestrix:")]

    def notice_strip(self, window, name):
        """The top of the editor, where a notice about the settings shows."""
        time.sleep(1)
        return window.picture(self.app.home / f"{name}.png", BORDER, BORDER + TITLE_BAR_HEIGHT, EDITOR_SIZE[0], NOTICE_HEIGHT)

    def test_a_settings_file_that_cannot_be_read_is_named_in_the_window_until_the_notice_is_closed(self):
        window = self.app.start()
        clean = self.notice_strip(window, "clean")
        self.assert_quits_cleanly(self.app.close_window(window))

        self.app.settings_file.write_bytes(b"PROP\x00\x01 not a settings document")
        self.app = self.new_run("unreadable.log")
        window = self.app.start()
        shown = self.notice_strip(window, "shown")
        self.assertGreater(mean_difference(shown, clean), 0.1)

        # The notice takes no click meant for the editor, and goes with its own close cross.
        window.click(*STRUM_ONLY_SWITCH)
        window.click(BORDER + EDITOR_SIZE[0] - NOTICE_HEIGHT // 2, BORDER + TITLE_BAR_HEIGHT + NOTICE_HEIGHT // 2)
        self.assertLess(mean_difference(self.notice_strip(window, "closed"), clean), 0.02)
        # Where the unreadable file went is said as the settings are saved, at quit.
        self.assert_quits_cleanly_once_the_box_is_closed(window, SETTINGS_SAVED)

        self.assertEqual(self.app.saved_parameters()["STRUM_ONLY"], 1.0)
        self.assertIn(f"the settings file {self.app.settings_file} could not be read", self.messages()[0])
        self.assertIn(f"it is kept as {self.app.settings_file}.unreadable", self.messages()[1])

    def test_a_save_at_quit_that_fails_is_told_in_a_box_that_ends_the_application_once_closed(self):
        # As while another instance saves: the user's settings lock is held elsewhere.
        lock = self.app.settings_file.with_name("Kestrix.settings.lock")
        lock.parent.mkdir(parents=True)
        with open(lock, "w") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            window = self.app.start()
            self.assert_quits_cleanly_once_the_box_is_closed(window, SETTINGS_NOT_SAVED)

        self.assertFalse(self.app.settings_file.exists())
        messages = self.messages()
        self.assertEqual(len(messages), 1, messages)
        self.assertIn(f"settings cannot be kept in {lock.parent}: the lock {lock} could not be taken", messages[0])

    def test_a_linked_settings_file_stays_a_link_and_keeps_its_mode(self):
        target = self.app.home / "dotfiles" / "Kestrix.settings"
        target.parent.mkdir()
        self.app.write_settings({"windowX": 100, "windowY": 150})
        self.app.settings_file.rename(target)
        target.chmod(0o640)
        self.app.settings_file.symlink_to(os.path.relpath(target, self.app.settings_file.parent))

        window = self.app.start()
        self.assertEqual(window.geometry()[:2], (100, 150))
        self.assert_quits_cleanly(self.app.close_window(window))

        self.assertTrue(self.app.settings_file.is_symlink())
        self.assertIn("filterState", self.app.settings())
        self.assertEqual(stat.S_IMODE(target.stat().st_mode), 0o640)

    def test_a_folder_that_cannot_hold_the_settings_is_named_once(self):
        # The superuser may write into any folder but those of /proc, which it learns only as it
        # saves, at quit; anyone else is told at start, and the quit has nothing more to say.
        superuser = os.geteuid() == 0
        if superuser:
            folder = "/proc/kestrix-settings"
        else:
            folder = self.app.home / "read-only"
            folder.mkdir(mode=0o555)
        window = self.app.start(environment={"XDG_CONFIG_HOME": str(folder)})
        if superuser:
            self.assert_quits_cleanly_once_the_box_is_closed(window, SETTINGS_NOT_SAVED)
        else:
            self.assert_quits_cleanly(self.app.close_window(window))

        messages = self.messages()
        self.assertEqual(len(messages), 1, messages)
        self.assertIn(f"settings cannot be kept in {folder}", messages[0])

    def test_a_folder_at_the_settings_path_is_left_as_it_is(self):
        (self.app.settings_file / "inside").mkdir(parents=True)
        window = self.app.start()
        self.assert_centred(window)
        self.assert_quits_cleanly(self.app.close_window(window))

        self.assertTrue((self.app.settings_file / "inside").is_dir())
        messages = self.messages()
        self.assertEqual(len(messages), 1, messages)
        self.assertIn(str(self.app.settings_file), messages[0])

    def test_settings_set_aside_by_an_earlier_run_never_undo_a_reset(self):
        self.app.write_settings({"windowX": 100, "windowY": 150})
        set_aside = self.app.settings_file.with_name("Kestrix.settings.unread")
        self.app.settings_file.rename(set_aside)

        window = self.app.start()
        self.assert_centred(window)
        self.assert_quits_cleanly(self.app.close_window(window))
        self.assertNotEqual(self.app.settings()["windowX"], "100")

    def test_the_settings_folder_is_xdg_config_home_even_without_a_home(self):
        config = self.app.home / "xdg"
        window = self.app.start(environment={"XDG_CONFIG_HOME": str(config), "HOME": ""})
        self.assert_quits_cleanly(self.app.close_window(window))

        self.assertTrue((config / "Kestrix.settings").is_file())
        self.assertFalse(self.app.settings_file.exists())

    def test_two_instances_keep_each_others_changes(self):
        window = self.app.start()
        other = self.new_run("other.log")
        other.start(headless=True)
        other.wait_until_waiting_for_events()

        window.move_to(100, 150)
        self.assert_quits_cleanly(self.app.close_window(window))
        other.signal(signal.SIGTERM)
        self.assertEqual(other.wait_for_exit(), 0)

        settings = self.app.settings()
        self.assertEqual((settings["windowX"], settings["windowY"]), ("100", "150"))
        self.assertIn("filterState", settings)


if __name__ == "__main__":
    main()
