#!/usr/bin/python3
"""Compares two 32-bit float WAV files: equal length and channels, and every sample within
TOLERANCE (relative to the reference's peak)."""
import struct
import sys


def read_float_wav(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"compare_wav: {path} is not a WAV file")
    position, channels, samples = 12, None, None
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], struct.unpack_from("<I", data, position + 4)[0]
        body = data[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            format_tag, channels = struct.unpack_from("<HH", body)
            bits = struct.unpack_from("<H", body, 14)[0]
            if bits != 32 or format_tag not in (3, 0xFFFE):
                raise SystemExit(f"compare_wav: {path} is not 32-bit float")
        elif chunk == b"data":
            samples = struct.unpack(f"<{size // 4}f", body[: size // 4 * 4])
        position += 8 + size + (size & 1)
    return channels, samples


def main(reference_path, other_path, tolerance):
    (channels_a, a), (channels_b, b) = read_float_wav(reference_path), read_float_wav(other_path)
    if channels_a != channels_b or len(a) != len(b):
        raise SystemExit("compare_wav: the files differ in channels or length")
    peak = max(abs(x) for x in a) or 1.0
    worst = max(abs(x - y) for x, y in zip(a, b))
    print(f"compare_wav: {len(a)} samples, largest difference {worst:.3g} ({worst / peak:.3g} of the peak)")
    if worst > tolerance * peak:
        raise SystemExit(f"compare_wav: difference above {tolerance} of the peak")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], float(sys.argv[3]))
