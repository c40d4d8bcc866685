#!/usr/bin/env bash
# Installs what the application needs, builds it and starts it; arguments go to the application.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh app
bash tools/build.sh Kestrix_Standalone

exec "${KESTRIX_BUILD_DIR:-build}/Kestrix_artefacts/Release/Standalone/Kestrix" "$@"
