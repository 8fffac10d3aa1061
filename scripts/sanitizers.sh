#!/usr/bin/env bash
# The test suite under AddressSanitizer + UndefinedBehaviorSanitizer, and the concurrency
# stress test (with the editor tests) under ThreadSanitizer. Each has its own build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
stress_seconds=${CORVALISK_STRESS_SECONDS:-10}
"$root/scripts/setup.sh" build test

# Light optimisation and line tables only: reports name their lines, and JUCE builds in half the time.
light=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
       "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

configure_and_build() { # folder sanitizers [cmake options]
    cmake -S "$root" -B "$root/$1" -G Ninja "${light[@]}" -DCORVALISK_SANITIZERS="$2" \
        -DCORVALISK_BUILD_BENCHMARKS=OFF "${@:3}" > "$root/$1.configure.log" 2>&1 \
        || { cat "$root/$1.configure.log"; exit 1; }
    cmake --build "$root/$1" --target corvalisk_tests
}

# The kernel builds share no code in these builds either.
check_kernel_objects() {
    local objects=("$root/$1"/CMakeFiles/corvalisk_kernels.dir/engine/kernels/*.o)
    "$root/tests/check_kernel_objects.sh" "$(IFS=';'; echo "${objects[*]}")"
}

configure_and_build build-asan address,undefined
check_kernel_objects build-asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export CORVALISK_TEST_SLOWNESS=4 # the window tests wait longer for input and repaints in these builds
export LSAN_OPTIONS="suppressions=$root/tests/lsan-system.supp print_suppressions=0"
# The minute-long accuracy runs at one rate (44.1 kHz): the others take the same code paths.
other_rates=$(printf -- 'EveryRate/AccuracyContract.*/%s:' 8000 22050 32000 48000 96000 176400 192000)
# The tests that drive the editor with a user's X input and wait for it to arrive.
gestures='EditorWindow.KnobDrag*:EditorWindow.KnobKeys*:EditorWindow.KnobRightClick*:EditorWindow.PresetSelector*'
# In two shards at once, one on each core, each on a virtual display of its own (the window tests
# click, type and take the keyboard); the second shard's log is shown whole only if it fails.
shard() { GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=$1 "$root/tests/with_display.sh" \
    "$root/build-asan/tests/corvalisk_tests" --gtest_filter="-${other_rates}${gestures}"; }
shard 1 > "$root/build-asan/second-shard.log" 2>&1 & second=$!
sleep 5 # the displays' numbers are taken one after the other
status=0
shard 0 || status=$?
if wait "$second"; then tail -n 2 "$root/build-asan/second-shard.log"; else cat "$root/build-asan/second-shard.log"; status=1; fi
[ "$status" -eq 0 ]
# Then the gesture tests alone: with both cores busy, X input reaches a sanitized editor too late
# for a popup menu to take a click.
"$root/tests/with_display.sh" "$root/build-asan/tests/corvalisk_tests" --gtest_filter="$gestures"

# The stress test needs only the processor and the editor: no bundles in this build. The gesture
# tests, which drive the editor with X input and wait for it, run in the ASan build alone: under
# ThreadSanitizer's slowdown a user's clicks come too late to be told from a fault.
configure_and_build build-tsan thread -DCORVALISK_HOST_TESTS=OFF
check_kernel_objects build-tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
CORVALISK_STRESS_SECONDS=$stress_seconds \
    "$root/tests/with_display.sh" "$root/build-tsan/tests/corvalisk_tests" --gtest_filter="Stress.*:Editor*.*:-$gestures"
