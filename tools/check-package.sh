#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it as a user's machine
# would meet it: its contents, lintian, and an install into a scratch root
# (dpkg -x) from which the renderer runs and lilv finds the LV2.
#   tools/check-package.sh [build folder]
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
scratch="$(mktemp -d /tmp/murmex2-package-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

fail() { echo "check-package: $*" >&2; exit 1; }

(cd "$build" && cpack --config CPackConfig.cmake -G DEB -B "$scratch/out" > "$scratch/cpack.log") \
    || { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb="$(ls "$scratch"/out/murmex2_*.deb)"
echo "built $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

# Every part in its place.
dpkg-deb -c "$deb" | sed -E 's|^([^ ]+ +){5}\./|/|' > "$scratch/contents"
for path in \
    /usr/lib/lv2/Murmex2.lv2/Murmex2.so /usr/lib/lv2/Murmex2.lv2/manifest.ttl /usr/lib/lv2/Murmex2.lv2/presets.ttl \
    /usr/lib/vst3/Murmex2.vst3/Contents/x86_64-linux/Murmex2.so \
    /usr/lib/clap/Murmex2.clap \
    /usr/bin/murmex2 /usr/bin/murmex2-render \
    /usr/share/applications/murmex2.desktop \
    /usr/share/icons/hicolor/48x48/apps/murmex2.png /usr/share/icons/hicolor/256x256/apps/murmex2.png \
    "/usr/share/murmex2/presets/Factory/Swarm Pad.mrmx" \
    "/usr/share/vst3/presets/Halvenor/Murmex2/Swarm Pad.vstpreset" \
    /usr/share/man/man1/murmex2.1.gz /usr/share/man/man1/murmex2-render.1.gz \
    /usr/share/doc/murmex2/copyright /usr/share/doc/murmex2/changelog.Debian.gz
do
    grep -qxF "$path" "$scratch/contents" || fail "$path is missing from the package"
done

# Nothing outside /usr, and the dependencies found by dpkg-shlibdeps.
outside="$(grep -v -e '^/$' -e '^/usr/' "$scratch/contents" || true)"
[ -z "$outside" ] || fail "the package installs outside /usr: $outside"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for lib in libc6 libstdc++6 libjack libasound2 libfreetype6 libx11-6; do
    [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib"
done

# No maintainer scripts: dpkg -r then leaves no record of the package behind.
scripts="$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'pre|post' || true)"
[ -z "$scripts" ] || fail "the package has maintainer scripts: $scripts"

# No error from lintian; its warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

# Installed into a scratch root, in a home of its own that nothing may write into.
root="$scratch/root" home="$scratch/home"
mkdir -p "$home"
dpkg -x "$deb" "$root"
HOME="$home" "$root/usr/bin/murmex2-render" --help > "$scratch/help" || fail "murmex2-render --help failed"
grep -qF "$root/usr/share/murmex2/presets" "$scratch/help" || fail "the renderer does not look for the factory presets it was installed with"
LV2_PATH="$root/usr/lib/lv2" lv2ls | grep -qxF "https://halvenor.example/plugins/murmex2" || fail "lilv does not find the LV2"
presets="$(LV2_PATH="$root/usr/lib/lv2" lv2info https://halvenor.example/plugins/murmex2 | sed -n '/Presets:/,/^$/p' | grep -c '^\s*[^ ]' || true)"
factory="$(ls "$root/usr/share/murmex2/presets/Factory" | wc -l)"
# The count includes the "Presets:" line itself.
[ "$presets" -eq "$((factory + 1))" ] || fail "lilv finds $((presets - 1)) LV2 presets for $factory factory presets"
desktop-file-validate "$root/usr/share/applications/murmex2.desktop" || fail "the desktop entry does not validate"
[ -z "$(ls -A "$home")" ] || fail "the renderer wrote into the home: $(ls -A "$home")"

echo "check-package: the package passed"
