#!/usr/bin/env bash
# The Google Benchmark of processBlock cross-built for Windows and run under Wine, beside the
# Linux build's, round by round in one run: the median ns per sample of each; then both
# renderers' real-time factor on a minute of stereo noise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WINDOWS_BENCH_BUILD_DIR:-$root/build-windows-bench}
rounds=${1:-3}

"$root/scripts/setup.sh" build test windows
"$root/scripts/windows-deps.sh" benchmark
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCORVALISK_BUILD_TESTS=OFF -DCORVALISK_BUILD_BENCHMARKS=ON \
    > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" --target corvalisk_bench corvalisk-render
"$root/scripts/build.sh" -DCORVALISK_BUILD_BENCHMARKS=ON > /dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export WINEPREFIX=${WINEPREFIX:-$HOME/.cache/corvalisk/wine} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
options=(--benchmark_filter='optimised/|engine/' --benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
medians() {
    grep -a "_median" | sed -E 's/\x1b\[[0-9;]*m//g' \
        | awk '{ for (i = NF; i > 1; --i) if ($i ~ /[0-9]ns$/) { printf "  %-36s %s\n", $1, $i; break } }'
}
for round in $(seq "$rounds"); do
    echo "round $round, Linux:"
    "${BUILD_DIR:-$root/build}/bench/corvalisk_bench" "${options[@]}" 2>/dev/null | medians
    echo "round $round, Windows under Wine:"
    wine "$build/bench/corvalisk_bench.exe" "${options[@]}" 2>/dev/null | tr -d '\r' | medians
done

/usr/bin/python3 - "$work/noise.wav" <<'PYTHON'
import random, struct, sys, wave
random.seed(1)
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(2); out.setsampwidth(2); out.setframerate(48000)
    peak = int(32767 * 0.25 * 3 ** 0.5)  # -12 dBFS RMS
    out.writeframes(b"".join(struct.pack("<hh", random.randint(-peak, peak), random.randint(-peak, peak))
                             for _ in range(48000 * 60)))
PYTHON
for round in $(seq "$rounds"); do
    echo "round $round, renderer on a minute of stereo noise:"
    echo "  Linux:             $("${BUILD_DIR:-$root/build}/tools/corvalisk-render" --overwrite --bits 32 "$work/noise.wav" \
        "$work/linux.wav" | grep -o '[0-9.]*x real time')"
    echo "  Windows under Wine: $(wine "$build/tools/corvalisk-render.exe" --overwrite --bits 32 "$work/noise.wav" \
        "$work/windows.wav" 2>/dev/null | tr -d '\r' | grep -o '[0-9.]*x real time')"
done
