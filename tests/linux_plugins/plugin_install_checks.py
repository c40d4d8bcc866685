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


def environment_with(**settings):
    """The test's environment without a DESTDIR of the caller's, plus settings."""
    return dict({k: v for k, v in os.environ.items() if k != "DESTDIR"}, **settings)


def install(component, prefix, **environment):
    """Installs one component, or every default one when component is None; returns the manifest."""
    chosen = ["--component", component] if component else []
    subprocess.run(["cmake", "--install", str(BUILD_DIR), *chosen, "--prefix", str(prefix)],
                   env=environment_with(**environment), check=True, capture_output=True, timeout=120)
    return BUILD_DIR / (f"install_manifest_{component}.txt" if component else "install_manifest.txt")


def uninstall(manifest, **environment):
    return subprocess.run(["bash", str(SOURCE_DIR / "tools" / "uninstall.sh"), str(manifest)],
                          env=environment_with(**environment), capture_output=True, text=True, timeout=60)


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

                self.assertEqual(uninstall(manifest).returncode, 0)
                self.assertFalse(lv2_bundle.exists())
                self.assertFalse(vst3_bundle.exists())

    def test_a_plain_install_leaves_the_per_user_folders_alone(self):
        with tempfile.TemporaryDirectory() as prefix:
            install(None, prefix)
            self.assertTrue(Path(prefix, "lib", "lv2", "Kestrix.lv2").is_dir())
            self.assertFalse(Path(prefix, ".lv2").exists())
            self.assertFalse(Path(prefix, ".vst3").exists())


class UninstallHonoursDestdir(unittest.TestCase):
    def test_a_staged_install_is_removed_from_the_stage_only(self):
        with tempfile.TemporaryDirectory() as folder:
            stage = Path(folder, "stage")
            prefix = Path(folder, "my prefix")
            # What is installed for real under the prefix, at the very paths the manifest lists.
            live = prefix / "lib" / "lv2" / "Kestrix.lv2" / "manifest.ttl"
            live.parent.mkdir(parents=True)
            live.write_text("live")

            manifest = install("plugins", prefix, DESTDIR=str(stage))
            self.assertEqual(uninstall(manifest, DESTDIR=str(stage)).returncode, 0)

            self.assertEqual(live.read_text(), "live")
            staged = Path(str(stage) + str(prefix))
            self.assertFalse((staged / "lib" / "lv2" / "Kestrix.lv2").exists())
            self.assertFalse((staged / "lib" / "vst3" / "Kestrix.vst3").exists())


class UninstallKeepsForeignFolders(unittest.TestCase):
    # Prefixes whose names look like bundles, beside an ordinary one.
    PREFIXES = ("my prefix", "p.lv2", "p.vst3", "Kestrix.lv2")

    def test_only_the_emptied_bundles_go(self):
        for name in self.PREFIXES:
            with self.subTest(prefix=name), tempfile.TemporaryDirectory() as folder:
                prefix = Path(folder, name)
                foreign = prefix / "lib" / "lv2" / "other.lv2"
                foreign.mkdir(parents=True)

                manifest = install(None, prefix)
                self.assertEqual(uninstall(manifest).returncode, 0)

                self.assertTrue(foreign.is_dir())
                self.assertTrue((prefix / "bin").is_dir())
                self.assertFalse((prefix / "lib" / "lv2" / "Kestrix.lv2").exists())
                self.assertFalse((prefix / "lib" / "vst3" / "Kestrix.vst3").exists())


def write_manifest(folder, prefix, lines):
    """A manifest of the given lines, with the record of its install's prefix beside it."""
    Path(folder, "install_prefix.txt").write_text(str(prefix))
    manifest = Path(folder, "install_manifest.txt")
    manifest.write_text("\n".join(map(str, lines)))
    return manifest


class UninstallRefusesRelativePaths(unittest.TestCase):
    # Lines that would be read against the current folder.
    LINES = ("sentinel", " /sentinel", "./sentinel", "")

    def test_nothing_is_removed(self):
        for line in self.LINES:
            with self.subTest(line=line), tempfile.TemporaryDirectory() as folder:
                absolute = Path(folder, "absolute")
                relative = Path(folder, "sentinel")
                for sentinel in (absolute, relative):
                    sentinel.write_text("kept")
                manifest = write_manifest(folder, folder, [absolute, line, absolute])

                removed = subprocess.run(["bash", str(SOURCE_DIR / "tools" / "uninstall.sh"), str(manifest)],
                                         cwd=folder, env=environment_with(), capture_output=True, text=True,
                                         timeout=60)

                self.assertNotEqual(removed.returncode, 0)
                self.assertTrue(absolute.is_file())
                self.assertTrue(relative.is_file())


