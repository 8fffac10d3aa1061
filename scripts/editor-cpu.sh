#!/usr/bin/env bash
# What an open editor costs: the CPU time of the whole jalv.gtk3 process (the host, the plug-in's
# audio and its UI) with the plug-in's own UI open on a virtual display, over SECONDS (15), first
# with no audio going through it, then with jack_simple_client's sine (peak -14 dBFS), for
# Corvalisk's LV2 bundle in BUILD_DIR (build/) and for peers' UIs in the same host: ZamCompX2
# (zam-plugins) and x42 darc (x42-plugins). The UIs take turns for ROUNDS rounds (3), so that
# what else the machine does weighs on each alike, and each one's median is shown. The time is
# the scheduler's, in nanoseconds, summed over the process's threads. Figures to read, not a test;
# JACK runs on its dummy driver (48 kHz, 256 frames).
#
#     scripts/editor-cpu.sh [SECONDS] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-15}
rounds=${2:-3}
build=${BUILD_DIR:-$root/build}
if [ -z "${CORVALISK_DISPLAY_READY:-}" ]; then
    "$root/scripts/setup.sh" peers screenshots
    [ -d "$build/CORVALISK_artefacts/Release/LV2/CORVALISK.lv2" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }
    echo "$(date -u +%F), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(nproc) cores," \
        "${seconds} s each, median of $rounds rounds"
    exec "$root/tests/with_display.sh" "$0" "$@"
fi

export LV2_PATH="$build/CORVALISK_artefacts/Release/LV2:/usr/lib/lv2"
export JACK_DEFAULT_SERVER="corvalisk-editor-cpu-$$"
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null

# A steady sine for the plug-ins to work on: jack_simple_client plays one on both of its outputs.
jack_simple_client sine >"$work/sine.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do jack_lsp | grep -q '^sine:output2$' && break; sleep 0.1; done
jack_disconnect sine:output1 system:playback_1 2>/dev/null || true
jack_disconnect sine:output2 system:playback_2 2>/dev/null || true

# Nanoseconds the process's threads have run so far.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f\n", sum }'; }

# Percent of one core the process uses over the stretch.
measure() {
    local pid=$1 before after
    before=$(cpu_ns "$pid")
    sleep "$seconds"
    after=$(cpu_ns "$pid")
    awk -v ns="$((after - before))" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * ns / 1e9 / s }'
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

entries=("Corvalisk|urn:mondevolti:corvalisk" "ZamCompX2|urn:zamaudio:ZamCompX2" "x42 darc|http://gareus.org/oss/lv2/darc#stereo")
declare -A idle_runs audio_runs
for round in $(seq "$rounds"); do
    for entry in "${entries[@]}"; do
        name=${entry%%|*}
        uri=${entry#*|}
        client="cpu-$(echo "$name" | tr -cd 'a-zA-Z0-9')"
        jalv.gtk3 --jack-name "$client" --exact-jack-name "$uri" >"$work/$client.log" 2>&1 &
        pid=$!
        pids+=("$pid")
        if ! xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1; then
            echo "$name: jalv.gtk3 opened no window" >&2
            cat "$work/$client.log" >&2
            exit 1
        fi
        sleep 3 # the UI settles
        idle_runs[$name]+="$(measure "$pid") "

        # The plug-in's first two audio inputs, as JACK lists them with their direction and type.
        inputs=$(jack_lsp -p -t "$client" | awk '/^[^ \t]/ { port = $0 } /properties: input/ { input = 1 }
            /audio/ { if (input) print port; input = 0 }' | head -2)
        [ "$(echo "$inputs" | wc -l)" -ge 1 ] || { echo "$name: no audio inputs in JACK" >&2; exit 1; }
        first=$(echo "$inputs" | sed -n 1p)
        second=$(echo "$inputs" | sed -n 2p)
        jack_connect sine:output1 "$first"
        [ -n "$second" ] && jack_connect sine:output2 "$second"
        sleep 1
        audio_runs[$name]+="$(measure "$pid") "

        kill "$pid"
        wait "$pid" 2>/dev/null || true
    done
done

printf '%-22s %18s %18s   %s\n' "UI in jalv.gtk3" "idle, % of a core" "audio, % of a core" "each round (idle / audio)"
for entry in "${entries[@]}"; do
    name=${entry%%|*}
    printf '%-22s %18s %18s   %s / %s\n' "$name" "$(echo "${idle_runs[$name]}" | median)" \
        "$(echo "${audio_runs[$name]}" | median)" "${idle_runs[$name]% }" "${audio_runs[$name]% }"
done
