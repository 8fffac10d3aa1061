#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan on) and runs each for
# FUZZ_SECONDS (default 60) from its seed corpus; crashes land in fuzz/crashes/. FUZZ_TARGETS
# picks some of them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
read -r -a targets <<< "${FUZZ_TARGETS:-state processor audio_file state_file render_options}"
build=$root/build-fuzz
"$root/scripts/setup.sh" build fuzz

# Light optimisation and line tables only: reports name their lines, and JUCE builds in half the time.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVALISK_FUZZ=ON \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
    -DCORVALISK_SANITIZERS=address,undefined -DCORVALISK_BUILD_TESTS=OFF -DCORVALISK_BUILD_BENCHMARKS=OFF \
    > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" --target "${targets[@]/#/corvalisk_fuzz_}"

mkdir -p "$root/fuzz/crashes"
# Everything the fuzzers found before comes first, as regression inputs.
for target in "${targets[@]}"; do
    ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/corvalisk_fuzz_$target" -timeout=10 "$root/fuzz/regressions/$target"-* \
        > "$build/regressions-$target.log" 2>&1 || { tail -n 40 "$build/regressions-$target.log"; exit 1; }
    echo "regression inputs for $target: $(ls "$root/fuzz/regressions/$target"-* | wc -l) pass"
done

# Each fuzzer runs on one core: as many at a time as there are cores, each from a copy of its corpus.
fuzz() { # target
    local corpus status=0
    corpus=$(mktemp -d)
    cp "$root/fuzz/corpus/$1"/* "$corpus/"
    ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/corvalisk_fuzz_$1" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$root/fuzz/crashes/$1-" -max_len=65536 "$corpus" > "$build/fuzz-$1.log" 2>&1 || status=$?
    rm -rf "$corpus"
    return "$status"
}
echo "== fuzzing ${targets[*]} for ${seconds}s each, $(nproc) at a time"
pids=()
for target in "${targets[@]}"; do
    [ "$(jobs -rp | wc -l)" -lt "$(nproc)" ] || wait -n || true
    fuzz "$target" &
    pids+=($!)
done
failed=()
for i in "${!targets[@]}"; do
    target=${targets[$i]} log=$build/fuzz-${targets[$i]}.log
    status=0
    wait "${pids[$i]}" || status=$?
    echo "== $target"
    grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss|SUMMARY|.*fuzzer:)|cov:" "$log" | tail -n 6
    if [ "$status" -ne 0 ]; then tail -n 40 "$log"; failed+=("$target"); fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzzing ${failed[*]} failed; the inputs are in fuzz/crashes/"; exit 1; }
