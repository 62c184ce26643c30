#!/bin/bash
# Loads a factory preset through Ardour's own preset list, headless on the
# Dummy backend, into the built LV2 and VST3, and checks that Ardour lists
# every factory preset and then shows the preset file's values.
#
#   tools/ardour-presets.sh [-p PRESET] [-f LV2|VST3] [-t SECONDS]
# Needs Debian's ardour package (ardour7-lua and its VST3 scanner).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../build"
preset="Swarm Pad"
formats="LV2 VST3"
limit=60
usage="usage: $0 [-p PRESET] [-f LV2|VST3] [-t SECONDS]"

while getopts "p:f:t:" opt; do
    case "$opt" in
        p) preset="$OPTARG" ;;
        f) formats="$OPTARG" ;;
        t) limit="$OPTARG" ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done

command -v ardour7-lua > /dev/null || { echo "ardour7-lua not found: apt-get install ardour" >&2; exit 2; }
file="$here/../presets/Factory/$preset.mrmx"
[ -f "$file" ] || { echo "no factory preset $preset" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A home of its own: the VST3 and its presets where Ardour looks for a user's,
# and Ardour's configuration and plug-in cache, apart from the user's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME/.vst3/presets/Halvenor"
# With the build's times kept, the scanner's cache is newer than the bundle, which
# Ardour asks of a cache it trusts.
cp -a "$build/Murmex2_artefacts/Release/VST3/Murmex2.vst3" "$HOME/.vst3/"
cp -r "$build/vst3-presets" "$HOME/.vst3/presets/Halvenor/Murmex2"
export LV2_PATH="$build/Murmex2_artefacts/Release/LV2"
# ardour7-lua finds VST3 plug-ins only in the cache that Ardour's scanner writes.
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$HOME/.vst3/Murmex2.vst3"

factory="$(ls "$here/../presets/Factory" | wc -l)"
failed=0

for format in $formats; do
    case "$format" in
        LV2) id="https://halvenor.example/plugins/murmex2" ;;
        VST3) id="ABCDEF019182FAEB486C766E4D783273" ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac

    status=0
    MURMEX2_FORMAT="$format" MURMEX2_ID="$id" MURMEX2_PRESET="$preset" MURMEX2_SESSION_DIR="$work/session-$format" \
        timeout "$limit" ardour7-lua "$here/ardour-presets/presets.lua" > "$work/$format.log" 2>&1 || status=$?

    if grep -q "^loaded " "$work/$format.log"; then
        python3 - "$format" "$file" "$factory" "$work/$format.log" <<'EOF' || failed=1
import sys
import xml.etree.ElementTree as ET

format, preset, factory, log = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
lines = [line.rstrip("\n").split(" ", 1) for line in open(log, errors="replace")]
listed = [int(rest) for word, *rest in lines if word == "listed" for rest in rest]
shown = {}
for word, *rest in lines:
    if word == "value" and rest:
        name, value = rest[0].rsplit(" ", 1)
        shown[name] = float(value)
wanted = {p.get("id"): float(p.get("value")) for p in ET.parse(preset).getroot().iter("PARAM")}
wrong = [f"{n}: {shown.get(n)} for {v}" for n, v in wanted.items()
         if n not in shown or abs(shown[n] - v) > 1e-4 * max(1.0, abs(v))]
ok = listed == [factory] and not wrong
print(f"{format}: Ardour lists {listed[0] if listed else 'no'} presets, loads the preset and shows "
      + ("its values" if not wrong else "other values: " + "; ".join(wrong)))
sys.exit(0 if ok else 1)
EOF
    elif grep -q "^loading " "$work/$format.log" && [ "$status" -eq 124 ]; then
        echo "$format: Ardour lists $(sed -n 's/^listed //p' "$work/$format.log") presets but did not return from loading one within $limit s"
        failed=1
    else
        echo "$format: ardour7-lua exited with status $status; last lines:"
        tail -n 5 "$work/$format.log"
        failed=1
    fi
done

exit "$failed"
