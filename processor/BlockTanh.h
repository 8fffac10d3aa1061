#pragma once

#include <vector>

namespace corvalisk
{

/** values[i] = std::tanh (values[i]) for n values, bit for bit.

    Where the C library's tanhf is one whose steps are known (see BlockTanh.cpp), those steps
    are taken here without branches, so that the compiler can run several values at once;
    anywhere else this calls std::tanh for each value. */
void tanhBlock (float* values, int n) noexcept;

/** One build of tanhBlock's loop. */
struct TanhLoop
{
    const char* name;
    void (*run) (float* values, int n) noexcept;
};

/** Every build of the loop this processor can run, the one tanhBlock uses first: each must
    give std::tanh's bits. */
std::vector<TanhLoop> runnableTanhLoops();

} // namespace corvalisk
