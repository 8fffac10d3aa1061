#!/usr/bin/env bash
# Writes docs/editor.png: the editor at 760 x 600 after the demonstration's loud drums,
# bass and sweep have run through the processor, with its readouts live.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
render=${BUILD_DIR:-$root/build}/tools/corvalisk-render
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$render" --quiet --overwrite --demo "$work" --snapshot "$root/docs/editor.png"
echo "wrote $root/docs/editor.png"
