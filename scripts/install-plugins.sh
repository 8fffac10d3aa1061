#!/usr/bin/env bash
# Copies the built VST3 and LV2 bundles into the user's plug-in folders, where Linux hosts look.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
artefacts=${BUILD_DIR:-$root/build}/CORVALISK_artefacts/${BUILD_TYPE:-Release}
for kind in VST3:vst3 LV2:lv2; do
    format=${kind%%:*}; folder="$HOME/.${kind##*:}"; bundle=("$artefacts/$format"/CORVALISK.*)
    mkdir -p "$folder"
    rm -rf "$folder/$(basename "${bundle[0]}")"
    cp -r "${bundle[0]}" "$folder/"
    echo "installed $folder/$(basename "${bundle[0]}")"
done
