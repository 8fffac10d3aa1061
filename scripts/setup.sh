#!/usr/bin/env bash
# Installs from Debian packages what the tasks named as arguments need (build, when none is):
#   build           building, installing and running the plug-in and the renderer (run-demo.sh)
#   test            the test suite, and the benchmarks built beside it (test.sh, sanitizers.sh)
#   emulation       the kernels' tests on emulated older processors, qemu-user (test-emulated.sh)
#   fuzz            clang with libFuzzer (fuzz.sh)
#   windows         the MinGW-w64 cross-build, and its checks under Wine (build-windows.sh,
#                   test-windows.sh)
#   package         the Debian packages' Build-Depends (debian/control), NSIS and zip (package.sh)
#   package-checks  lintian, the metadata validators and Wine (test-packages.sh)
#   peers           Debian's LV2 dynamics plug-ins the peer benchmark runs beside ours
#                   (peer-benchmark.sh)
#   screenshots     a desktop and jalv for the pictures of the editor (editor-screenshots.sh)
# Safe to run again: only what is missing is installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

declare -A tasks=(
  # JUCE comes unpacked from its Debian package (see unpack_juce) unless that package is installed.
  [build]="build-essential cmake ninja-build ccache pkgconf
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig-dev libx11-dev libxcomposite-dev
    libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libpng-dev libjpeg-dev zlib1g-dev
    libexpat1-dev libsndfile1-dev libxsimd-dev libcli11-dev fonts-dejavu-core"
  # A virtual display for the window tests, a desktop's settings daemon and a user's input through
  # the X server for the editor's, jackd for the standalone's, lilv for the LV2 host's, Python for
  # comparing renders, strace to hold back, slow and fail the renderer's system calls.
  [test]="libgtest-dev libbenchmark-dev xvfb xauth x11-utils xdotool xsettingsd libxtst-dev liblilv-dev lv2-dev jackd2
    python3 strace"
  # Pictures of the editor in hosts, on a desktop at each scale (editor-screenshots.sh).
  [screenshots]="xvfb xauth x11-utils xdotool xsettingsd openbox jalv imagemagick file jackd2"
  [emulation]="qemu-user python3"
  [fuzz]="clang libclang-rt-14-dev"
  # Debian's source packages of the libraries the module links (apt-get source needs dpkg-dev).
  [windows]="juce-modules-source g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
    dpkg-dev python3 python3-pefile wine wine64 xvfb xauth x11-utils"
  [package]="git nsis zip"
  [package-checks]="git lintian lilv-utils sordi lv2-dev man-db desktop-file-utils appstream wine wine64 xvfb xauth
    x11-utils python3 binutils-mingw-w64-x86-64"
  [peers]="ardour-lv2-plugins calf-plugins lsp-plugins-lv2 x42-plugins zam-plugins lilv-utils"
)

export DEBIAN_FRONTEND=noninteractive
sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
updated=no
apt_update_once() {
  [ "$updated" = yes ] || sudo_if_needed apt-get update -qq
  updated=yes
}
apt_get() {
  apt_update_once
  sudo_if_needed apt-get -y -qq --no-install-recommends "$@"
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# JUCE's package depends on GTK's and WebKit's development files (about 115 packages, 67 MB) for
# modules this build leaves out. Unless the package is installed, the build task unpacks it and
# its data alone into the folder CMakeLists.txt looks in last, with its paths made to point there.
juce_unpacked=${XDG_CACHE_HOME:-$HOME/.cache}/corvalisk/juce
unpack_juce() {
  installed juce-modules-source || [ -f "$juce_unpacked/complete" ] && return
  apt_update_once
  local work
  work=$(mktemp -d)
  (cd "$work" && apt-get download -qq -o APT::Sandbox::User="$(id -un)" juce-modules-source juce-modules-source-data)
  rm -rf "$juce_unpacked"
  mkdir -p "$juce_unpacked"
  for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$juce_unpacked"; done
  rm -rf "$work"
  local replacement
  replacement=$(printf '%s' "$juce_unpacked" | sed 's/[\\&#]/\\&/g') # as sed's replacement reads it
  sed -i "s#\"/usr/#\"$replacement/usr/#g" "$juce_unpacked"/usr/lib/*/cmake/JUCE-*/*.cmake
  touch "$juce_unpacked/complete"
}

missing=()
for task in "${@:-build}"; do
  [ -n "${tasks[$task]:-}" ] || { echo "setup.sh: no task $task (tasks: ${!tasks[*]})" >&2; exit 1; }
  for p in ${tasks[$task]}; do
    installed "$p" || missing+=("$p")
  done
done
[ ${#missing[@]} -eq 0 ] || apt_get install "${missing[@]}"
[[ " ${*:-build} " != *" build "* ]] || unpack_juce

# The packages' build needs what debian/control says, and apt reads it there.
if [[ " $* " == *" package "* ]] && ! (cd "$root" && dpkg-checkbuilddeps > /dev/null 2>&1); then
  apt_get build-dep "$root"
fi
