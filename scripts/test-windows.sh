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

# The rules on outputs, as Windows keeps them: an output that exists is replaced only with
# --overwrite and never where it is read-only, an output that is the input is refused, nothing is
# made before every check has passed, and a render that fails leaves the target as it was and no
# unfinished file.
cd "$work"
cp linux/demo-input.wav in.wav
"$linux_render" --quiet --bits 24 in.wav in.flac
/usr/bin/python3 - <<'PYTHON' # noise after the metadata: the decoder loses its way at the first frame
data = bytearray(open("in.flac", "rb").read())
position = 4
while True:
    last, length = data[position] & 0x80, int.from_bytes(data[position + 1:position + 4], "big")
    position += 4 + length
    if last:
        break
data[position:] = bytes((i * 131) & 0xFF for i in range(position, len(data)))
open("damaged.flac", "wb").write(data)
PYTHON
says() { # STATUS MESSAGE ARGUMENTS...: the Windows build ends with STATUS ("failed": any but 0) saying MESSAGE
    local status=$1 message=$2 said rc=0
    shift 2
    said=$(wine_render --quiet "$@" 2>&1 | tr -d '\r') || rc=$?
    if { [ "$status" = failed ] && [ "$rc" = 0 ]; } || { [ "$status" != failed ] && [ "$rc" != "$status" ]; } \
        || ! grep -qF -- "$message" <<< "$said"; then
        echo "under Wine, corvalisk-render $*: status $rc, \"$said\"; wanted $status, \"$message\""
        exit 1
    fi
}
unchanged() { [ "$(cat "$1")" = "keep me" ] || { echo "under Wine, $1 was replaced"; exit 1; }; }

echo "keep me" > exists.wav
says 2 "exists.wav exists: add --overwrite to replace it (to render several files, give --out-dir)" in.wav exists.wav
unchanged exists.wav
mkdir batch && echo "keep me" > batch/in.wav
says 2 "batch/in.wav exists: add --overwrite to replace it" in.wav --out-dir batch
unchanged batch/in.wav
echo "keep me" > read-only.wav && chmod a-w read-only.wav
says 2 "read-only.wav is read-only: it is not replaced, even with --overwrite" --overwrite in.wav read-only.wav
unchanged read-only.wav
mkdir sub && ln in.wav hard.wav
for output in ./in.wav sub/../in.wav IN.WAV hard.wav; do # the same file, as Windows names it
    says 2 "OUTPUT $output and INPUT in.wav are the same file" in.wav "$output"
done
says failed "cannot create the folder typo/deep/renders" in.wav --out-dir typo/deep/renders
[ ! -e typo ] || { echo "under Wine, a refused render made folders"; exit 1; }
# Found when the file is checked or as it renders, as the platform's FLAC decoder reads ahead.
says failed "damaged.flac" --overwrite damaged.flac exists.wav
unchanged exists.wav
wine_render --quiet --overwrite in.wav exists.wav
[ "$(stat -c %s exists.wav)" -gt 1000 ] || { echo "under Wine, --overwrite replaced nothing"; exit 1; }
if ls -A . batch | grep -q corvalisk-unfinished; then echo "under Wine, an unfinished file stayed"; exit 1; fi
echo "Windows renderer: outputs replaced only when asked, and never by a failed render"
