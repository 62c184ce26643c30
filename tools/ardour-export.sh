#!/bin/bash
# Exports a held note through an LV2 instrument in Ardour, headless on the
# Dummy backend, N times, and checks every export for samples at full negative
# scale (what a non-finite or out-of-range float becomes in 16 bits).
#
#   tools/ardour-export.sh [-n RUNS] [-u URI] [-p LV2_PATH] [-s SECONDS] [-b BLOCK] [-o DIR]
#                          [-P PARAM] [-v VALUE] [-x POISON]
# -P names the control port set before exporting, by its name or its symbol
# (default "Filter Drive"; "-" sets none), -v its value (default 1).
# -x 1..8 puts a stage after the instrument that overwrites the first two right
# samples of every cycle (NaN, -inf, +inf, -1, -1.5, -1e6, -3e9, +1.5; see
# ardour-export/poison.lua): a check that the checker sees such a fault.
# Needs Debian's ardour package (ardour7-lua) and lilv-utils (lv2info).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
runs=50
uri="https://halvenor.example/plugins/murmex2"
lv2path="$here/../build/Murmex2_artefacts/Release/LV2"
seconds=2
block=2048
outdir=""
param="Filter Drive"
value=1
poison=0
usage="usage: $0 [-n RUNS] [-u URI] [-p LV2_PATH] [-s SECONDS] [-b BLOCK] [-o DIR] [-P PARAM] [-v VALUE] [-x POISON]"

while getopts "n:u:p:s:b:o:P:v:x:" opt; do
    case "$opt" in
        n) runs="$OPTARG" ;;
        u) uri="$OPTARG" ;;
        p) lv2path="$OPTARG" ;;
        s) seconds="$OPTARG" ;;
        b) block="$OPTARG" ;;
        o) outdir="$OPTARG" ;;
        P) param="$OPTARG" ;;
        v) value="$OPTARG" ;;
        x) poison="$OPTARG" ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done

command -v ardour7-lua > /dev/null || { echo "ardour7-lua not found: apt-get install ardour" >&2; exit 2; }
command -v lv2info > /dev/null || { echo "lv2info not found: apt-get install lilv-utils" >&2; exit 2; }

# Ardour's Lua knows a control port by its name only: a symbol is looked up
# in the plug-in's description. awk reads it to the end: stopping early would
# kill lv2info, still writing, and with it the script under pipefail.
if [ "$param" != "-" ]; then
    name="$(LV2_PATH="$lv2path" lv2info "$uri" | awk -v p="$param" '
        /^\t\tSymbol:/ { symbol = $2 }
        /^\t\tName:/   { sub (/^\t\tName: +/, ""); if (found == "" && (symbol == p || $0 == p)) found = $0 }
        END { if (found != "") print found }')"
    [ -n "$name" ] || { echo "$uri has no control port named $param" >&2; exit 2; }
    param="$name"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
[ -n "$outdir" ] || outdir="$work/exports"
mkdir -p "$outdir" "$work/xdg-config/ardour7/scripts"

# A private configuration: Ardour finds the held-note script there and never
# touches the user's own settings or plug-in cache.
cp "$here/ardour-export/held-note.lua" "$here/ardour-export/poison.lua" "$work/xdg-config/ardour7/scripts/"

export XDG_CONFIG_HOME="$work/xdg-config" XDG_CACHE_HOME="$work/xdg-cache"
export LV2_PATH="$lv2path"
export MURMEX2_URI="$uri" MURMEX2_EXPORT_DIR="$outdir" MURMEX2_RUNS=1
export MURMEX2_SECONDS="$seconds" MURMEX2_BLOCK="$block" MURMEX2_POISON="$poison"
export MURMEX2_PARAM="$param" MURMEX2_VALUE="$value"

# One fresh session and plug-in instance per export. luasession itself
# sometimes aborts with heap corruption after a few exports in one process,
# whatever the plug-in (Ardour's own a-fluidsynth too), so a run whose process
# dies before its file is complete is tried again, at most twice.
crashes=0
for run in $(seq 1 "$runs"); do
    name="$(printf 'run-%03d' "$run")"
    for attempt in 1 2 3; do
        rm -rf "$work/session" "$outdir/$name.wav"
        status=0
        MURMEX2_SESSION_DIR="$work/session" MURMEX2_FIRST_RUN="$run" \
            ardour7-lua "$here/ardour-export/export.lua" > "$work/ardour.log" 2>&1 || status=$?
        [ "$run" -eq 1 ] && [ "$attempt" -eq 1 ] && { grep -aE '^(set|poisoning) ' "$work/ardour.log" || true; }
        if grep -aq "^exported run $run\$" "$work/ardour.log"; then
            [ "$status" -eq 0 ] || crashes=$((crashes + 1))
            break
        fi
        crashes=$((crashes + 1))
        echo "$name: ardour7-lua exited with status $status before the export was written; last lines:" >&2
        tail -n 3 "$work/ardour.log" >&2
    done
done

[ "$crashes" -eq 0 ] || echo "ardour7-lua aborted $crashes times (after or before its export; see above)"

python3 "$here/ardour-export/check_exports.py" "$outdir" "$runs"
