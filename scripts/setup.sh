#!/usr/bin/env bash
# Installs everything the build and the tests need, from Debian packages.
# Safe to run again: only what is missing is installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  juce-modules-source
  # JUCE's Linux dependencies (GUI, audio, fonts)
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
  libxrandr-dev libxrender-dev libgl1-mesa-dev
  libpng-dev libjpeg-dev zlib1g-dev
  # saved states (expat), audio files (libsndfile), vector maths (xsimd)
  libexpat1-dev libsndfile1-dev libxsimd-dev
  # the renderer's command line (CLI11)
  libcli11-dev
  # tests
  libgtest-dev libbenchmark-dev xvfb xauth x11-utils xdotool liblilv-dev lv2-dev jackd2
  # the editor in hosts' windows: a desktop's settings daemon, and a user's input through the X server
  xsettingsd libxtst-dev
  # pictures of the editor in hosts (scripts/editor-screenshots.sh)
  openbox jalv imagemagick file
  # the pinned default face that pixel tests expect
  fonts-dejavu-core
  # fuzzing (clang with libFuzzer), the Windows cross-build and its checks under Wine
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  dpkg-dev python3-pefile wine wine64
  # packages: the Debian source and binary packages and their checks, the manual, the Windows
  # installer and zip
  debhelper lintian help2man man-db pandoc nsis zip lilv-utils sordi desktop-file-utils appstream
  # older processors, emulated
  qemu-user
)

export DEBIAN_FRONTEND=noninteractive
sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_if_needed apt-get update -qq
  sudo_if_needed apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
