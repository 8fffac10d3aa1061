// Every build of tanhBlock's loop against std::tanh for every one of the 2^32 float bit patterns, with denormals
// kept and with them flushed (as processBlock runs), comparing bits, NaNs included.

#include "processor/BlockTanh.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace
{
constexpr std::uint64_t patternCount = std::uint64_t { 1 } << 32;
constexpr std::uint32_t sliceSize = 1u << 12;

struct Mismatches
{
    std::atomic<std::uint64_t> count { 0 };
    std::atomic<std::uint32_t> firstInput { 0 };
};

std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

void compareSlices (const corvalisk::TanhLoop& loop, std::uint64_t firstSlice, std::uint64_t step, bool flushDenormals,
                    Mismatches& mismatches)
{
    std::optional<juce::ScopedNoDenormals> noDenormals;
    if (flushDenormals)
        noDenormals.emplace();

    std::vector<float> input (sliceSize), block (sliceSize);

    for (auto start = firstSlice * sliceSize; start < patternCount; start += step * sliceSize)
    {
        for (std::uint32_t i = 0; i < sliceSize; ++i)
        {
            const auto bits = static_cast<std::uint32_t> (start + i);
            std::memcpy (&input[i], &bits, sizeof bits);
        }

        block = input;
        loop.run (block.data(), static_cast<int> (sliceSize));

        for (std::uint32_t i = 0; i < sliceSize; ++i)
            if (bitsOf (block[i]) != bitsOf (std::tanh (input[i])) && mismatches.count++ == 0)
                mismatches.firstInput = bitsOf (input[i]);
    }
}

bool checkEveryInput (const corvalisk::TanhLoop& loop, bool flushDenormals)
{
    const auto threads = std::max (1u, std::thread::hardware_concurrency());
    Mismatches mismatches;
    std::vector<std::thread> workers;

    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back ([&, t] { compareSlices (loop, t, threads, flushDenormals, mismatches); });

    for (auto& worker : workers)
        worker.join();

    std::printf (
        "%s, %s: %llu of %llu inputs differ", loop.name, flushDenormals ? "denormals flushed" : "denormals kept",
        static_cast<unsigned long long> (mismatches.count.load()), static_cast<unsigned long long> (patternCount));
    if (mismatches.count > 0)
        std::printf (", the first 0x%08x", mismatches.firstInput.load());
    std::printf ("\n");
    std::fflush (stdout);
    return mismatches.count == 0;
}
} // namespace

int main()
{
    auto allSame = true;

    for (const auto& loop : corvalisk::runnableTanhLoops())
        for (const auto flush : { false, true })
            allSame = checkEveryInput (loop, flush) && allSame;

    return allSame ? 0 : 1;
}
