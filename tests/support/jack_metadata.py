#!/usr/bin/env python3
"""Makes this user's JACK metadata database before the tests that open JACK clients start.

libjack makes it in /dev/shm/jack_db-<uid> at a client's first open, even without a server. Two
first opens at once, or one ended half-way, leave an empty __db.001 alone there, on which every
later JACK client waits for ever: the application's start among them. The tests open clients
side by side, so one open made here comes first; a database left that way by an earlier run, with
no JACK server running and nothing changed for seconds, is made again."""

import os
import shutil
import subprocess
import sys
import time

FOLDER = f"/dev/shm/jack_db-{os.getuid()}"
SETTLED_SECONDS = 5


def left_half_made():
    try:
        entries = os.listdir(FOLDER)
        first = os.path.join(FOLDER, "__db.001")
        return entries == ["__db.001"] and os.path.getsize(first) == 0 \
            and time.time() - os.path.getmtime(first) > SETTLED_SECONDS
    except FileNotFoundError:
        return False


def server_runs():
    return subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "jackd"], capture_output=True).returncode == 0


def main():
    if left_half_made() and not server_runs():
        print(f"jack_metadata: {FOLDER} holds only an empty __db.001, on which JACK clients wait; made again",
              file=sys.stderr)
        shutil.rmtree(FOLDER)

    # A client that finds no server fails at once, after making the database.
    subprocess.run(["jack_lsp"], env=dict(os.environ, JACK_NO_START_SERVER="1"), timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    if not os.path.exists(os.path.join(FOLDER, "metadata.db")):
        sys.exit(f"jack_metadata: no {FOLDER}/metadata.db after a JACK client's open")


if __name__ == "__main__":
    main()
