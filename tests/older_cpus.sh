#!/usr/bin/env bash
# The kernel build chosen on processors the build machine is not: qemu-user emulates them.
# A processor without AVX2 (Nehalem), one whose operating system does not save the AVX
# registers (no XSAVE) and ones without FMA or AVX2 get the SSE2 build; Haswell gets AVX2+FMA.
# Under Nehalem the engine's accuracy tests pass and the built VST3 renders within 1e-5 of the
# build machine's render. Arguments: corvalisk-render, corvalisk_tests, the VST3 bundle.
set -euo pipefail
render=$1 tests=$2 bundle=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for case in "Nehalem SSE2" "Haswell,-xsave SSE2" "Haswell,-fma SSE2" "Haswell,-avx2 SSE2" "Haswell AVX2+FMA"; do
    read -r cpu expected <<< "$case"
    chosen=$(qemu-x86_64 -cpu "$cpu" "$render" --describe | sed -n 's/^kernels: //p')
    [ "$chosen" = "$expected" ] || { echo "-cpu $cpu chose $chosen, not $expected"; exit 1; }
    echo "-cpu $cpu: $chosen"
done

"$render" --quiet --demo "$work/demo"
qemu-x86_64 -cpu Nehalem "$render" --quiet --plugin "$bundle" --bits 32 "$work/demo/demo-input.wav" "$work/nehalem.wav"
"$render" --quiet --plugin "$bundle" --bits 32 "$work/demo/demo-input.wav" "$work/native.wav"
/usr/bin/python3 "$(dirname "$0")/windows/compare_wav.py" "$work/native.wav" "$work/nehalem.wav" 1e-5

qemu-x86_64 -cpu Nehalem "$tests" \
    --gtest_filter='SignalPath.*:Dynamics.*:Detector.*:Saturation.*:Mix.*:EveryRate/AccuracyContract.*/48000' \
    | grep -E '^(SSE2|AVX)|PASSED|FAILED'
