// The chunk kernels for AVX2 with FMA; this file alone is compiled with -mavx2 -mfma.
#define CORVALISK_KERNEL_ARCH xsimd::fma3<xsimd::avx2>
#define CORVALISK_KERNEL_NAME avx2
#define CORVALISK_KERNEL_LABEL "AVX2+FMA"
// xsimd's argument reduction for tan is a plain inline function, which the linker would merge
// across the builds: under a name of this build's own, no build can end up in another's code.
#define __kernel_rem_pio2 kernelRemPio2Avx2
#define __ieee754_rem_pio2 ieee754RemPio2Avx2
#include "engine/kernels/ChunkPipeline.h"
