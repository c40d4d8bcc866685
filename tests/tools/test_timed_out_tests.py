"""Which tests the Windows run gives a second run after a timeout (tools/timed-out-tests.sh),
read from the log of a real CTest run: the tests that timed out, when they are all that failed.
Skipped and disabled tests, which every run under Wine has, are no failure."""

import subprocess
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "tools" / "timed-out-tests.sh"

# What each kind of test does; a skip says so with its own return code.
COMMANDS = {
    "passes": "true",
    "fails": "false",
    "hangs": "sleep 30",
    "skips": "exit 77",
    "disabled": "true",
}


class TimedOutTests(unittest.TestCase):
    def log_of(self, tests):
        """The output of CTest run over those tests, each a (name, kind) pair."""
        folder = Path(tempfile.mkdtemp(prefix="kestrix-timed-out-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(folder)])
        lines = ["cmake_minimum_required(VERSION 3.22)", "project(timeouts NONE)", "enable_testing()"]

        for name, kind in tests:
            lines.append(f'add_test(NAME "{name}" COMMAND sh -c "{COMMANDS[kind]}")')
            lines.append(f'set_tests_properties("{name}" PROPERTIES TIMEOUT 1 SKIP_RETURN_CODE 77 DISABLED {kind == "disabled"})')

        (folder / "CMakeLists.txt").write_text("\n".join(lines) + "\n")
        subprocess.run(["cmake", "-S", str(folder), "-B", str(folder / "build")], check=True, capture_output=True)
        run = subprocess.run(["ctest", "--test-dir", str(folder / "build"), "--output-on-failure", "--parallel", "4"],
                             capture_output=True, text=True)
        log = folder / "ctest.log"
        log.write_text(run.stdout + run.stderr)
        return log

    def test_names_the_tests_that_timed_out_when_nothing_else_failed(self):
        cases = [
            ("a timeout alone", [("Suite.Hangs", "hangs"), ("Suite.Passes", "passes")], ["Suite.Hangs"]),
            ("a timeout beside a skipped and a disabled test",
             [("Suite.Hangs", "hangs"), ("Suite.Skips", "skips"), ("Suite.DISABLED_Later", "disabled")], ["Suite.Hangs"]),
            ("two timeouts, one named with a space and a slash",
             [("Cases/Suite.Hangs/0", "hangs"), ("Hangs too", "hangs"), ("Suite.Skips", "skips")], ["Cases/Suite.Hangs/0", "Hangs too"]),
            ("a timeout and a failure", [("Suite.Hangs", "hangs"), ("Suite.Fails", "fails")], None),
            ("a failure alone", [("Suite.Fails", "fails"), ("Suite.Skips", "skips")], None),
            ("no failure", [("Suite.Passes", "passes"), ("Suite.Skips", "skips")], None),
        ]

        for what, tests, expected in cases:
            with self.subTest(what):
                log = self.log_of(tests)
                named = subprocess.run(["bash", str(SCRIPT), str(log)], capture_output=True, text=True)

                if expected is None:
                    self.assertNotEqual(named.returncode, 0, named.stdout)
                    self.assertEqual(named.stdout, "")
                else:
                    self.assertEqual(named.returncode, 0, log.read_text())
                    self.assertEqual(sorted(named.stdout.splitlines()), sorted(expected), log.read_text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
