#!/usr/bin/env bash
# Reads the log of a CTest run and prints the names of the tests that timed out, one a line, when
# they are all that failed; fails, printing nothing, when another test failed or none timed out.
# Skipped and disabled tests are no failure. CTest lists the failures at the end of its run.
#
#   tools/timed-out-tests.sh LOG
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 LOG" >&2
    exit 2
fi

# A test's own output, shown before the list, could hold such a list: the last one counts.
awk '
    /^The following tests FAILED:$/ { listing = 1; delete names; count = 0; other = 0; next }
    listing && /^\t *[0-9]+ - / {
        line = $0
        sub (/^\t *[0-9]+ - /, "", line)
        if (sub (/ \(Timeout\)$/, "", line))
            names[++count] = line
        else
            other = 1
        next
    }
    { listing = 0 }
    END {
        if (count == 0 || other)
            exit 1
        for (i = 1; i <= count; ++i)
            print names[i]
    }
' "$1"
