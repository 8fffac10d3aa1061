#!/usr/bin/env bash
# Checks what scripts/package.sh put in dist/, with the real tools: lintian on the Debian
# package; the package installed with dpkg, found by LV2 and VST3 hosts, rendering as the build
# does, and removed without a trace; the installer run silently under Wine in a fresh prefix,
# its module rendering as the Linux build does, and uninstalled without a trace. Installing
# needs root, or sudo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
windows=${WINDOWS_BUILD_DIR:-$root/build-windows}
dist=${DIST_DIR:-$root/dist}
version=$(sed -n 's/^project(Corvalisk VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
deb=$dist/corvalisk_${version}_amd64.deb
setup=$dist/Corvalisk-$version-win64-setup.exe

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
check() { echo "  ok: $1"; }
fail() { echo "test-packages.sh: $1" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== package.sh refuses what it cannot package"
refuses() { # expected message, then the command
    local message=$1 output status=0
    shift
    output=$("$@" 2>&1) || status=$?
    [ "$status" -ne 0 ] || fail "package.sh packaged: $*"
    [ "$(printf '%s\n' "$output" | wc -l)" -eq 1 ] && [[ "$output" == *"$message"* ]] \
        || fail "package.sh did not say \"$message\" in one line: $output"
    [ ! -e "$work/dist" ] || fail "package.sh left $(ls "$work/dist") in dist/"
    check "$message"
}
refuses "no build in $work/none" env BUILD_DIR="$work/none" DIST_DIR="$work/dist" "$root/scripts/package.sh"
git clone -q "$root" "$work/clone"
echo "a change" >> "$work/clone/README.md"
refuses "uncommitted changes" env BUILD_DIR="$build" WINDOWS_BUILD_DIR="$windows" DIST_DIR="$work/dist" \
    "$work/clone/scripts/package.sh"

echo "== dist/"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) && check "SHA256SUMS matches every file"

echo "== lintian"
status=0
lintian --fail-on error,warning "$deb" > "$work/lintian.txt" 2>&1 || status=$?
grep -v "root privileges" "$work/lintian.txt" | sed 's/^/  /' || true
[ "$status" -eq 0 ] || fail "lintian found errors or warnings"
check "no errors or warnings"

echo "== the Debian package"
sudo_if_needed dpkg -i "$deb" > /dev/null
dpkg-query -L corvalisk > "$work/files"
LV2_PATH=/usr/lib/lv2 lv2ls | grep -qx "urn:mondevolti:corvalisk" || fail "lv2ls does not list the plug-in"
check "lv2ls lists urn:mondevolti:corvalisk from /usr/lib/lv2"
LV2_PATH=/usr/lib/lv2 lv2info urn:mondevolti:corvalisk | sed -n '/Presets:/,/^\t[A-Z]/p' > "$work/lv2-presets.txt"
/usr/bin/corvalisk-render --list-presets | cut -d: -f1 > "$work/factory-presets.txt"
while read -r name; do
    grep -q "^[[:space:]]*$name\$" "$work/lv2-presets.txt" || fail "lv2info does not list the preset $name"
done < "$work/factory-presets.txt"
check "lv2info lists the $(wc -l < "$work/factory-presets.txt") factory presets"

/usr/bin/corvalisk-render --describe --plugin /usr/lib/vst3/CORVALISK.vst3 > "$work/describe.txt"
for line in "name: CORVALISK" "vendor: mondevolti" "version: $version" "category: Fx" "format: VST3" \
    "parameters: Frequency, Q, Parallel Amount, Saturation, Bypass"; do
    grep -qx "$line" "$work/describe.txt" || fail "--describe of the installed bundle lacks \"$line\""
done
check "the installed renderer describes /usr/lib/vst3/CORVALISK.vst3"

/usr/bin/corvalisk-render --quiet --demo "$work/installed"
"$build/tools/corvalisk-render" --quiet --demo "$work/built"
cmp -s "$work/installed/demo-output.wav" "$work/built/demo-output.wav" || fail "the installed renderer renders otherwise"
check "the installed renderer renders the demonstration identical to the build tree's"
/usr/bin/corvalisk-render --quiet --plugin /usr/lib/vst3/CORVALISK.vst3 --bits 32 "$work/built/demo-input.wav" \
    "$work/hosted.wav" --compare "$work/built/demo-output.wav" > /dev/null || fail "the installed VST3 renders otherwise"
check "the installed VST3 bundle renders it identically in a VST3 host"
man -l /usr/share/man/man1/corvalisk-render.1.gz 2>/dev/null | grep -q -- "--preset" || fail "the man page lacks --preset"
check "man corvalisk-render documents the options"

sudo_if_needed dpkg -r corvalisk > /dev/null
[ "$(dpkg-query -W -f='${Status}' corvalisk 2>/dev/null)" = "deinstall ok config-files" ] \
    && sudo_if_needed dpkg --purge corvalisk > /dev/null
dpkg-query -W corvalisk > /dev/null 2>&1 && [ "$(dpkg-query -W -f='${Status}' corvalisk)" != "unknown ok not-installed" ] \
    && fail "corvalisk is still known to dpkg"
while read -r path; do
    [ -d "$path" ] && [ -n "$(ls -A "$path")" ] && continue # a folder other packages share
    [ -e "$path" ] && fail "$path is left after removal"
done < "$work/files"
check "dpkg -r and --purge leave no file of the package behind"

echo "== the Windows installer, under Wine in a fresh prefix"
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_run() { "$root/tests/with_display.sh" wine "$@"; }
drive=$WINEPREFIX/drive_c
wine_run "$setup" /S
wineserver -w
bundle="$drive/Program Files/Common Files/VST3/CORVALISK.vst3"
[ -f "$bundle/Contents/x86_64-win/CORVALISK.vst3" ] || fail "the module is not where hosts look for it"
check 'the module is at C:\Program Files\Common Files\VST3\CORVALISK.vst3\Contents\x86_64-win\CORVALISK.vst3'
[ "$(ls "$drive/ProgramData/VST3 Presets/mondevolti/CORVALISK/"*.vstpreset | wc -l)" -eq 8 ] \
    || fail "the factory presets are not in the shared VST3 preset folder"
check 'the 8 factory presets are in C:\ProgramData\VST3 Presets\mondevolti\CORVALISK'

key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvalisk'
wine_run reg query "$key" /reg:64 | tr -d '\r' > "$work/key.txt"
for value in "DisplayName.*Corvalisk $version" "DisplayVersion.*$version" "Publisher.*mondevolti" \
    'InstallLocation.*Program Files\\Corvalisk' 'UninstallString.*uninstall.exe'; do
    grep -q "$value" "$work/key.txt" || fail "the uninstall key lacks $value"
done
check "the uninstall key names the product, version, publisher, location and uninstaller"

wine_run "$windows/tools/corvalisk-render.exe" --quiet --plugin 'C:\Program Files\Common Files\VST3\CORVALISK.vst3' \
    --bits 32 "$work/built/demo-input.wav" "$work/windows.wav"
/usr/bin/python3 "$root/tests/windows/compare_wav.py" "$work/built/demo-output.wav" "$work/windows.wav" 1e-5 | sed 's/^/  /'
check "the installed module renders the demonstration as the Linux build does"

# What a user and other vendors put beside ours must survive the uninstaller.
presets="$drive/ProgramData/VST3 Presets/mondevolti/CORVALISK"
echo "a user's own preset" > "$presets/My Own.vstpreset"
echo "a user's note" > "$drive/Program Files/Common Files/VST3/notes.txt"
other="$drive/Program Files/Common Files/VST3/Other.vst3/Contents/x86_64-win"
mkdir -p "$other" && echo "another vendor's plug-in" > "$other/Other.vst3"
wine_run "$drive/Program Files/Corvalisk/uninstall.exe" /S
wineserver -w
for left in "$bundle" "$presets"/[A-Z]*[a-z].vstpreset "$drive/Program Files/Corvalisk"; do
    [ "$left" = "$presets/My Own.vstpreset" ] && continue
    [ -e "$left" ] && fail "$left is left after uninstalling"
done
for kept in "$presets/My Own.vstpreset" "$drive/Program Files/Common Files/VST3/notes.txt" "$other/Other.vst3"; do
    [ -f "$kept" ] || fail "the uninstaller removed $kept, which it did not install"
done
wine_run reg query "$key" /reg:64 > /dev/null 2>&1 && fail "the uninstall key is left after uninstalling"
check "the silent uninstaller removes its files and the key, and leaves a user's preset and file and another vendor's plug-in"
