#include "processor/BlockTanh.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// The GNU C library computes tanhf, up to version 2.40, from expm1f in single precision: the
// classic argument reduction by k ln 2 and a rational approximation, each step rounded to
// float. From 2.41 on its tanhf is a different, correctly rounded function.
#if defined(__GLIBC__) && __GLIBC__ == 2 && __GLIBC_MINOR__ <= 40
constexpr bool libraryStepsKnown = true;
#else
constexpr bool libraryStepsKnown = false;
#endif

std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

float floatOf (std::uint32_t bits) noexcept
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

// ln 2 in two parts, the first exact in products with small integers.
constexpr float ln2Hi = 6.9313812256e-01f;
constexpr float ln2Lo = 9.0580006145e-06f;
constexpr float invLn2 = 1.4426950216e+00f;

// The scaled coefficients of expm1f's rational approximation on [-ln2/2, ln2/2].
constexpr float q1 = -3.3333335072e-02f;
constexpr float q2 = 1.5873016091e-03f;
constexpr float q3 = -7.9365076090e-05f;
constexpr float q4 = 4.0082177293e-06f;
constexpr float q5 = -2.0109921195e-07f;

// Choices are made with masks rather than branches, so that every value takes the same
// instructions and the compiler can run several at once.
std::uint32_t maskOf (bool condition) noexcept
{
    return 0u - static_cast<std::uint32_t> (condition);
}

float choose (bool condition, float ifTrue, float ifFalse) noexcept
{
    const auto mask = maskOf (condition);
    return floatOf ((bitsOf (ifTrue) & mask) | (bitsOf (ifFalse) & ~mask));
}

std::int32_t choose (bool condition, std::int32_t ifTrue, std::int32_t ifFalse) noexcept
{
    const auto mask = maskOf (condition);
    return static_cast<std::int32_t> ((static_cast<std::uint32_t> (ifTrue) & mask) |
                                      (static_cast<std::uint32_t> (ifFalse) & ~mask));
}

/** 2^-k for 0 <= k < 127, built from its exponent. */
float powerOfTwoBelowOne (std::int32_t k) noexcept
{
    return floatOf (static_cast<std::uint32_t> (0x7f - k) << 23);
}

/** y * 2^k through the exponent field, as the library does it. */
float scaleByPowerOfTwo (float y, std::int32_t k) noexcept
{
    return floatOf (bitsOf (y) + static_cast<std::uint32_t> (k * (1 << 23)));
}

/** expm1f for the arguments tanhf hands it: 2|x| in [2, 44] or -2|x| in (-2, 0). Every
    case is computed and one is selected, so that the loop has no branches. */
[[gnu::always_inline]] inline float expm1Steps (float u) noexcept
{
    const auto magnitudeBits = bitsOf (u) & 0x7fffffffu;
    const bool negative = u < 0.0f;
    const bool reduced = magnitudeBits > 0x3eb17218u;       // |u| > ln2 / 2
    const bool withinOneStep = magnitudeBits < 0x3f851592u; // |u| < 3 ln2 / 2
    const auto nearestK = static_cast<std::int32_t> (invLn2 * u + choose (negative, -0.5f, 0.5f));
    const auto k = choose (reduced, choose (withinOneStep, choose (negative, -1, 1), nearestK), 0);

    const auto kf = static_cast<float> (k);
    const auto hi = u - kf * ln2Hi;
    const auto lo = kf * ln2Lo;
    const auto r = choose (reduced, hi - lo, u);
    const auto c = choose (reduced, (hi - r) - lo, 0.0f);

    const auto halfR = 0.5f * r;
    const auto halfRSquared = r * halfR;
    const auto r1 =
        1.0f +
        halfRSquared * (q1 + halfRSquared * (q2 + halfRSquared * (q3 + halfRSquared * (q4 + halfRSquared * q5))));
    const auto t = 3.0f - r1 * halfR;
    const auto e0 = halfRSquared * ((r1 - t) / (6.0f - r * t));
    const auto e = (r * (e0 - c) - c) - halfRSquared;

    const auto unreduced = choose (magnitudeBits < 0x33000000u, u, r - (r * e0 - halfRSquared));
    const auto minusOneStep = 0.5f * (r - e) - 0.5f;
    const auto far = scaleByPowerOfTwo (1.0f - (e - r), k) - 1.0f;
    const auto middle = scaleByPowerOfTwo ((1.0f - powerOfTwoBelowOne (k)) - (e - r), k);
    const auto high = scaleByPowerOfTwo ((r - (e + powerOfTwoBelowOne (k))) + 1.0f, k);

    // k is never +1 here: positive arguments are at least 2.
    auto result = choose (k < 23, middle, high);
    result = choose (k <= -2 || k > 56, far, result);
    result = choose (k == -1, minusOneStep, result);
    return choose (reduced, result, unreduced);
}

[[gnu::always_inline]] inline float tanhSteps (float x) noexcept
{
    const auto bits = bitsOf (x);
    const auto magnitudeBits = bits & 0x7fffffffu;
    const bool atLeastOne = magnitudeBits >= 0x3f800000u;

    // From 22 on the library answers 1 without expm1f; at 22 the steps below round to 1 as
    // well, so larger magnitudes (and infinities) are taken as 22. Below 2^-55 the library
    // answers x * (1 + x), which is x; so do these steps.
    const auto bounded = choose (magnitudeBits < 0x41b00000u, std::abs (x), 22.0f);
    const auto t = expm1Steps (choose (atLeastOne, 2.0f * bounded, -2.0f * bounded));

    // 1 - 2 / (t + 2) from 1 on, -t / (t + 2) below: one division for both.
    const auto quotient = choose (atLeastOne, 2.0f, -t) / (t + 2.0f);
    const auto magnitude = choose (atLeastOne, 1.0f - quotient, quotient);
    const auto result = choose ((bits >> 31) == 0, magnitude, -magnitude);

    return choose (magnitudeBits > 0x7f800000u, x + x, result);
}

// For C libraries whose tanhf this file does not reproduce.
[[maybe_unused]] void libraryLoop (float* values, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        values[i] = std::tanh (values[i]);
}

void stepsLoop (float* values, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        values[i] = tanhSteps (values[i]);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same steps eight values at a time where the processor has AVX2; the choice is made once,
// when the library loads. Both give the same bits: neither contracts multiplies and adds.
__attribute__ ((target ("avx2"))) void stepsLoopAvx2 (float* values, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        values[i] = tanhSteps (values[i]);
}
#endif

[[maybe_unused]] std::vector<corvalisk::TanhLoop> stepsLoops()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();

    if (__builtin_cpu_supports ("avx2"))
        return { { "steps, AVX2", stepsLoopAvx2 }, { "steps", stepsLoop } };
#endif

    return { { "steps", stepsLoop } };
}

std::vector<corvalisk::TanhLoop> runnableLoops()
{
    if constexpr (libraryStepsKnown)
        return stepsLoops();
    else
        return { { "library", libraryLoop } };
}

const decltype (corvalisk::TanhLoop::run) chosenLoop = runnableLoops().front().run;
} // namespace

namespace corvalisk
{

void tanhBlock (float* values, int n) noexcept
{
    chosenLoop (values, n);
}

std::vector<TanhLoop> runnableTanhLoops()
{
    return runnableLoops();
}

} // namespace corvalisk
