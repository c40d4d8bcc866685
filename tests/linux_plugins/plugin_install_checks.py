"""cmake --install puts the plug-in bundles where Linux hosts look for them, for everyone or for
one user, and tools/uninstall.sh takes them away again from the manifest."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(os.environ["KESTRIX_BUILD_DIR"])
URI = "https://www.marovane.com/plugins/kestrix"

# (component, folder of the LV2 bundle, folder of the VST3 bundle), relative to the prefix.
LAYOUTS = (
    ("plugins", "lib/lv2", "lib/vst3"),
    ("user-plugins", ".lv2", ".vst3"),
)


def install(component, prefix):
    subprocess.run(["cmake", "--install", str(BUILD_DIR), "--component", component, "--prefix", str(prefix)],
                   check=True, capture_output=True, timeout=120)
    return BUILD_DIR / f"install_manifest_{component}.txt"


class Install(unittest.TestCase):
    def test_bundles_are_installed_found_and_removed(self):
        for component, lv2_folder, vst3_folder in LAYOUTS:
            with self.subTest(component=component), tempfile.TemporaryDirectory() as prefix:
                manifest = install(component, prefix)
                lv2_bundle = Path(prefix, lv2_folder, "Kestrix.lv2")
                vst3_bundle = Path(prefix, vst3_folder, "Kestrix.vst3")

                self.assertTrue((lv2_bundle / "manifest.ttl").is_file())
                self.assertTrue(os.access(vst3_bundle / "Contents" / "x86_64-linux" / "Kestrix.so", os.X_OK))
                listed = subprocess.run(["lv2ls"], env=dict(os.environ, LV2_PATH=str(lv2_bundle.parent)),
                                        capture_output=True, text=True, timeout=60)
                self.assertEqual(listed.stdout.split(), [URI])

                subprocess.run(["bash", str(SOURCE_DIR / "tools" / "uninstall.sh"), str(manifest)],
                               check=True, timeout=60)
                self.assertFalse(lv2_bundle.exists())
                self.assertFalse(vst3_bundle.exists())

    def test_a_plain_install_leaves_the_per_user_folders_alone(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", prefix],
                           check=True, capture_output=True, timeout=120)
            self.assertTrue(Path(prefix, "lib", "lv2", "Kestrix.lv2").is_dir())
            self.assertFalse(Path(prefix, ".lv2").exists())
            self.assertFalse(Path(prefix, ".vst3").exists())


if __name__ == "__main__":
    unittest.main(verbosity=2)
