"""The Windows application under Wine, on the display and Wine server of the run
(tools/test-windows.sh): it opens its window showing the artwork, keeps its settings in the
user's application-data folder, and quits cleanly when its window is closed."""

import os
import pwd
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

APP = os.environ["KESTRIX_APP"]
WINEPREFIX = Path(os.environ["KESTRIX_WINEPREFIX"])
SOURCE_DIR = Path(__file__).resolve().parents[2]
RUN_WINDOWS = SOURCE_DIR / "tools" / "run-windows.sh"
ARTWORK = SOURCE_DIR / "Resources" / "Kestrix Blank Gui v2.png"

EDITOR_SIZE = (672, 384)
START_TIMEOUT = 90   # Wine's first start of a program loads much
QUIT_TIMEOUT = 30

# Where the run keeps the pictures it took, to be looked at: the build folder's.
PICTURES = WINEPREFIX.parent / "Testing" / "pictures"
NOTICE_HEIGHT = 24

# The artwork as the window shows it differs from the artwork scaled with ImageMagick by a few
# percent (the filters differ, the controls are drawn over it); another picture, far more.
SAME_ARTWORK_LIMIT = 0.08


def settings_file():
    """Where the framework keeps a Windows user's settings: %APPDATA%\\Kestrix\\Kestrix.settings."""
    user = pwd.getpwuid(os.getuid()).pw_name
    return WINEPREFIX / "drive_c" / "users" / user / "AppData" / "Roaming" / "Kestrix" / "Kestrix.settings"


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True, text=True).stdout


def mean_difference(picture, reference):
    """ImageMagick's mean absolute error of two pictures of one size, from 0 to 1."""
    measured = subprocess.run(["compare", "-metric", "MAE", str(picture), str(reference), "null:"],
                              capture_output=True, text=True).stderr
    return float(measured.split("(")[1].rstrip(")"))


