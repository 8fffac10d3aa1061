#pragma once

#include "engine/kernels/Kernels.h"

#include <vector>

namespace corvalisk::kernels
{

/** Every build this processor can run, the chosen one first: for comparing them, as the tests
    and benchmarks do; the signal path itself runs the chosen one alone. */
std::vector<const Kernels*> runnableKernels();

} // namespace corvalisk::kernels
