#!/usr/bin/env bash
# Builds the Windows module, checks the DLL from Linux, then loads it under Wine in our
# Windows host and compares its output with the Linux build's for the same input.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WINDOWS_BUILD_DIR:-$root/build-windows}
linux_render=${BUILD_DIR:-$root/build}/tools/corvalisk-render
"$root/scripts/build-windows.sh"

bundle=$build/CORVALISK_artefacts/Release/VST3/CORVALISK.vst3
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
/usr/bin/python3 "$root/tests/windows/check_module.py" "$bundle/Contents/x86_64-win/CORVALISK.vst3" "$version"
kernel_objects=("$build"/CMakeFiles/corvalisk_kernels.dir/engine/kernels/*.obj)
NM=x86_64-w64-mingw32-nm "$root/tests/check_kernel_objects.sh" "$(IFS=';'; echo "${kernel_objects[*]}")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=${WINEPREFIX:-$HOME/.cache/corvalisk/wine} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_render() { "$root/tests/with_display.sh" wine "$build/tools/corvalisk-render.exe" "$@"; }

wine_render --describe --plugin "$bundle" | tr -d '\r' | tee "$work/describe.txt"
for line in "name: CORVALISK" "vendor: mondevolti" "category: Fx" \
    "parameters: Frequency, Q, Parallel Amount, Saturation, Bypass"; do
    grep -qx "$line" "$work/describe.txt" || { echo "missing under Wine: $line"; exit 1; }
done

"$linux_render" --quiet --demo "$work/linux" # 8 s of the demonstration at 48 kHz, 32-bit float
wine_render --quiet --plugin "$bundle" --bits 32 "$work/linux/demo-input.wav" "$work/windows.wav"
/usr/bin/python3 "$root/tests/windows/compare_wav.py" "$work/linux/demo-output.wav" "$work/windows.wav" 1e-5
echo "Windows module: loads under Wine and matches the Linux build"
