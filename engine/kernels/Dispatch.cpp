#include "engine/kernels/RunnableKernels.h"

#include <cstdint>

#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace corvalisk::kernels
{
namespace sse2
{
extern const Kernels kernels;
}
namespace avx2
{
extern const Kernels kernels;
}

namespace
{
void cpuid (uint32_t leaf, uint32_t registers[4]) noexcept
{
#if defined(_MSC_VER)
    __cpuidex (reinterpret_cast<int*> (registers), (int) leaf, 0);
#else
    __asm__("cpuid"
            : "=a"(registers[0]), "=b"(registers[1]), "=c"(registers[2]), "=d"(registers[3])
            : "a"(leaf), "c"(0));
#endif
}

/** AVX2 and FMA in the processor, and the AVX registers saved by the operating system. */
bool processorRunsAvx2WithFma() noexcept
{
    uint32_t r[4];
    cpuid (0, r);
    if (r[0] < 7)
        return false;
    cpuid (1, r);
    const auto fma = (r[2] >> 12) & 1, osSavesRegisters = (r[2] >> 27) & 1, avx = (r[2] >> 28) & 1;
    if (! (fma && osSavesRegisters && avx))
        return false;
    uint32_t enabledLow, enabledHigh;
    __asm__("xgetbv" : "=a"(enabledLow), "=d"(enabledHigh) : "c"(0));
    if ((enabledLow & 0x6) != 0x6) // SSE and AVX state
        return false;
    cpuid (7, r);
    return (r[1] >> 5) & 1;
}

} // namespace

const Kernels& chosenKernels()
{
    // Chosen on first use, whatever order static objects are made in (one may process first).
    static const Kernels& chosen = processorRunsAvx2WithFma() ? avx2::kernels : sse2::kernels;
    return chosen;
}

std::vector<const Kernels*> runnableKernels()
{
    std::vector<const Kernels*> builds { &chosenKernels() };
    if (builds.front() != &sse2::kernels)
        builds.push_back (&sse2::kernels);
    return builds;
}

float apply (void (*function) (float*, int), float value)
{
    function (&value, 1);
    return value;
}

double applyDouble (void (*function) (double*, int), double value)
{
    function (&value, 1);
    return value;
}

} // namespace corvalisk::kernels
