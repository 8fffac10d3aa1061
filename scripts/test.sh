#!/usr/bin/env bash
# Sets up, builds (with the tests and the benchmarks) and runs the test suite, but for the tests on
# emulated processors (scripts/test-emulated.sh). Arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" build test
"$root/scripts/build.sh" -DCORVALISK_BUILD_TESTS=ON -DCORVALISK_BUILD_BENCHMARKS=ON
ctest --test-dir "${BUILD_DIR:-$root/build}" --output-on-failure -j2 --label-exclude emulated "$@"
