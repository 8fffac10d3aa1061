#!/usr/bin/env bash
# The kernel builds for different instruction sets must share no code: an inline function that
# the linker merges across objects could put AVX instructions into the SSE2 build. Every symbol
# a kernel object defines for the linker to see (global, weak, unique; in COFF objects every
# COMDAT is global) must carry its own build's name (Avx2.cpp: avx2, any case). Constants are the
# exception: read-only data holds no instructions, and a constant-initialised table is the same
# bytes in every build (unoptimised builds emit the engine's constexpr tables as unique symbols).
# Argument: the objects, as one CMake list. NM names the nm for their format (MinGW's for the
# Windows objects).
set -euo pipefail
nm=${NM:-nm}
IFS=';' read -r -a objects <<< "$1"
status=0
for object in "${objects[@]}"; do
    build=$(basename "$object" | cut -d. -f1)
    shared=$("$nm" -C --defined-only --format=sysv "$object" | awk -F'|' '
        function trim(s) { gsub(/^ +| +$/, "", s); return s }
        trim($3) ~ /^[A-Zu]$/ && trim($7) !~ /^\.(rodata|data\.rel\.ro|rdata)/ { print trim($3), trim($1) }' \
        | grep -v 'DW.ref.__gxx_personality_v0' | grep -iv "$build" || true)
    if [ -n "$shared" ]; then
        echo "$object defines code other objects may share:"; echo "$shared"; status=1
    fi
done
[ "$status" -eq 0 ] && echo "the ${#objects[@]} kernel builds share no code"
exit "$status"