class WindowsApplication(unittest.TestCase):
    def setUp(self):
        if "DISPLAY" not in os.environ:
            self.fail("no display: run the Windows tests with tools/test-windows.sh")

        self.folder = Path(tempfile.mkdtemp(prefix="kestrix-windows-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.folder)])
        settings_file().unlink(missing_ok=True)
        for set_aside in settings_file().parent.glob("Kestrix.settings.unreadable*"):
            set_aside.unlink()

        self.log = open(self.folder / "kestrix.log", "wb")
        self.addCleanup(self.log.close)
        self.process = None

    def start(self):
        self.process = subprocess.Popen([str(RUN_WINDOWS), str(WINEPREFIX), APP], stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop_if_running)
        window = self.find_window()
        time.sleep(2)  # the first paint
        return window

    def stop_if_running(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def find_window(self):
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Kestrix$"],
                                   capture_output=True, text=True).stdout.split()
            if found:
                return found[0]
            self.assertIsNone(self.process.poll(), (self.folder / "kestrix.log").read_text(errors="replace"))
            time.sleep(0.5)
        self.fail("the Kestrix window did not appear")

    def editor_origin(self, window):
        """Where the editor lies in the window's client area, within the title bar and border the framework draws."""
        shell = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", window).split())
        width, height = int(shell["WIDTH"]), int(shell["HEIGHT"])
        side = (width - EDITOR_SIZE[0]) // 2
        return side, height - side - EDITOR_SIZE[1]

    def editor_picture(self, window, name="editor", height=EDITOR_SIZE[1]):
        """The top of the editor's part of the window's picture, the whole editor unless height says less."""
        side, top = self.editor_origin(window)
        PICTURES.mkdir(parents=True, exist_ok=True)
        whole = PICTURES / f"{name}-window.png"
        editor = self.folder / f"{name}.png"
        subprocess.run(["import", "-window", window, str(whole)], check=True)
        subprocess.run(["convert", str(whole), "-crop", f"{EDITOR_SIZE[0]}x{height}+{side}+{top}", "+repage",
                        str(editor)], check=True)
        return editor

    def artwork_picture(self, height=EDITOR_SIZE[1]):
        artwork = self.folder / f"artwork-{height}.png"
        subprocess.run(["convert", str(ARTWORK), "-resize", f"{EDITOR_SIZE[0]}x{EDITOR_SIZE[1]}!", "-crop",
                        f"{EDITOR_SIZE[0]}x{height}+0+0", "+repage", str(artwork)], check=True)
        return artwork

    def close(self, window):
        """Closes the window as a user does, through the window manager (Alt+F4), until the application quits."""
        deadline = time.monotonic() + QUIT_TIMEOUT
        while time.monotonic() < deadline:
            try:
                xdotool("windowactivate", "--sync", window)
                xdotool("key", "alt+F4")
            except subprocess.CalledProcessError:
                pass  # the window went between two tries
            try:
                return self.process.wait(5)
            except subprocess.TimeoutExpired:
                pass
        self.fail("the application did not quit")

    def close_until_the_box(self, window, title):
        """Closes the window as close does, until the box of that title shows; closing that quits."""
        deadline = time.monotonic() + QUIT_TIMEOUT
        while time.monotonic() < deadline:
            try:
                xdotool("windowactivate", "--sync", window)
                xdotool("key", "alt+F4")
            except subprocess.CalledProcessError:
                pass
            for _ in range(10):
                found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                                       capture_output=True, text=True).stdout.split()
                if found:
                    PICTURES.mkdir(parents=True, exist_ok=True)
                    subprocess.run(["import", "-window", found[0], str(PICTURES / "quit-box.png")], check=True)
                    xdotool("windowactivate", "--sync", found[0])
                    xdotool("key", "Return")
                    return self.process.wait(QUIT_TIMEOUT)
                self.assertIsNone(self.process.poll(), f"the application quit and showed no box titled {title!r}")
                time.sleep(0.5)
        self.fail(f"no box titled {title!r} appeared")

    def test_shows_the_artwork_keeps_its_settings_and_quits_cleanly(self):
        window = self.start()

        editor = self.editor_picture(window)
        artwork = self.artwork_picture()
        black = self.folder / "black.png"
        subprocess.run(["convert", "-size", f"{EDITOR_SIZE[0]}x{EDITOR_SIZE[1]}", "xc:black", str(black)], check=True)

        shown = mean_difference(editor, artwork)
        print(f"mean difference from the artwork: {shown:.4f}")
        self.assertLess(shown, SAME_ARTWORK_LIMIT)
        self.assertGreater(mean_difference(black, artwork), 2 * SAME_ARTWORK_LIMIT)

        self.assertEqual(self.close(window), 0, (self.folder / "kestrix.log").read_text(errors="replace"))

        root = ElementTree.parse(settings_file()).getroot()
        self.assertEqual(root.tag, "PROPERTIES")
        saved = {value.get("name") for value in root.iter("VALUE")}
        self.assertLessEqual({"filterState", "windowX", "windowY"}, saved)

    def test_a_settings_file_that_cannot_be_read_is_named_in_the_window_until_the_notice_is_closed(self):
        # A program without a console has no terminal to say it on.
        settings_file().parent.mkdir(parents=True, exist_ok=True)
        settings_file().write_bytes(b"PROP\x00\x01 not a settings document")
        window = self.start()

        artwork = self.artwork_picture(NOTICE_HEIGHT)
        shown = mean_difference(self.editor_picture(window, "notice", NOTICE_HEIGHT), artwork)
        print(f"the notice's strip differs from the artwork by {shown:.4f}; the window is in {PICTURES}")
        self.assertGreater(shown, 2 * SAME_ARTWORK_LIMIT)

        # Where that file went is said in a box as the settings are saved, at quit.
        self.assertEqual(self.close_until_the_box(window, "Kestrix saved its settings"), 0,
                         (self.folder / "kestrix.log").read_text(errors="replace"))
        self.assertTrue(settings_file().with_name("Kestrix.settings.unreadable").is_file())


if __name__ == "__main__":
    unittest.main(verbosity=2)
