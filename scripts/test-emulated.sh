#!/usr/bin/env bash
# The kernel build chosen on older processors, which qemu-user emulates (tests/older_cpus.sh), on
# the build scripts/test.sh made.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" build test emulation
"$root/scripts/build.sh" -DCORVALISK_BUILD_TESTS=ON
ctest --test-dir "${BUILD_DIR:-$root/build}" --output-on-failure --label-regex emulated
