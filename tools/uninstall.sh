#!/usr/bin/env bash
# Removes what one `cmake --install` put in place, from the manifest it wrote:
#
#   bash tools/uninstall.sh [build/install_manifest.txt]
#
# Run it with the same DESTDIR as the install: the manifest lists the paths without it.
# The plug-ins are folders (bundles): once their files are gone, the folders of theirs that
# this leaves empty go too, and nothing outside the bundles.
set -euo pipefail

manifest=${1:-build/install_manifest.txt}
stage=${DESTDIR-}

# A line that is not an absolute path (a prefix with a newline splits into such lines) would be
# read against the current folder, so such a manifest is refused before anything is removed.
if grep -qv '^/' "$manifest"; then
    echo "uninstall.sh: $manifest lists a path that is not absolute; nothing removed" >&2
    exit 1
fi

# The folders the bundles are installed into, for everyone and for one user.
bundle_pattern='^.*/(lib/lv2|lib/vst3|\.lv2|\.vst3)/Kestrix\.(lv2|vst3)/'

# The manifest's last line has no newline of its own.
while IFS= read -r file || [ -n "$file" ]; do
    rm -f -- "$stage$file"
done < "$manifest"

while IFS= read -r file || [ -n "$file" ]; do
    [[ $file =~ $bundle_pattern ]] || continue
    bundle=${BASH_REMATCH[0]%/}
    folder=${file%/*}
    # From the file's folder up to the bundle itself, each folder goes once it is empty.
    while [ "${#folder}" -ge "${#bundle}" ]; do
        if [ -d "$stage$folder" ]; then
            rmdir -- "$stage$folder" 2> /dev/null || break
        fi
        folder=${folder%/*}
    done
done < "$manifest"
