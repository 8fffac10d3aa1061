#!/usr/bin/env bash
# Pictures of the editor at 1x, 1.5x and 2x in each format, as a desktop at that scale shows it:
# the VST3 in JUCE's VST3 host (given the scale as a content scale factor), the LV2 in jalv.gtk3
# and the standalone application (both given none, on a desktop whose settings daemon says the
# scale). Each on a virtual display of its own with a window manager, a settings daemon and a JACK
# server with a dummy sound card. Writes DIR (results/screenshots) with one PNG per format and
# scale, and sizes.txt: each picture's size in physical pixels.
#   scripts/editor-screenshots.sh [DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
artefacts=$build/CORVALISK_artefacts/${BUILD_TYPE:-Release}
out=$(realpath -m "${1:-$root/results/screenshots}")
"$root/scripts/setup.sh" screenshots
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

# A display with a window manager, a settings daemon at the scale (Xft/DPI for 1.5x, as GNOME
# sets fractional scales) and JACK.
start_desktop() {
    local scale=$1
    exec 3< <(Xvfb -displayfd 1 -screen 0 3200x2400x24 -nolisten tcp 2> /dev/null)
    read -r number <&3
    pids+=($!)
    export DISPLAY=:$number JACK_DEFAULT_SERVER=screenshots-$number
    printf 'Gdk/WindowScalingFactor %s\nXft/DPI %s\n' "${scale%.*}" "$(awk "BEGIN { print int(96 * $scale * 1024) }")" \
        > "$work/xsettings"
    xsettingsd -c "$work/xsettings" > /dev/null 2>&1 & pids+=($!)
    openbox > /dev/null 2>&1 & pids+=($!)
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > /dev/null 2>&1 & pids+=($!)
    sleep 2
}

stop_desktop() { cleanup; pids=(); work=$(mktemp -d); }

# The last window that xdotool's search finds, once it has kept its size for a second.
settled_window() {
    local id="" size="" last=""
    for _ in $(seq 30); do
        sleep 0.5
        id=$(xdotool search --onlyvisible "$@" 2> /dev/null | tail -n 1) || continue
        size=$(xwininfo -id "$id" | awk '/Width|Height/ { printf "%s ", $2 }')
        [ "$size" = "$last" ] && break
        last=$size
    done
    echo "$id"
}

# Saves the window's picture, and its size.
picture() {
    local id=$1 name=$2
    import -window "$id" "$out/$name.png"
    echo "$name $(xwininfo -id "$id" | awk '/Width|Height/ { printf "%s ", $2 }' | sed 's/ $//; s/ /x/')" >> "$out/sizes.txt"
}

rm -f "$out/sizes.txt"
for scale in 1 1.5 2; do
    start_desktop "$scale"
    LV2_PATH=$artefacts/LV2 jalv.gtk3 urn:mondevolti:corvalisk > /dev/null 2>&1 & pids+=($!)
    # The plug-in's own window in jalv's: the large one that has no name.
    frame=$(settled_window --name '^CORVALISK$')
    plugin=$(xwininfo -tree -id "$frame" | awk '/^ +0x/ && /has no name/ { split ($6, size, "x"); if (size[1] >= 600) { print $1; exit } }')
    picture "${plugin:-$frame}" "lv2-jalv-${scale}x"
    kill "${pids[-1]}"
    "$artefacts/Standalone/CORVALISK" > /dev/null 2>&1 & pids+=($!)
    picture "$(settled_window --classname '^CORVALISK$')" "standalone-${scale}x"
    stop_desktop
done

CORVALISK_SCREENSHOTS=$out "$root/tests/with_display.sh" "$build/tests/corvalisk_tests" \
    --gtest_filter=EditorWindow.Vst3EditorAtTheHostsScale > "$work/vst3.log" 2>&1 \
    || { cat "$work/vst3.log" >&2; exit 1; }
for name in vst3-1x vst3-1.5x vst3-2x; do
    echo "$name $(file -b "$out/$name.png" | sed -E 's/.* ([0-9]+) x ([0-9]+).*/\1x\2/')" >> "$out/sizes.txt"
done
cat "$out/sizes.txt"
