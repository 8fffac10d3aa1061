#!/usr/bin/env bash
# Peak memory (resident set size) of corvalisk-render on ten minutes of stereo audio at
# 48 kHz, in blocks of 1 and 512 samples, without and with --plot (the one product that keeps a
# history of the file; --report streams its rows).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
render=${BUILD_DIR:-$root/build}/tools/corvalisk-render
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$render" "$work" <<'PYTHON'
import os, random, subprocess, sys, wave
render, work = sys.argv[1], sys.argv[2]
source = os.path.join(work, "ten-minutes.wav")
random.seed(1)
second = bytes(random.getrandbits(8) & 0x3f if i % 2 else random.getrandbits(8) for i in range(48000 * 4))
with wave.open(source, "wb") as out:  # noise at about -12 dBFS, 16-bit stereo
    out.setnchannels(2); out.setsampwidth(2); out.setframerate(48000)
    for _ in range(600):
        out.writeframes(second)

def peak_rss_mb(*options):
    child = subprocess.Popen([render, "--quiet", "--overwrite", *options, source, os.path.join(work, "out.wav")])
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit(f"render-memory: {' '.join(options)} failed ({status})")
    return usage.ru_maxrss / 1024

print("peak RSS, 10 minutes of 48 kHz stereo:")
for block in ("1", "512"):
    alone = peak_rss_mb("--block", block)
    plotted = peak_rss_mb("--block", block, "--plot", os.path.join(work, "p.png"))
    print(f"  --block {block:>3}: {alone:6.1f} MB; with --plot: {plotted:6.1f} MB", flush=True)
PYTHON
