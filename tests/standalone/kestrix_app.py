"""What the application's end-to-end tests share. Each test starts the Kestrix application
(KESTRIX_APP) as a user does, in a HOME of its own that its restarts keep, on the private X
server without a window manager that tools/with-display.sh gives it; drives the window with
xdotool, reads it with xprop, and reads the settings and state files the application leaves."""

import os
import platform
import re
import resource
import signal
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

APP = os.environ["KESTRIX_APP"]

PARAMETER_DEFAULTS = {"NOTE_LENGTH": 200.0, "OCTAVE_RANGE": 6.0, "STRUM_ONLY": 0.0, "KESTRIX": 8192.0, "BYPASS": 1.0}
NON_DEFAULTS = {"NOTE_LENGTH": 750.0, "OCTAVE_RANGE": 3.0, "STRUM_ONLY": 1.0, "KESTRIX": 100.0, "BYPASS": 0.0}

EDITOR_SIZE = (672, 384)
TITLE_BAR_HEIGHT = 26   # JUCE's DocumentWindow title bar
BORDER = 4              # and its border while resizable

# The Options menu, as the keyboard reaches it: the first Down lands on the second entry.
MENU_DOWN_PRESSES = {"Save current state...": 1, "Load a saved state...": 2, "Reset to default state": 3}

QUIT_TIMEOUT = 20
CLICK_AGAIN_AFTER = 1

# The box that says at quit what became of the settings, when the save had something to say.
SETTINGS_SAVED = "Kestrix saved its settings"
SETTINGS_NOT_SAVED = "Kestrix could not save its settings"

# Where a test keeps the pictures it took, to be looked at after the run; else in its HOME.
PICTURES = os.environ.get("KESTRIX_PICTURES")

# A map that came before the display's events were watched, or a title set after its window was
# mapped, announces nothing: the windows are looked for again this often as well.
SEARCH_AGAIN_AFTER = 0.25

# The calls in which a thread waits for file descriptors, as /proc/<pid>/syscall numbers them.
POLL_SYSCALLS = {"x86_64": {"7", "271"}, "aarch64": {"73"}}


#==============================================================================
BASE64_CHARS = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
BASE64_VALUES = {c: i for i, c in enumerate(BASE64_CHARS)}


def to_juce_base64(data):
    """JUCE's MemoryBlock text form: the size, a dot, then six bits a character, low bits first."""
    bits = int.from_bytes(data, "little")
    count = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(BASE64_CHARS[(bits >> (6 * i)) & 63] for i in range(count))


def from_juce_base64(text):
    # A byte at a time: one number of all the bits would take seconds for the largest state.
    size, _, chars = text.partition(".")
    data = bytearray()
    bits = count = 0
    for c in chars:
        bits |= BASE64_VALUES[c] << count
        count += 6
        if count >= 8:
            data.append(bits & 0xff)
            bits >>= 8
            count -= 8
    return bytes(data[:int(size)]).ljust(int(size), b"\0")


def blob_of(text):
    """A state blob around the given XML text: magic number, length, text, terminating zero."""
    data = text.encode()
    return struct.pack("<II", 0x21324356, len(data)) + data + b"\0"


def state_blob(values):
    """The plug-in's state of the given values, as a one-line XML document."""
    params = "".join(f'<PARAM id="{key}" value="{value}"/>' for key, value in sorted(values.items()))
    return blob_of(f'<?xml version="1.0" encoding="UTF-8"?> <Parameters>{params}</Parameters>')


def blob_values(blob):
    magic, length = struct.unpack_from("<II", blob)
    assert magic == 0x21324356 and len(blob) == length + 9, blob
    root = ElementTree.fromstring(blob[8:8 + length])
    assert root.tag == "Parameters", blob
    return {param.get("id"): float(param.get("value")) for param in root.iter("PARAM")}


