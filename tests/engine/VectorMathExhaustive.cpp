// Every float of the range the signal path feeds each vector function, through every build of
// the kernels this processor can run, against the function computed in higher precision: the
// largest error in units in the last place must stay within the function's bound. Runs with
// denormals flushed, as the signal path does.

#include "engine/kernels/RunnableKernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace
{
using corvalisk::kernels::Kernels;

int64_t orderedBits (double x)
{
    int64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits < 0 ? INT64_MIN - bits : bits;
}

int64_t orderedBits (float x)
{
    int32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits < 0 ? INT32_MIN - bits : bits;
}

template <typename T> int64_t ulpsBetween (T a, T b)
{
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b) ? 0 : INT64_MAX;
    return std::llabs (orderedBits (a) - orderedBits (b));
}

/** What a flushed-denormal computation gives for a result: zero below the normal range. */
float flushed (double x)
{
    return std::abs (x) < FLT_MIN ? 0.0f : (float) x;
}

struct FloatFunction
{
    const char* name;
    void (*Kernels::*run) (float*, int);
    double (*reference) (double);
    float lowest, highest; // every float from the one to the other
    int64_t boundUlps;
};

const FloatFunction floatFunctions[] = {
    // Time constants at any sample rate (down to nothing), wet gains in dB times ln 10 / 20: a
    // band path limited to 300 dB over full scale makes up at most about 280 dB, 32 here.
    { "exp", &Kernels::exp, [] (double x) { return std::exp (x); }, -104.0f, 64.0f, 2 },
    // Detector levels from 1e-8 up, wet gains and drives: everything positive.
    { "log10", &Kernels::log10, [] (double x) { return std::log10 (x); }, FLT_MIN, FLT_MAX, 1 },
    // The saturator and the clipper see any sample at all.
    { "tanh", &Kernels::tanh, [] (double x) { return std::tanh (x); }, -FLT_MAX, FLT_MAX, 1 },
};

/** The bit patterns of every float from lowest to highest, as runs of increasing patterns. */
std::vector<std::pair<uint32_t, uint32_t>> patternRuns (float lowest, float highest)
{
    auto bits = [] (float x)
    {
        uint32_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    };
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    if (lowest < 0.0f)
        runs.emplace_back (bits (std::min (highest, -0.0f)), bits (lowest)); // negatives run backwards
    if (highest >= 0.0f)
        runs.emplace_back (bits (std::max (lowest, 0.0f)), bits (highest));
    return runs;
}

/** The largest error one thread found, and where: each thread keeps its own, combined once all
    have joined. */
struct Worst
{
    int64_t ulps = 0;
    float input = 0.0f;
};

void checkSlices (const Kernels& build, const FloatFunction& function, uint32_t first, uint32_t last, int thread,
                  int threads, Worst& worst)
{
#if defined(__SSE2__)
    _mm_setcsr (_mm_getcsr() | 0x8040);
#endif
    constexpr uint32_t slice = 1 << 14;
    std::vector<float> input (slice), output (slice);
    for (uint64_t start = first + (uint64_t) thread * slice; start <= last; start += (uint64_t) threads * slice)
    {
        const auto count = (uint32_t) std::min<uint64_t> (slice, (uint64_t) last - start + 1);
        for (uint32_t i = 0; i < count; ++i)
        {
            const auto pattern = (uint32_t) (start + i);
            std::memcpy (&input[i], &pattern, sizeof pattern);
        }
        output = input;
        (build.*function.run) (output.data(), (int) count);
        for (uint32_t i = 0; i < count; ++i)
        {
            const auto error = ulpsBetween (output[i], flushed (function.reference ((double) input[i])));
            if (error > worst.ulps)
                worst = { error, input[i] };
        }
    }
}

