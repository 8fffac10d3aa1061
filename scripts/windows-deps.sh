#!/usr/bin/env bash
# Cross-builds the static libpng and libjpeg that Debian's JUCE links against, for
# MinGW-w64, from Debian's own source packages. Cached: a second run does nothing.
set -euo pipefail
prefix=${CORVALISK_MINGW_DEPS:-$HOME/.cache/corvalisk/mingw-w64-deps}
[ -f "$prefix/.complete" ] && exit 0

root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A private source list: the machine's own Debian sources, for source packages.
mkdir -p "$work/apt/sources" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
chmod -R a+rwx "$work" # apt downloads as its own user
for file in /etc/apt/sources.list.d/*.sources; do
    [ -e "$file" ] && sed -E 's/^Types:.*/Types: deb-src/' "$file" > "$work/apt/sources/$(basename "$file")"
done
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$work/apt/sources/main.list"
fi
apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/apt/sources"
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache")
apt-get "${apt_options[@]}" -qq update
# The release's own versions: the security archive does not always carry the sources.
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
(cd "$work" && apt-get "${apt_options[@]}" -qq source "libpng1.6/$release" "libjpeg-turbo/$release" > /dev/null)

toolchain=$root/cmake/mingw-w64-x86_64.cmake
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DJUCE_DIR=unused)

cmake -S "$work"/libjpeg-turbo-*/ -B "$work/jpeg" "${common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF > "$work/jpeg.log" 2>&1 || { cat "$work/jpeg.log"; exit 1; }
cmake --build "$work/jpeg" --target install > /dev/null
cp "$work"/libjpeg-turbo-*/jpegint.h "$prefix/include/"

cmake -S "$work"/libpng1.6-*/ -B "$work/png" "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include > "$work/png.log" 2>&1 || { cat "$work/png.log"; exit 1; }
cmake --build "$work/png" --target install > /dev/null

touch "$prefix/.complete"
echo "static libpng and libjpeg for MinGW-w64 in $prefix"