#==============================================================================
class MappedWindows:
    """Counts the windows the display maps, as xev reports them, so that a test waits for the next
    one instead of asking again and again. Popups (menus, which the framework maps without the
    window manager's say) are counted apart, and those still shown are known."""

    def __init__(self):
        self.windows = 0
        self.popups = 0
        self.shown_popups = set()
        self.changed = threading.Condition()
        self.xev = subprocess.Popen(["xev", "-root", "-event", "substructure"], stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self.read_events, daemon=True).start()

    def read_events(self):
        # xev writes "MapNotify event, ...", "UnmapNotify event, ..." or "DestroyNotify event, ..."
        # and, on the next line, "event 0x.., window 0x.., ...", with "override YES" for a popup mapped.
        event = None
        for line in self.xev.stdout:
            if line.startswith(("MapNotify", "UnmapNotify", "DestroyNotify")):
                event = line.split()[0]
            elif event is not None:
                window = re.search(r"window (0x[0-9a-f]+)", line).group(1)
                with self.changed:
                    if event != "MapNotify":
                        self.shown_popups.discard(window)
                    else:
                        self.windows += 1
                        if "override YES" in line:
                            self.popups += 1
                            self.shown_popups.add(window)
                    self.changed.notify_all()
                event = None

    def wait_for_window_after(self, count, timeout):
        with self.changed:
            return self.changed.wait_for(lambda: self.windows > count, timeout)

    def wait_for_popup_after(self, count, timeout):
        with self.changed:
            return self.changed.wait_for(lambda: self.popups > count, timeout)

    def any_popup_shown(self):
        with self.changed:
            return bool(self.shown_popups)


mapped_windows = MappedWindows() if os.environ.get("DISPLAY") else None


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True, text=True).stdout


def screen_size():
    width, height = xdotool("getdisplaygeometry").split()
    return int(width), int(height)


class Window:
    def __init__(self, window_id, application=None):
        self.id = window_id
        self.application = application

    def geometry(self):
        shell = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", self.id).split())
        return int(shell["X"]), int(shell["Y"]), int(shell["WIDTH"]), int(shell["HEIGHT"])

    def click(self, x, y):
        left, top, _, _ = self.geometry()
        xdotool("mousemove", left + x, top + y, "click", "--delay", 0, 1)

    def click_close_button(self):
        _, _, width, _ = self.geometry()
        self.click(width - BORDER - TITLE_BAR_HEIGHT // 2, BORDER + TITLE_BAR_HEIGHT // 2)

    def choose_from_options_menu(self, item):
        # As with the close button, a click just after the window was mapped or moved may not be
        # taken, and a menu that the application closes again at once (as the framework's do while
        # the application does not yet count itself active) takes no keys; the button is clicked
        # again, as a user would, until the menu stays open once the application has settled.
        deadline = time.monotonic() + QUIT_TIMEOUT
        while not self.open_options_menu():
            if time.monotonic() > deadline:
                raise AssertionError("the Options menu did not stay open")
        xdotool("key", *["Down"] * MENU_DOWN_PRESSES[item], "Return")

    def open_options_menu(self):
        popups = mapped_windows.popups
        self.click(38, 15)
        if not mapped_windows.wait_for_popup_after(popups, CLICK_AGAIN_AFTER):
            return False
        if self.application is not None:
            self.application.wait_until_waiting_for_events()
        return mapped_windows.any_popup_shown()

    def picture(self, path, left, top, width, height):
        """Saves that part of the window, in window coordinates, as a picture."""
        whole = Path(path).with_suffix(".whole.png")
        subprocess.run(["import", "-window", str(self.id), str(whole)], check=True)
        subprocess.run(["convert", str(whole), "-crop", f"{width}x{height}+{left}+{top}", "+repage", str(path)], check=True)
        return Path(path)

    def move_to(self, x, y):
        # The application's own idea of where its window is decides where a click lands and what
        # position it saves; it has it once it has handled what the move sent it.
        xdotool("windowmove", "--sync", self.id, x, y)
        if self.application is not None:
            self.application.wait_until_waiting_for_events()

    def icon_size(self):
        """The size of the icon the desktop shows for the window (_NET_WM_ICON), or None."""
        for _ in range(50):
            described = subprocess.run(["xprop", "-id", str(self.id), "_NET_WM_ICON"], capture_output=True, text=True).stdout
            found = re.search(r"Icon \((\d+) x (\d+)\)", described)
            if found:
                return int(found.group(1)), int(found.group(2))
            time.sleep(0.1)
        return None


def mean_difference(picture, reference):
    """ImageMagick's mean absolute error of two pictures of one size, from 0 to 1."""
    measured = subprocess.run(["compare", "-metric", "MAE", str(picture), str(reference), "null:"],
                              capture_output=True, text=True).stderr
    return float(measured.split("(")[1].rstrip(")"))


def find_window(title, timeout=QUIT_TIMEOUT):
    # Looked for again after each window the display maps. xdotool also gives up at once on an X
    # error, as when a window it looks at goes away while the application starts.
    deadline = time.monotonic() + timeout
    while (left := deadline - time.monotonic()) > 0:
        windows = mapped_windows.windows
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                               capture_output=True, text=True).stdout.split()
        if found:
            return Window(found[0])
        mapped_windows.wait_for_window_after(windows, min(left, SEARCH_AGAIN_AFTER))
    raise AssertionError(f"no window titled {title!r} appeared")


