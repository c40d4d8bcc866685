#!/usr/bin/env bash
# Removes what one `cmake --install` put in place, from the manifest it wrote:
#
#   bash tools/uninstall.sh [build/install_manifest.txt]
#
# Run it with the same DESTDIR as the install: the manifest lists the paths without it.
# Each install leaves its prefix beside its manifest (install_prefix.txt, or
# install_prefix_<component>.txt): a manifest with a line outside that prefix, or with a
# control character, is refused whole, since a prefix that a newline or a semicolon split
# reads as other absolute paths. Below the prefix no symbolic link is followed.
# The plug-ins are folders (bundles): once their files are gone, the folders of theirs that
# this leaves empty go too, and nothing outside the bundles. What cannot be removed (a path
# that is now a folder, or that leads through a link) is reported once the rest is gone, and
# the exit status is then 1.
set -euo pipefail
export LC_ALL=C

manifest=${1:-build/install_manifest.txt}
stage=${DESTDIR-}

refuse() {
    echo "uninstall.sh: $manifest $1; nothing removed" >&2
    exit 1
}

name=${manifest##*/}
[[ $name == install_manifest* ]] || refuse "is not named as CMake names its manifests"
record=$(dirname -- "$manifest")/install_prefix${name#install_manifest}
[ -f "$record" ] || refuse "has no record of its install's prefix beside it ($record); install again first"

# Read whole, so that a newline in the prefix is seen rather than split off.
IFS= read -r -d '' prefix < "$record" || true
[[ $prefix != *[[:cntrl:]]* && $prefix == /* ]] || refuse "was written by an install whose prefix is not one absolute path"
while [[ $prefix == */ ]]; do
    prefix=${prefix%/}
done

# Bytes that a line cannot show, NUL among them, which the shell would silently drop.
if grep -qa '[[:cntrl:]]' "$manifest"; then
    refuse "lists a path with a control character"
fi

# The manifest's last line has no newline of its own.
while IFS= read -r file || [ -n "$file" ]; do
    [[ $file == "$prefix"/* ]] || refuse "lists a path outside the prefix $prefix: $file"
    [[ /${file#"$prefix"/}/ != */../* && /${file#"$prefix"/}/ != */./* ]] || refuse "lists a path that leaves the prefix: $file"
done < "$manifest"

# Succeeds, naming it, when a folder between the prefix and the path is a symbolic link.
linked_folder() {
    local rest=${1#"$prefix"/} folder=$stage$prefix
    while [[ $rest == */* ]]; do
        folder+=/${rest%%/*}
        rest=${rest#*/}
        if [ -L "$folder" ]; then
            echo "$folder"
            return 0
        fi
    done
    return 1
}

not_removed=()
while IFS= read -r file || [ -n "$file" ]; do
    if link=$(linked_folder "$file"); then
        not_removed+=("$stage$file (through the symbolic link $link)")
    elif [ -d "$stage$file" ] && [ ! -L "$stage$file" ]; then
        not_removed+=("$stage$file (now a folder)")
    elif ! rm -f -- "$stage$file"; then
        not_removed+=("$stage$file")
    fi
done < "$manifest"

# The folders the bundles are installed into, for everyone and for one user.
bundle_pattern='^.*/(lib/lv2|lib/vst3|\.lv2|\.vst3)/Kestrix\.(lv2|vst3)/'

while IFS= read -r file || [ -n "$file" ]; do
    [[ $file =~ $bundle_pattern ]] || continue
    linked_folder "$file" > /dev/null && continue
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

if [ "${#not_removed[@]}" -gt 0 ]; then
    echo "uninstall.sh: could not remove, and left in place:" >&2
    printf '  %s\n' "${not_removed[@]}" >&2
    exit 1
fi
