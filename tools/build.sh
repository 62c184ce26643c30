#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds everything and runs one job:
#   tools/build.sh demo   renders the demo phrase to murmex2-demo.wav
#   tools/build.sh test   runs every test through CTest, then checks the Debian package
#   tools/build.sh package  builds the Debian package into build/ (murmex2_*.deb)
set -euo pipefail

job="${1:-demo}"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MURMEX2_BUILD_DIR:-$top/build}"

packages=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source dpf-source lv2-dev sordi
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libxtst-dev libgl-dev
    libpng-dev libjpeg-dev zlib1g-dev
    googletest libgtest-dev libbenchmark-dev
    clang-14 locales
    jackd2 xvfb xdotool python3
    dpkg-dev file lintian desktop-file-utils lilv-utils liblilv-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests also run under a locale that writes decimal commas.
if ! locale -a | grep -qix 'de_DE.utf8'; then
    echo "Generating the de_DE.UTF-8 locale"
    "${sudo_cmd[@]}" localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi

# Paths relative to the checkout, so ccache hits across build folders and clones.
export CCACHE_BASEDIR="$top"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release

if [ "$job" = test ]; then
    # Building must not write into the builder's home: the build runs with a
    # home of its own (ccache keeps its usual cache), which must stay empty.
    build_home="$(mktemp -d /tmp/murmex2-build-home-XXXXXX)"
    CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}" HOME="$build_home" cmake --build "$build" -j "$(nproc)"
    if [ -n "$(ls -A "$build_home")" ]; then
        echo "The build wrote into the home:" >&2
        find "$build_home" -mindepth 1 >&2
        exit 1
    fi
    rmdir "$build_home"
else
    cmake --build "$build" -j "$(nproc)"
fi

case "$job" in
    demo)
        (cd "$top" && "$build/murmex2-render")
        ;;
    test)
        # Unit tests, the Standalone played through JACK, then the validator on
        # the built bundles, then the suites under AddressSanitizer (with short
        # fuzzing runs) and ThreadSanitizer.
        ctest --test-dir "$build" -L unit --output-on-failure -j "$(nproc)"
        ctest --test-dir "$build" -L standalone --output-on-failure
        ctest --test-dir "$build" -L validate --output-on-failure -j "$(nproc)"
        "$top/tools/sanitize.sh" asan
        "$top/tools/sanitize.sh" tsan
        "$top/tools/check-package.sh" "$build"
        ;;
    package)
        cpack --config "$build/CPackConfig.cmake"
        ;;
    *)
        echo "usage: tools/build.sh [demo|test|package]" >&2
        exit 2
        ;;
esac
