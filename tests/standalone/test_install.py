"""cmake --install puts the application, its desktop entry and its icons in place."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

BUILD_DIR = os.environ["KESTRIX_BUILD_DIR"]
DESKTOP_ID = "com.Marovane.Kestrix"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def png_size(path):
    header = path.read_bytes()[:24]
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix_dir = tempfile.TemporaryDirectory(prefix="kestrix-prefix-")
        cls.prefix = Path(cls.prefix_dir.name)
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.prefix_dir.cleanup()

    def desktop_entry(self):
        return self.prefix / "share" / "applications" / f"{DESKTOP_ID}.desktop"

    def test_application_is_installed_executable(self):
        self.assertTrue(os.access(self.prefix / "bin" / "Kestrix", os.X_OK))

    def test_desktop_entry_is_valid_and_names_the_installed_application(self):
        validate = shutil.which("desktop-file-validate")
        if validate is None:
            self.skipTest("desktop-file-validate is not installed (Debian package desktop-file-utils)")

        checked = subprocess.run([validate, self.desktop_entry()], capture_output=True, text=True)
        self.assertEqual((checked.returncode, checked.stdout), (0, ""))

        entry = dict(line.split("=", 1) for line in self.desktop_entry().read_text().splitlines() if "=" in line)
        self.assertEqual(entry["Name"], "Kestrix")
        self.assertEqual(entry["Icon"], DESKTOP_ID)
        self.assertTrue((self.prefix / "bin" / entry["Exec"]).is_file())

    def test_icon_is_installed_at_every_hicolor_size(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                icon = self.prefix / "share" / "icons" / "hicolor" / f"{size}x{size}" / "apps" / f"{DESKTOP_ID}.png"
                self.assertEqual(png_size(icon), (size, size))


if __name__ == "__main__":
    unittest.main(verbosity=2)
