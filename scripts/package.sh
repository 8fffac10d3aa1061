#!/usr/bin/env bash
# Turns the Release builds into dist/: the Debian package (from build/), the Windows installer
# and zip (from build-windows/, with the factory presets the Linux build wrote), and SHA256SUMS.
# Everything is made aside and moved into dist/ only once all of it is complete. Timestamps
# come from the last commit (SOURCE_DATE_EPOCH), so that the same commit gives the same files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
windows=${WINDOWS_BUILD_DIR:-$root/build-windows}
dist=${DIST_DIR:-$root/dist}

fail() { echo "package.sh: $*" >&2; exit 1; }

version=$(sed -n 's/^project(Corvalisk VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no version in $root/CMakeLists.txt"
[ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] \
    || fail "the working tree has uncommitted changes: version $version would not say what is packaged"
for tree in "$build" "$windows"; do
    cache=$tree/CMakeCache.txt
    [ -f "$cache" ] || fail "no build in $tree: run scripts/build.sh and scripts/build-windows.sh first"
    grep -qx "CMAKE_BUILD_TYPE:STRING=Release" "$cache" || fail "$tree is not a Release build"
    [ "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")" = "$version" ] \
        || fail "$tree was built for another version than $version: build it again"
done
changelog_version=$(sed -n '1s/^corvalisk (\([^)]*\)).*/\1/p' "$root/packaging/linux/changelog")
[ "$changelog_version" = "$version" ] || fail "packaging/linux/changelog describes $changelog_version, not $version"

artefacts=$build/CORVALISK_artefacts/Release
windows_bundle=$windows/CORVALISK_artefacts/Release/VST3/CORVALISK.vst3
for needed in "$artefacts/VST3/CORVALISK.vst3" "$artefacts/LV2/CORVALISK.lv2/presets.ttl" \
    "$artefacts/Standalone/CORVALISK" "$build/tools/corvalisk-render" "$build/presets/vst3/Kick Thump.vstpreset" \
    "$windows_bundle/Contents/x86_64-win/CORVALISK.vst3"; do
    [ -e "$needed" ] || fail "the build lacks $needed: run scripts/build.sh and scripts/build-windows.sh first"
done

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/out"

# Debian package ------------------------------------------------------------------------------
deb=$stage/deb
install -d "$deb/usr/lib/vst3" "$deb/usr/lib/lv2" "$deb/usr/bin" "$deb/usr/share/applications" \
    "$deb/usr/share/icons/hicolor/scalable/apps" "$deb/usr/share/man/man1" "$deb/usr/share/doc/corvalisk" \
    "$deb/usr/share/vst3/presets/mondevolti/CORVALISK" "$deb/DEBIAN"
cp -r "$artefacts/VST3/CORVALISK.vst3" "$deb/usr/lib/vst3/"
cp -r "$artefacts/LV2/CORVALISK.lv2" "$deb/usr/lib/lv2/"
install -m 0755 "$artefacts/Standalone/CORVALISK" "$deb/usr/bin/corvalisk"
install -m 0755 "$build/tools/corvalisk-render" "$deb/usr/bin/corvalisk-render"
install -m 0644 "$build"/presets/vst3/*.vstpreset "$deb/usr/share/vst3/presets/mondevolti/CORVALISK/"
install -m 0644 "$root/packaging/linux/corvalisk.desktop" "$deb/usr/share/applications/"
install -m 0644 "$root/packaging/linux/corvalisk.svg" "$deb/usr/share/icons/hicolor/scalable/apps/"
install -m 0644 "$root/packaging/linux/copyright" "$deb/usr/share/doc/corvalisk/"
gzip -9n < "$root/packaging/linux/changelog" > "$deb/usr/share/doc/corvalisk/changelog.gz"
gzip -9n < "$root/packaging/linux/corvalisk.1" > "$deb/usr/share/man/man1/corvalisk.1.gz"
help2man --no-info --version-string="$version" --source="Corvalisk $version" \
    --name="render audio files through the Corvalisk band-pass parallel dynamics processor" \
    "$build/tools/corvalisk-render" | gzip -9n > "$deb/usr/share/man/man1/corvalisk-render.1.gz"

# Stripped as Debian's own packages are; plug-in modules are not executables.
find "$deb/usr/lib" -name '*.so' -exec strip --remove-section=.comment --remove-section=.note --strip-unneeded {} +
find "$deb/usr/lib" -name '*.so' -exec chmod 0644 {} +
strip --remove-section=.comment --remove-section=.note "$deb/usr/bin/corvalisk" "$deb/usr/bin/corvalisk-render"
find "$deb" -type d -exec chmod 0755 {} +

# Depends: what the binaries really link, as dpkg-shlibdeps reads it.
mkdir -p "$stage/shlibs/debian"
printf 'Source: corvalisk\n\nPackage: corvalisk\nArchitecture: amd64\n' > "$stage/shlibs/debian/control"
binaries=("$deb"/usr/bin/* "$deb"/usr/lib/vst3/CORVALISK.vst3/Contents/x86_64-linux/CORVALISK.so
          "$deb"/usr/lib/lv2/CORVALISK.lv2/libCORVALISK.so)
depends=$(cd "$stage/shlibs" && dpkg-shlibdeps -O "${binaries[@]}" | sed -n 's/^shlibs:Depends=//p')

cat > "$deb/DEBIAN/control" <<EOF
Package: corvalisk
Version: $version
Architecture: amd64
Maintainer: Mondevolti <corvalisk@mondevolti.org>
Installed-Size: $(du -sk --exclude=DEBIAN "$deb" | cut -f1)
Depends: $depends
Section: sound
Priority: optional
Description: band-pass parallel dynamics processor (VST3, LV2, standalone)
 Corvalisk isolates a band around a centre frequency, compresses it against a
 threshold that follows the band's own long-term level, saturates it, mixes it
 in parallel with the untouched input and soft-clips the sum. Four knobs set
 the Frequency, Q, Parallel Amount and Saturation; nine bars show the
 compressor at work.
 .
 This package holds the VST3 and LV2 plug-ins, with eight factory presets for
 each, a standalone application for JACK and ALSA, and corvalisk-render, which
 runs the processor over WAV, AIFF and FLAC files.
EOF
(cd "$deb" && find usr -type f | LC_ALL=C sort | xargs -d '\n' md5sum > DEBIAN/md5sums)
chmod 0644 "$deb/DEBIAN/control" "$deb/DEBIAN/md5sums"
find "$deb" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group -Zxz --build "$deb" "$stage/out/corvalisk_${version}_amd64.deb" > /dev/null

# Windows installer and zip -------------------------------------------------------------------
win=$stage/windows
installer=Corvalisk-$version-win64-setup.exe
mkdir -p "$win/VST3 Presets/mondevolti/CORVALISK"
cp -r "$windows_bundle" "$win/"
cp "$build"/presets/vst3/*.vstpreset "$win/VST3 Presets/mondevolti/CORVALISK/"
cat > "$win/INSTALL.txt" <<EOF
Corvalisk $version for 64-bit Windows (VST3)

Copy the folder CORVALISK.vst3 into C:\\Program Files\\Common Files\\VST3\\ and let the host
scan its plug-ins again. The factory presets go into
C:\\ProgramData\\VST3 Presets\\mondevolti\\CORVALISK\\ (all users) or
Documents\\VST3 Presets\\mondevolti\\CORVALISK\\ (you alone).

Or run $installer, which does both and can be uninstalled from the Windows settings.
EOF
# What the uninstaller removes by name: the files the installer writes, then their folders
# deepest first (each only once empty).
windows_path() { printf '%s' "$1" | tr '/' '\\'; }
{
    (cd "$win" && find CORVALISK.vst3 -type f | LC_ALL=C sort) | while read -r file; do
        echo "  Delete \"\$COMMONFILES64\\VST3\\$(windows_path "$file")\""
    done
    (cd "$win" && find CORVALISK.vst3 -type d | LC_ALL=C sort -r) | while read -r folder; do
        echo "  RMDir \"\$COMMONFILES64\\VST3\\$(windows_path "$folder")\""
    done
    (cd "$win/VST3 Presets/mondevolti/CORVALISK" && ls -1 *.vstpreset | LC_ALL=C sort) | while read -r preset; do
        echo "  Delete \"\${PRESET_FOLDER}\\$preset\""
    done
} > "$stage/installed.nsh"
# The installer keeps each file's time: the times too are the commit's.
find "$win" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
makensis -V2 -DVERSION="$version" -DBUNDLE="$win/CORVALISK.vst3" -DPRESETS="$win/VST3 Presets/mondevolti/CORVALISK" \
    -DINSTALLED="$stage/installed.nsh" -DOUTFILE="$stage/out/$installer" "$root/packaging/windows/installer.nsi"

(cd "$win" && find CORVALISK.vst3 "VST3 Presets" INSTALL.txt -print | LC_ALL=C sort \
    | TZ=UTC zip -X -q -@ "$stage/out/Corvalisk-$version-win64.zip")

# Checksums, and into dist/ -------------------------------------------------------------------
(cd "$stage/out" && sha256sum -- * > SHA256SUMS)
mkdir -p "$dist"
for file in "$stage/out"/*; do
    mv -f "$file" "$dist/"
done
echo "dist/:"
(cd "$dist" && for file in $(awk '{ print $2 }' SHA256SUMS) SHA256SUMS; do
    printf '  %10d  %s\n' "$(stat -c %s "$file")" "$file"
done)
