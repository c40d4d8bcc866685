#!/usr/bin/env bash
# Installs the Debian packages Kestrix needs for one purpose:
#
#   bash tools/install-deps.sh app     building, installing and running the application
#   bash tools/install-deps.sh test    that, plus the tests, benchmarks, fuzzing and reports (the default)
#   bash tools/install-deps.sh windows the Windows x64 build (MinGW-w64) and Wine to run it (tools/build-windows.sh)
#   bash tools/install-deps.sh full    all of these, plus the DAW that only the full check runs (tools/check-all.sh)
#
# Safe to run again: what is already installed is skipped. Uses sudo when not run as root.
set -euo pipefail

purpose=${1:-test}

app_packages=(
    # toolchain, and patch for the framework patches applied at configure time
    build-essential cmake ninja-build pkg-config ccache patch
    # JUCE and the system libraries Debian's JUCE links against
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libcurl4-gnutls-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
    libgl-dev libgtk-3-dev libwebkit2gtk-4.0-dev
    libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev zlib1g-dev
    # the strict XML parser that reads every document from outside
    libexpat1-dev
)

test_packages=(
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # fuzzing: clang with libFuzzer and the sanitizer runtimes, llvm-symbolizer for the stacks
    clang libclang-rt-dev llvm
    # the code's layout check (tools/check-format.sh)
    clang-format
    # a display for window tests and screenshots, and the icon and desktop-entry tools
    xvfb xauth x11-utils xdotool openbox imagemagick fonts-dejavu-core desktop-file-utils
    # artwork generator
    python3 python3-numpy python3-pil
    # the plug-ins in LV2's validator, lister and library, JACK with jalv, a peer MIDI effect, the profiler
    lv2-dev lilv-utils liblilv-dev sordi jackd2 jalv x42-plugins valgrind
)

# The Windows x64 build: MinGW-w64's GCC with POSIX threads (std::thread needs them), its zlib,
# and Wine, which runs the Windows programs and tests here.
windows_packages=(
    g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
    wine wine64
)

# A whole DAW: its VST3 scanner and headless session tool load the plug-ins.
full_packages=(
    ardour
    # the plug-in validator hosts LADSPA plug-ins too and is built with its header (tools/build-pluginval.sh)
    ladspa-sdk
)

case "$purpose" in
    app)  packages=("${app_packages[@]}") ;;
    test) packages=("${app_packages[@]}" "${test_packages[@]}") ;;
    windows) packages=("${app_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}") ;;
    full) packages=("${app_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}" "${full_packages[@]}") ;;
    *)    echo "usage: $0 [app|test|windows|full]" >&2; exit 2 ;;
esac

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
