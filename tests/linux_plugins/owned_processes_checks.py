"""A program a plug-in test starts, a JACK server say, does not outlive the test when the test
is killed before its clean-up runs, as CTest kills a test that overruns its timeout."""

import os
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

TEST_WITH_A_SERVER = """
import sys, time
import owned_processes
server = owned_processes.start(["sleep", "60"])
print(server.pid, flush=True)
time.sleep(60)
"""


def running(pid):
    """Whether pid is a live process: gone, or a zombie no one has reaped yet, is not."""
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rpartition(")")[2].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return False
    return state != "Z"


class OwnedProcesses(unittest.TestCase):
    def test_a_started_program_ends_with_a_killed_test(self):
        test = subprocess.Popen([sys.executable, "-c", TEST_WITH_A_SERVER], stdout=subprocess.PIPE, text=True,
                                env=dict(os.environ, PYTHONPATH=str(Path(__file__).parent)))
        try:
            server_pid = int(test.stdout.readline())
        finally:
            test.send_signal(signal.SIGKILL)
            test.wait(timeout=10)
            test.stdout.close()

        deadline = time.monotonic() + 10
        while running(server_pid) and time.monotonic() < deadline:
            time.sleep(0.1)
        still_running = running(server_pid)
        if still_running:
            os.kill(server_pid, signal.SIGKILL)
        self.assertFalse(still_running)


if __name__ == "__main__":
    unittest.main(verbosity=2)
