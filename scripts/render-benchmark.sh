#!/usr/bin/env bash
# Real-time factor of corvalisk-render on one minute of stereo audio at 48 kHz, with the
# built-in processor and through the built CORVALISK.vst3 in a VST3 host, in one run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work/minute.wav" <<'PYTHON'
import math, random, struct, sys, wave
random.seed(1)
rate, seconds = 48000, 60
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(2); out.setsampwidth(2); out.setframerate(rate)
    frames = bytearray()
    for n in range(rate * seconds):
        level = 0.5 if (n // 12000) % 2 else 0.1      # loud and quiet passages
        tone = math.sin(2 * math.pi * 220 * n / rate)
        for _ in range(2):
            frames += struct.pack("<h", int(32767 * level * (0.7 * tone + 0.3 * (2 * random.random() - 1))))
    out.writeframes(bytes(frames))
PYTHON

render=$build/tools/corvalisk-render
bundle=$build/CORVALISK_artefacts/Release/VST3/CORVALISK.vst3
for round in 1 2 3; do
    echo "round $round"
    echo -n "  built-in:  "; "$render" --overwrite --bits 32 "$work/minute.wav" "$work/builtin.wav" | head -n 1
    echo -n "  VST3 host: "; "$render" --overwrite --bits 32 --plugin "$bundle" "$work/minute.wav" "$work/hosted.wav" | head -n 1
done
