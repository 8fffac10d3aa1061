#!/usr/bin/env bash
# Checks what scripts/package.sh put in dist/, with the real tools: lintian on the source and
# binary packages; the packages installed with dpkg, their metadata validated (lv2_validate,
# desktop-file-validate, appstreamcli), found by LV2 and VST3 hosts, rendering as the build does,
# and removed without a trace; the installer run silently under Wine in a fresh prefix, its module
# rendering as the Linux build does, a second installation going where the first went, and the
# uninstaller removing exactly what was installed. Installing needs root, or sudo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
windows=${WINDOWS_BUILD_DIR:-$root/build-windows}
dist=${DIST_DIR:-$root/dist}
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
changes=$dist/corvalisk_${version}_amd64.changes
setup=$dist/Corvalisk-$version-win64-setup.exe
packages=(corvalisk corvalisk-lv2 corvalisk-vst3 corvalisk-standalone corvalisk-render)

"$root/scripts/setup.sh" package-checks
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
refuses "no build in $work/none" env WINDOWS_BUILD_DIR="$work/none" DIST_DIR="$work/dist" "$root/scripts/package.sh"
git clone -q "$root" "$work/clone"
echo "a change" >> "$work/clone/README.md"
refuses "uncommitted changes" env WINDOWS_BUILD_DIR="$windows" DIST_DIR="$work/dist" "$work/clone/scripts/package.sh"
git -C "$work/clone" checkout -q README.md
sed -i "1s/($version)/(9.9.9)/" "$work/clone/debian/changelog"
git -C "$work/clone" -c user.name=test -c user.email=test@example.org commit -qam "another version"
refuses "another version than debian/changelog's 9.9.9" env WINDOWS_BUILD_DIR="$windows" DIST_DIR="$work/dist" \
    "$work/clone/scripts/package.sh"

echo "== dist/"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) && check "SHA256SUMS matches every file"
for package in "${packages[@]}"; do
    [ -f "$dist/${package}_${version}_amd64.deb" ] || fail "no ${package}_${version}_amd64.deb"
done
[ -f "$dist/corvalisk_${version}.dsc" ] && [ -f "$dist/corvalisk_${version}.tar.xz" ] || fail "no source package"
check "the source package and the ${#packages[@]} binary packages"

echo "== lintian on the source and binary packages"
status=0
lintian --fail-on error,warning --display-info "$changes" > "$work/lintian.txt" 2>&1 || status=$?
sed 's/^/  /' "$work/lintian.txt"
[ "$status" -eq 0 ] || fail "lintian found errors or warnings"
check "no errors or warnings"

echo "== the Debian packages"
debs=()
for package in "${packages[@]}"; do debs+=("$dist/${package}_${version}_amd64.deb"); done
sudo_if_needed dpkg -i "${debs[@]}" > /dev/null
for package in "${packages[@]}"; do dpkg-query -L "$package"; done > "$work/files"
check "dpkg -i installs all ${#packages[@]}"

