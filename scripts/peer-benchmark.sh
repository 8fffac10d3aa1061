#!/usr/bin/env bash
# Installs Debian's LV2 dynamics plug-ins and times the built CORVALISK.lv2 beside them in one
# run, through lilv: median thread CPU time per stereo frame. Arguments: rounds, seconds per round.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

"$root/scripts/install-missing.sh" ardour-lv2-plugins calf-plugins lsp-plugins-lv2 x42-plugins zam-plugins lilv-utils

"$root/scripts/build.sh" > /dev/null
# The build's bundle first, then the system's plug-ins.
export LV2_PATH="$build/CORVALISK_artefacts/Release/LV2:${LV2_PATH:-/usr/lib/lv2:/usr/local/lib/lv2}"
echo "$(date -u +%F), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(nproc) cores"
"$build/bench/corvalisk_peer_bench" "$@"
