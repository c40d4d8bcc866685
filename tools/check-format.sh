#!/usr/bin/env bash
# The layout check: every tracked C++ source and header against .clang-format. Prints what
# clang-format would change and fails if anything would.
#
#   bash tools/check-format.sh
#
# To lay a file out: clang-format -i <file>. Tables aligned by hand are fenced with
# `// clang-format off` and `// clang-format on`.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" > /dev/null; then
    echo "check-format: $clang_format is not installed (bash tools/install-deps.sh test)" >&2
    exit 1
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')

# Each difference is printed as a warning with its file and line; every file is checked.
if "$clang_format" --dry-run -Werror --ferror-limit=0 "${files[@]}"; then
    echo "check-format: ${#files[@]} files laid out as .clang-format says"
else
    echo "check-format: the files above differ from .clang-format (clang-format -i <file> lays one out)" >&2
    exit 1
fi
