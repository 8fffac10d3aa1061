#!/usr/bin/env bash
# Cross-builds the Windows x64 VST3 (and corvalisk-render.exe, the Windows host the tests
# use) into build-windows/ with Debian's MinGW-w64.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WINDOWS_BUILD_DIR:-$root/build-windows}
# The compiler's __DATE__ and the linker's PE time stamps are the changelog's, as in the Debian
# build: the same commit gives the same DLL wherever it is built.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$root/debian/changelog" -S Timestamp)}
"$root/scripts/setup.sh" build windows
"$root/scripts/windows-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCORVALISK_BUILD_TESTS=OFF -DCORVALISK_BUILD_BENCHMARKS=OFF \
    > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" --target CORVALISK_VST3 corvalisk-render
echo "Windows bundle: $build/CORVALISK_artefacts/Release/VST3/CORVALISK.vst3"