class UninstallRefusesPathsItDidNotInstall(unittest.TestCase):
    """A manifest with a line outside its install's prefix, or with a control character, is
    refused whole: nothing is removed."""

    def test_a_prefix_split_by_a_newline_removes_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            # The prefix's first line names a file of someone else's; its second, their folder.
            sentinel = Path(folder, "sentinel")
            sentinel.write_text("kept")
            foreign = Path(folder, "other", "lib", "lv2", "Kestrix.lv2", "manifest.ttl")
            foreign.parent.mkdir(parents=True)
            foreign.write_text("kept")

            manifest = install("plugins", f"{sentinel}\n{folder}/other")
            removed = uninstall(manifest)

            self.assertTrue(sentinel.is_file())
            self.assertTrue(foreign.is_file())
            self.assertNotEqual(removed.returncode, 0)

    # Lines beside an ordinary one, under a prefix "prefix" of the test's folder.
    LINES = {
        "outside the prefix": "{folder}/outside",
        "the prefix itself": "{folder}/prefix",
        "a name the prefix starts": "{folder}/prefix-other/file",
        "up out of the prefix": "{folder}/prefix/../outside",
        "a tab": "{folder}/prefix/file\tname",
        "a carriage return": "{folder}/prefix/file\r",
        "an escape": "{folder}/prefix/\x1b[2Jfile",
        "a delete": "{folder}/prefix/file\x7f",
    }

    def test_lines_outside_the_prefix_or_with_control_characters(self):
        for name, line in self.LINES.items():
            with self.subTest(line=name), tempfile.TemporaryDirectory() as folder:
                prefix = Path(folder, "prefix")
                ordinary = prefix / "ordinary"
                outside = Path(folder, "outside")
                prefix.mkdir()
                for sentinel in (ordinary, outside):
                    sentinel.write_text("kept")

                manifest = write_manifest(folder, prefix, [ordinary, line.format(folder=folder)])

                removed = uninstall(manifest)

                self.assertTrue(ordinary.is_file())
                self.assertTrue(outside.is_file())
                self.assertNotEqual(removed.returncode, 0)

    def test_a_manifest_without_the_record_of_its_prefix(self):
        with tempfile.TemporaryDirectory() as folder:
            kept = Path(folder, "kept")
            kept.write_text("kept")
            manifest = Path(folder, "install_manifest.txt")
            manifest.write_text(str(kept))

            self.assertNotEqual(uninstall(manifest).returncode, 0)
            self.assertTrue(kept.is_file())


class UninstallNeverFollowsLinks(unittest.TestCase):
    def test_a_bundle_that_is_now_a_link_keeps_what_it_points_to(self):
        with tempfile.TemporaryDirectory() as folder:
            prefix = Path(folder, "prefix")
            manifest = install("plugins", prefix)
            bundle = prefix / "lib" / "lv2" / "Kestrix.lv2"
            elsewhere = Path(folder, "elsewhere")
            bundle.rename(elsewhere)
            bundle.symlink_to(elsewhere, target_is_directory=True)
            files_elsewhere = sorted(elsewhere.rglob("*"))

            removed = uninstall(manifest)

            self.assertEqual(sorted(elsewhere.rglob("*")), files_elsewhere)
            self.assertTrue(bundle.is_symlink())
            self.assertNotEqual(removed.returncode, 0)
            self.assertIn(str(bundle), removed.stderr)
            self.assertFalse((prefix / "lib" / "vst3" / "Kestrix.vst3").exists())

    def test_a_file_path_through_a_linked_folder_is_left(self):
        with tempfile.TemporaryDirectory() as folder:
            prefix = Path(folder, "prefix")
            elsewhere = Path(folder, "elsewhere")
            (elsewhere / "Kestrix.lv2").mkdir(parents=True)
            kept = elsewhere / "Kestrix.lv2" / "manifest.ttl"
            kept.write_text("kept")
            (prefix / "lib").mkdir(parents=True)
            (prefix / "lib" / "lv2").symlink_to(elsewhere, target_is_directory=True)

            manifest = write_manifest(folder, prefix, [prefix / "lib" / "lv2" / "Kestrix.lv2" / "manifest.ttl"])

            removed = uninstall(manifest)

            self.assertTrue(kept.is_file())
            self.assertNotEqual(removed.returncode, 0)


class UninstallRemovesWhatItCan(unittest.TestCase):
    def test_a_path_that_is_now_a_folder_is_reported_after_the_rest_is_removed(self):
        with tempfile.TemporaryDirectory() as folder:
            prefix = Path(folder, "prefix")
            manifest = install("plugins", prefix)
            listed = manifest.read_text().split("\n")
            now_a_folder = Path(listed[0])
            now_a_folder.unlink()
            (now_a_folder / "inside").mkdir(parents=True)

            removed = uninstall(manifest)

            self.assertEqual([path for path in listed[1:] if os.path.lexists(path)], [])
            self.assertTrue((now_a_folder / "inside").is_dir())
            self.assertNotEqual(removed.returncode, 0)
            self.assertIn(str(now_a_folder), removed.stderr)

if __name__ == "__main__":
    unittest.main(verbosity=2)
