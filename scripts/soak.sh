#!/usr/bin/env bash
# The soak run: one hour of audio (or the number of seconds given) through the processor
# with random automation, checking output bounds, published values and memory use.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" build test
"$root/scripts/build.sh" -DCORVALISK_BUILD_TESTS=ON > /dev/null
"${BUILD_DIR:-$root/build}/tests/corvalisk_soak" "${1:-3600}"