lv2_validate /usr/lib/lv2/CORVALISK.lv2/*.ttl > "$work/lv2-validate.txt" 2>&1 || fail "lv2_validate: $(tail -n 20 "$work/lv2-validate.txt")"
grep -Eq "^(error|warning):" "$work/lv2-validate.txt" && fail "lv2_validate: $(cat "$work/lv2-validate.txt")"
check "lv2_validate: $(tail -n 1 "$work/lv2-validate.txt")"
desktop-file-validate /usr/share/applications/org.mondevolti.corvalisk.desktop || fail "desktop-file-validate"
check "desktop-file-validate accepts the menu entry"
appstreamcli validate --no-net /usr/share/metainfo/org.mondevolti.corvalisk.metainfo.xml > "$work/appstream.txt" 2>&1 \
    || fail "appstreamcli: $(cat "$work/appstream.txt")"
check "appstreamcli validate --no-net accepts the AppStream metadata"

LV2_PATH=/usr/lib/lv2 lv2ls | grep -qx "urn:mondevolti:corvalisk" || fail "lv2ls does not list the plug-in"
check "lv2ls lists urn:mondevolti:corvalisk from /usr/lib/lv2"
LV2_PATH=/usr/lib/lv2 lv2info urn:mondevolti:corvalisk > "$work/lv2info.txt"
grep -q "Class: *Compressor Plugin" "$work/lv2info.txt" || fail "lv2info does not class the plug-in as a compressor"
grep -q "Author Email: *mailto:corvalisk@mondevolti.org" "$work/lv2info.txt" || fail "lv2info shows no author's address"
sed -n '/Presets:/,/^\t[A-Z]/p' "$work/lv2info.txt" > "$work/lv2-presets.txt"
/usr/bin/corvalisk-render --list-presets | cut -d: -f1 > "$work/factory-presets.txt"
while read -r name; do
    grep -q "^[[:space:]]*$name\$" "$work/lv2-presets.txt" || fail "lv2info does not list the preset $name"
done < "$work/factory-presets.txt"
check "lv2info: a compressor with its author's address and the $(wc -l < "$work/factory-presets.txt") factory presets"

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

for page in corvalisk corvalisk-render; do
    man -l "/usr/share/man/man1/$page.1.gz" > "$work/$page.man" 2>/dev/null
    grep -q "SEE ALSO" "$work/$page.man" || fail "man $page has no SEE ALSO"
done
grep -q -- "--snapshot FILE.png" "$work/corvalisk-render.man" && grep -q -- "--preset" "$work/corvalisk-render.man" \
    || fail "man corvalisk-render does not document the options"
[ "$(grep -c "^       corvalisk-render " "$work/corvalisk-render.man")" -ge 5 ] || fail "man corvalisk-render runs its usage lines together"
check "man corvalisk and corvalisk-render: every option, each usage on its line, SEE ALSO"
grep -q "The nine analysis bars" /usr/share/doc/corvalisk/manual.html || fail "no manual in /usr/share/doc/corvalisk"
check "the manual is /usr/share/doc/corvalisk/manual.html"
(unset DISPLAY; /usr/bin/corvalisk 2> "$work/standalone.txt") && fail "the standalone started without a display"
grep -q "^corvalisk: cannot open a window" "$work/standalone.txt" || fail "the standalone did not say why it cannot start"
check "without a display the standalone says why and ends"

sudo_if_needed dpkg -r "${packages[@]}" > /dev/null
sudo_if_needed dpkg --purge "${packages[@]}" > /dev/null 2>&1 # nothing is left to purge: no package has a conffile
for package in "${packages[@]}"; do
    [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)" = "unknown ok not-installed" ] \
        || ! dpkg-query -W "$package" > /dev/null 2>&1 || fail "$package is still known to dpkg"
done
while read -r path; do
    [ -d "$path" ] && [ -n "$(ls -A "$path")" ] && continue # a folder other packages share
    [ -e "$path" ] && fail "$path is left after removal"
done < "$work/files"
check "dpkg -r and --purge leave no file of the packages behind"

echo "== the Windows installer, under Wine in a fresh prefix"
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_run() { "$root/tests/with_display.sh" wine "$@"; }
drive=$WINEPREFIX/drive_c
wine_run "$setup" /S
wineserver -w
bundle="$drive/Program Files/Common Files/VST3/CORVALISK.vst3"
module="$bundle/Contents/x86_64-win/CORVALISK.vst3"
[ -f "$module" ] || fail "the module is not where hosts look for it"
x86_64-w64-mingw32-objdump -h "$module" | grep -q "\.debug_" && fail "the installed module carries debug sections"
check 'the module, stripped, is at C:\Program Files\Common Files\VST3\CORVALISK.vst3\Contents\x86_64-win\CORVALISK.vst3'
presets="$drive/ProgramData/VST3 Presets/mondevolti/CORVALISK"
[ "$(ls "$presets/"*.vstpreset | wc -l)" -eq 8 ] || fail "the factory presets are not in the shared VST3 preset folder"
check 'the 8 factory presets are in C:\ProgramData\VST3 Presets\mondevolti\CORVALISK'
home="$drive/Program Files/Corvalisk"
for document in manual.html LICENSE.txt "licences/Great Vibes font (OFL-1.1).txt" licences/JUCE.txt licences/xsimd.txt; do
    [ -f "$home/$document" ] || fail "the installation lacks $document"
done
[ -f "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Corvalisk/Corvalisk manual.lnk" ] \
    || fail "no Start-menu entry for the manual"
check 'the manual (in the Start menu too), the GPL and the licences of what the module holds'

key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvalisk'
wine_run reg query "$key" /reg:64 | tr -d '\r' > "$work/key.txt"
for value in "DisplayName.*Corvalisk $version" "DisplayVersion.*$version" "Publisher.*mondevolti" \
    'InstallLocation.*Program Files\\Corvalisk' 'UninstallString.*uninstall.exe' 'DisplayIcon.*uninstall.exe' \
    'EstimatedSize.*0x[0-9a-f]'; do
    grep -q "$value" "$work/key.txt" || fail "the uninstall key lacks $value"
done
check "the uninstall key names the product, version, publisher, location, icon, size and uninstaller"

wine_run "$windows/tools/corvalisk-render.exe" --quiet --plugin 'C:\Program Files\Common Files\VST3\CORVALISK.vst3' \
    --bits 32 "$work/built/demo-input.wav" "$work/windows.wav"
/usr/bin/python3 "$root/tests/windows/compare_wav.py" "$work/built/demo-output.wav" "$work/windows.wav" 1e-5 | sed 's/^/  /'
check "the installed module renders the demonstration as the Linux build does"

# What a user and other vendors put beside ours must survive the uninstaller.
echo "a user's own preset" > "$presets/My Own.vstpreset"
echo "a user's note" > "$drive/Program Files/Common Files/VST3/notes.txt"
other="$drive/Program Files/Common Files/VST3/Other.vst3/Contents/x86_64-win"
mkdir -p "$other" && echo "another vendor's plug-in" > "$other/Other.vst3"
wine_run "$home/uninstall.exe" /S
wineserver -w
[ -e "$bundle" ] && fail "the bundle is left after uninstalling"
[ -e "$home" ] && fail "$home is left after uninstalling"
[ "$(ls "$presets")" = "My Own.vstpreset" ] || fail "the uninstaller left factory presets or took the user's: $(ls "$presets")"
for kept in "$presets/My Own.vstpreset" "$drive/Program Files/Common Files/VST3/notes.txt" "$other/Other.vst3"; do
    [ -f "$kept" ] || fail "the uninstaller removed $kept, which it did not install"
done
wine_run reg query "$key" /reg:64 > /dev/null 2>&1 && fail "the uninstall key is left after uninstalling"
check "the silent uninstaller removes its files and key, and leaves a user's preset and file and another vendor's plug-in"

# A second installation goes where the first did: nothing of the first is orphaned.
wine_run "$setup" /S '/D=C:\Audio\Corvalisk'
wineserver -w
wine_run "$setup" /S
wineserver -w
[ -f "$drive/Audio/Corvalisk/uninstall.exe" ] && [ ! -e "$home" ] || fail "the second installation went elsewhere"
wine_run "$drive/Audio/Corvalisk/uninstall.exe" /S
wineserver -w
[ -e "$drive/Audio/Corvalisk" ] && fail "C:\\Audio\\Corvalisk is left after uninstalling"
check 'installed again without /D, it goes where /D=C:\Audio\Corvalisk put it, and uninstalls from there'