def type_into_file_chooser(title, path):
    """JUCE's own file chooser: the first Return takes the path apart, the second confirms."""
    chooser = find_window(title)
    _, _, width, height = chooser.geometry()
    chooser.click(width // 2, height - 62)
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", 1, str(path))
    xdotool("key", "Return", "Return")


#==============================================================================
class AppRun:
    """One start of the application in a temporary HOME that may hold a settings file."""

    def __init__(self, home, log_name="kestrix.log"):
        self.home = Path(home)
        self.log_name = log_name
        self.process = None

    @property
    def log_file(self):
        return self.home / self.log_name

    @property
    def settings_file(self):
        return self.home / ".config" / "Kestrix.settings"

    def write_settings(self, values):
        self.settings_file.parent.mkdir(parents=True, exist_ok=True)
        root = ElementTree.Element("PROPERTIES")
        for name, value in values.items():
            ElementTree.SubElement(root, "VALUE", name=name, val=str(value))
        ElementTree.ElementTree(root).write(self.settings_file, encoding="UTF-8", xml_declaration=True)

    def settings(self):
        root = ElementTree.parse(self.settings_file).getroot()
        return {value.get("name"): value.get("val") for value in root.iter("VALUE")}

    def saved_parameters(self):
        return blob_values(from_juce_base64(self.settings()["filterState"]))

    def start(self, headless=False, environment=None, file_size_limit=None):
        """Starts the application with HOME here and XDG_CONFIG_HOME unset, or as environment says;
        file_size_limit makes every write past that many bytes fail, as on a full disk."""
        env = dict(os.environ, HOME=str(self.home))
        env.pop("XDG_CONFIG_HOME", None)
        env.update(environment or {})
        # With zenity or kdialog on the PATH, JUCE would hand its file choosers to them.
        env["PATH"] = str(self.home / "no-programs")
        if headless:
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)

        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, resource.RLIM_INFINITY))

        with open(self.log_file, "wb") as log:
            self.process = subprocess.Popen([APP], env=env, stdout=log, stderr=subprocess.STDOUT,
                                            preexec_fn=limit_file_size if file_size_limit is not None else None)
        if headless:
            return None
        window = find_window("Kestrix")
        window.application = self
        self.wait_until_focused(window)
        return window

    def signal(self, signal_number):
        self.process.send_signal(signal_number)

    def wait_for_exit(self):
        try:
            self.process.wait(QUIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise AssertionError("the application did not quit")
        return self.process.returncode

    def wait_until_focused(self, window):
        """Waits until the window has the keyboard focus and the application has taken that in: the
        framework's menus close at once in an application that has yet to see its focus."""
        deadline = time.monotonic() + QUIT_TIMEOUT
        while xdotool("getwindowfocus").strip() != str(window.id):
            if time.monotonic() > deadline:
                raise AssertionError("the window never took the keyboard focus")
            time.sleep(0.01)
        self.wait_until_waiting_for_events()

    def wait_until_waiting_for_events(self):
        """Waits until the application's main thread waits in the message loop: it has handled all
        that came before, and when just started, it is set up, its quit signals taken and its
        settings read."""
        # Seen there twice in a row, so that a call about to return at once is not taken for a wait.
        calls = POLL_SYSCALLS[platform.machine()]
        main_thread = Path(f"/proc/{self.process.pid}/syscall")
        deadline = time.monotonic() + QUIT_TIMEOUT
        waits_seen = 0
        while self.process.poll() is None and time.monotonic() < deadline:
            try:
                waits_seen = waits_seen + 1 if main_thread.read_text().split()[0] in calls else 0
            except (OSError, IndexError):
                waits_seen = 0  # between two states of the process
            if waits_seen == 2:
                return
            time.sleep(0.01)
        assert self.process.poll() is None, f"the application ended with {self.process.returncode}"
        raise AssertionError("the application never waited for events")

    def close_window(self, window):
        # A window that has only just been mapped or moved may not take its first click yet, so the
        # click is made again, as a user would, until it quits; a click more while it quits is harmless.
        deadline = time.monotonic() + QUIT_TIMEOUT
        while time.monotonic() < deadline:
            try:
                window.click_close_button()
            except subprocess.CalledProcessError:
                pass  # the window went between two clicks
            try:
                self.process.wait(CLICK_AGAIN_AFTER)
                return self.process.returncode
            except subprocess.TimeoutExpired:
                pass
        return self.wait_for_exit()

    def close_window_until_the_box(self, window, title):
        """Closes the window as close_window does, until the box of that title shows: the box, focused."""
        deadline = time.monotonic() + QUIT_TIMEOUT
        while time.monotonic() < deadline:
            try:
                window.click_close_button()
            except subprocess.CalledProcessError:
                pass
            try:
                box = find_window(title, CLICK_AGAIN_AFTER)
            except AssertionError:
                if self.process.poll() is not None:
                    raise AssertionError(f"the application ended with {self.process.returncode} and showed no box titled {title!r}")
                continue
            box.application = self
            self.wait_until_focused(box)
            return box
        raise AssertionError(f"no box titled {title!r} appeared")

    def kill_if_running(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class AppTestCase(unittest.TestCase):
    """Gives each test a fresh HOME and makes sure no application outlives it."""

    def setUp(self):
        self.start_afresh()

    def start_afresh(self):
        """A new HOME with no settings, also for each case of a table."""
        self.home = tempfile.TemporaryDirectory(prefix="kestrix-home-")
        self.addCleanup(self.home.cleanup)
        self.app = self.new_run()

    def new_run(self, log_name="kestrix.log"):
        run = AppRun(self.home.name, log_name)
        self.addCleanup(run.kill_if_running)
        return run

    def restart(self):
        self.app = self.new_run()
        return self.app.start()

    def assert_quits_cleanly(self, return_code):
        self.assertEqual(return_code, 0, self.app.log_file.read_text(errors="replace"))

    def assert_quits_cleanly_once_the_box_is_closed(self, window, title):
        """Closing the window brings the box of that title, and closing that ends the application.
        Its picture is kept, named after the test."""
        box = self.app.close_window_until_the_box(window, title)
        pictures = Path(PICTURES or self.app.home)
        pictures.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-window", str(box.id), str(pictures / f"{self.id().split('.')[-1]}.png")], check=True)
        self.assertIsNone(self.app.process.poll())
        xdotool("key", "Return")
        self.assert_quits_cleanly(self.app.wait_for_exit())

    def assert_centred(self, window):
        x, y, width, height = window.geometry()
        screen_width, screen_height = screen_size()
        self.assertEqual((x, y), (screen_width // 2 - width // 2, screen_height // 2 - height // 2))


def main():
    unittest.main(verbosity=2)
