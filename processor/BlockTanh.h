#pragma once

namespace corvalisk
{

/** values[i] = std::tanh (values[i]) for n values, bit for bit.

    Where the C library's tanhf is one whose steps are known (see BlockTanh.cpp), those steps
    are taken here without branches, so that the compiler can run several values at once;
    anywhere else this calls std::tanh for each value. */
void tanhBlock (float* values, int n) noexcept;

/** True where tanhBlock takes the C library's steps itself rather than calling it. */
bool tanhBlockReproducesLibrary() noexcept;

} // namespace corvalisk
