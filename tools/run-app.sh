#!/usr/bin/env bash
# Installs what is needed, builds the Kestrix application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
bash tools/build.sh Kestrix_Standalone

exec "${KESTRIX_BUILD_DIR:-build}/Kestrix_artefacts/Release/Standalone/Kestrix" "$@"
