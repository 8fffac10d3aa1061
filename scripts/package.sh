#!/usr/bin/env bash
# Makes dist/: the Debian source package and its binary packages, built by dpkg-buildpackage
# from a clean export of the last commit (debian/); the Windows installer and zip from the Windows
# build (build-windows/), with the presets and the manual that the packages' build made and the
# licences of everything the Windows module holds; and SHA256SUMS over all of it. Everything is
# made aside and moved into dist/ only once all of it is complete. Dates come from
# debian/changelog, so that the same commit gives the same files wherever it is built.
#
# DEB_BUILD_OPTIONS passes on to dpkg-buildpackage (nocheck, where the tests ran already).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
windows=${WINDOWS_BUILD_DIR:-$root/build-windows}
dist=${DIST_DIR:-$root/dist}

fail() { echo "package.sh: $*" >&2; exit 1; }

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
[ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] \
    || fail "the working tree has uncommitted changes: version $version would not say what is packaged"
cache=$windows/CMakeCache.txt
[ -f "$cache" ] || fail "no build in $windows: run scripts/build-windows.sh first"
grep -qx "CMAKE_BUILD_TYPE:STRING=Release" "$cache" || fail "$windows is not a Release build"
[ "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")" = "$version" ] \
    || fail "$windows was built for another version than debian/changelog's $version: build it again"
windows_bundle=$windows/CORVALISK_artefacts/Release/VST3/CORVALISK.vst3
[ -e "$windows_bundle/Contents/x86_64-win/CORVALISK.vst3" ] \
    || fail "the build lacks $windows_bundle: run scripts/build-windows.sh first"
grep -q "<release version=\"$version\"" "$root/packaging/linux/org.mondevolti.corvalisk.metainfo.xml" \
    || fail "the AppStream metadata's releases do not list $version: describe it there as in debian/changelog"

"$root/scripts/setup.sh" package
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$root/debian/changelog" -S Timestamp)}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/out"

# Debian packages ---------------------------------------------------------------------------
source=$stage/corvalisk-$version
mkdir "$source"
git -C "$root" archive HEAD | tar -x -C "$source"
# The compiler cache of the checkout's own builds: a build of the same commit finds its objects.
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
(cd "$source" && dpkg-buildpackage -us -uc -j"$(nproc)") > "$stage/dpkg-buildpackage.log" 2>&1 \
    || { tail -n 60 "$stage/dpkg-buildpackage.log"; fail "dpkg-buildpackage failed (the log's end is above)"; }
changes=$stage/corvalisk_${version}_amd64.changes
built=$("$source/build/tools/corvalisk-render" --version)
[ "$built" = "corvalisk-render $version" ] || fail "the packages' build says \"$built\", not version $version"
cp "$changes" "$stage/out/"
for file in $(sed -n '/^Files:/,/^[A-Z]/s/^ [0-9a-f]\{32\} [0-9]* [^ ]* [^ ]* //p' "$changes"); do
    cp "$stage/$file" "$stage/out/"
done

# Windows installer and zip -------------------------------------------------------------------
win=$stage/windows
installer=Corvalisk-$version-win64-setup.exe
mkdir -p "$win/VST3 Presets/mondevolti/CORVALISK" "$win/documents/licences"
cp -r "$windows_bundle" "$win/"
# Without its debug sections, as the Linux modules are shipped.
x86_64-w64-mingw32-strip --strip-debug "$win/CORVALISK.vst3/Contents/x86_64-win/CORVALISK.vst3"
cp "$source"/build/presets/vst3/*.vstpreset "$win/VST3 Presets/mondevolti/CORVALISK/"
cp "$source/build/manual/manual.html" "$win/documents/"
cp "$root/LICENSE" "$win/documents/LICENSE.txt"
# What the module holds besides Corvalisk's own code, each under its licence.
cp "$root/assets/GreatVibes-OFL.txt" "$win/documents/licences/Great Vibes font (OFL-1.1).txt"
for package in juce-modules-source:JUCE libxsimd-dev:xsimd libexpat1-dev:expat libpng-dev:libpng \
    libjpeg62-turbo-dev:libjpeg-turbo zlib1g-dev:zlib gcc-mingw-w64-base:"GCC runtime" \
    mingw-w64-common:"MinGW-w64 runtime"; do
    cp "/usr/share/doc/${package%%:*}/copyright" "$win/documents/licences/${package#*:}.txt"
done
cat > "$win/documents/INSTALL.txt" <<EOF
Corvalisk $version for 64-bit Windows (VST3)

Run $installer, which does all of this and can be uninstalled from the Windows settings.

By hand: copy the folder CORVALISK.vst3 into C:\\Program Files\\Common Files\\VST3\\, where
every host looks, and let the host scan its plug-ins again. The factory presets go into
C:\\ProgramData\\VST3 Presets\\mondevolti\\CORVALISK\\ (all users) or
Documents\\VST3 Presets\\mondevolti\\CORVALISK\\ (you alone).

manual.html is the manual. Corvalisk is free software under the GNU General Public License,
version 3 (LICENSE.txt); its source is at https://mondevolti.org/corvalisk/. The licences of
what the plug-in is built with are in the folder licences.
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
    (cd "$win/documents" && find . -type f | LC_ALL=C sort) | while read -r file; do
        echo "  Delete \"\$INSTDIR\\$(windows_path "${file#./}")\""
    done
    (cd "$win/documents" && find . -mindepth 1 -type d | LC_ALL=C sort -r) | while read -r folder; do
        echo "  RMDir \"\$INSTDIR\\$(windows_path "${folder#./}")\""
    done
} > "$stage/installed.nsh"
size_kb=$(du -sk "$win/CORVALISK.vst3" "$win/VST3 Presets" "$win/documents" | awk '{ total += $1 } END { print total }')
# The installer keeps each file's time: the times too are the changelog's.
find "$win" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
makensis -V2 -DVERSION="$version" -DBUNDLE="$win/CORVALISK.vst3" -DPRESETS="$win/VST3 Presets/mondevolti/CORVALISK" \
    -DDOCUMENTS="$win/documents" -DINSTALLED="$stage/installed.nsh" -DSIZE_KB="$size_kb" \
    -DOUTFILE="$stage/out/$installer" "$root/packaging/windows/installer.nsi"

mv "$win/documents"/* "$win/"
rmdir "$win/documents"
(cd "$win" && find CORVALISK.vst3 "VST3 Presets" INSTALL.txt manual.html LICENSE.txt licences -print | LC_ALL=C sort \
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
