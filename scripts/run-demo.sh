#!/usr/bin/env bash
# The main job on a fresh machine: set up, build, install the plug-in, render the built-in
# demonstration, then render it again through the installed CORVALISK.vst3 in a VST3 host
# and tell whether the two outputs are sample-identical.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
results=${1:-$root/results/demo}

"$root/scripts/setup.sh" build
# The plug-in, the renderer and what they are built with; the tests come with scripts/test.sh.
"$root/scripts/build.sh" -DCORVALISK_BUILD_TESTS=OFF -DCORVALISK_BUILD_BENCHMARKS=OFF
"$root/scripts/install-plugins.sh"

render=${BUILD_DIR:-$root/build}/tools/corvalisk-render
# Run again, it replaces the results of the last run: that folder is this script's own (the
# renderer makes the last folder of a path alone).
mkdir -p "$(dirname "$results")"
"$render" --overwrite --demo "$results"
"$render" --overwrite --plugin "$HOME/.vst3/CORVALISK.vst3" --bits 32 \
    "$results/demo-input.wav" "$results/demo-output-vst3.wav" --compare "$results/demo-output.wav"
