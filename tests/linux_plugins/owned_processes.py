"""Programs a plug-in test starts. Each is stopped by its own process id when its test is done;
should the test itself be killed first (a CTest timeout), the kernel stops each with it."""

import ctypes
import os
import signal
import subprocess

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)
_test_pid = os.getpid()


def die_with_the_test():
    """Runs in the child before its program: the test's end sends it SIGTERM, so JACK servers clean up."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)
    # The test may have ended before the request took hold.
    if os.getppid() != _test_pid:
        os._exit(1)


def start(command, **options):
    return subprocess.Popen(command, preexec_fn=die_with_the_test, **options)


def run(command, timeout, **options):
    """subprocess.run, bounded by timeout, its program killed on expiry, and dying with the test."""
    return subprocess.run(command, preexec_fn=die_with_the_test, timeout=timeout, **options)


def stop(process, grace=5):
    """Asks the program to end, kills it after grace seconds, and closes the pipes to it."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=grace)
    for pipe in (process.stdin, process.stdout, process.stderr):
        if pipe is not None:
            pipe.close()