int64_t worstFloatError (const Kernels& build, const FloatFunction& function, float& worstInput)
{
    const auto threads = (int) std::max (1u, std::thread::hardware_concurrency());
    std::vector<Worst> perThread ((size_t) threads);
    for (const auto& [first, last] : patternRuns (function.lowest, function.highest))
    {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back (checkSlices, std::cref (build), std::cref (function), first, last, t, threads,
                               std::ref (perThread[(size_t) t]));
        for (auto& thread : pool)
            thread.join();
    }
    const auto worst = *std::max_element (perThread.begin(), perThread.end(),
                                          [] (const Worst& a, const Worst& b) { return a.ulps < b.ulps; });
    worstInput = worst.input;
    return worst.ulps;
}

/** The exponential in doubles, for the fixed time constants: -1 / (fs 0.001 T) as a float, for
    every float from -250 (1 Hz, 4 ms) to -1e-8; the error counted in double ulps against
    long double. */
int64_t worstDoubleExponentialError (const Kernels& build, double& worstInput)
{
    int64_t worst = 0;
    std::vector<double> arguments, output;
    for (auto x = -250.0f; x <= -1.0e-8f; x = std::nextafter (x, 0.0f))
    {
        arguments.push_back ((double) x);
        if (arguments.size() == (1 << 16) || std::nextafter (x, 0.0f) > -1.0e-8f)
        {
            output = arguments;
            build.expDouble (output.data(), (int) output.size());
            for (size_t i = 0; i < arguments.size(); ++i)
            {
                const auto error = ulpsBetween (output[i], (double) std::exp ((long double) arguments[i]));
                if (error > worst)
                    worst = error, worstInput = arguments[i];
            }
            arguments.clear();
        }
    }
    return worst;
}

/** The filter's tangent, in doubles: pi fc / fs for every float cutoff fc from 20 Hz up to the
    limit, at the usual sample rates; the error counted in double ulps against long double. */
int64_t worstTangentError (const Kernels& build, double& worstInput)
{
    int64_t worst = 0;
    std::vector<double> angles, output;
    for (const auto sampleRate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto top = std::min (20000.0f, (float) (sampleRate * 0.49));
        for (auto cutoff = 20.0f; cutoff <= top; cutoff = std::nextafter (cutoff, FLT_MAX))
        {
            angles.push_back (3.141592653589793238 / sampleRate * (double) cutoff);
            if (angles.size() == (1 << 16) || std::nextafter (cutoff, FLT_MAX) > top)
            {
                output = angles;
                build.tan (output.data(), (int) output.size());
                for (size_t i = 0; i < angles.size(); ++i)
                {
                    const auto error = ulpsBetween (output[i], (double) std::tan ((long double) angles[i]));
                    if (error > worst)
                        worst = error, worstInput = angles[i];
                }
                angles.clear();
            }
        }
    }
    return worst;
}
} // namespace

int main()
{
    int failures = 0;
    for (const auto* build : corvalisk::kernels::runnableKernels())
    {
        for (const auto& function : floatFunctions)
        {
            float input = 0.0f;
            const auto error = worstFloatError (*build, function, input);
            std::printf ("%-9s %-6s largest error %lld ulp (at %.9g), bound %lld\n", build->name, function.name,
                         (long long) error, (double) input, (long long) function.boundUlps);
            failures += error > function.boundUlps ? 1 : 0;
        }

        struct DoubleFunction
        {
            const char* name;
            int64_t (*worstError) (const Kernels&, double&);
            int64_t boundUlps;
        };
        for (const auto& function : { DoubleFunction { "tan", worstTangentError, 3 },
                                      DoubleFunction { "exp (double)", worstDoubleExponentialError, 1 } })
        {
            double input = 0.0;
            const auto error = function.worstError (*build, input);
            std::printf ("%-9s %-6s largest error %lld ulp (at %.17g), bound %lld\n", build->name, function.name,
                         (long long) error, input, (long long) function.boundUlps);
            failures += error > function.boundUlps ? 1 : 0;
        }
    }
    std::printf (failures == 0 ? "every function within its bound\n" : "%d functions beyond their bounds\n", failures);
    return failures == 0 ? 0 : 1;
}
