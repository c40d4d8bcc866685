#!/usr/bin/env bash
# Removes what one `cmake --install` put in place, from the manifest it wrote:
#
#   bash tools/uninstall.sh [build/install_manifest.txt]
#
# The plug-ins are folders (bundles): once their files are gone, their emptied folders go too.
set -euo pipefail

manifest=${1:-build/install_manifest.txt}

# The manifest's last line has no newline of its own.
while IFS= read -r file || [ -n "$file" ]; do
    rm -f -- "$file"
done < "$manifest"

{ grep -oE '^.*\.(lv2|vst3)/' "$manifest" || true; } | sort -u | while IFS= read -r bundle; do
    if [ -d "$bundle" ]; then
        find "$bundle" -depth -type d -empty -delete
    fi
done
