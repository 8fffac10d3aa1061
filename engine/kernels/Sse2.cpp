// The chunk kernels for SSE2, which every x86-64 processor has.
#define CORVALISK_KERNEL_ARCH xsimd::sse2
#define CORVALISK_KERNEL_NAME sse2
#define CORVALISK_KERNEL_LABEL "SSE2"
// xsimd's argument reduction for tan is a plain inline function, which the linker would merge
// across the builds: under a name of this build's own, no build can end up in another's code.
#define __kernel_rem_pio2 kernelRemPio2Sse2
#define __ieee754_rem_pio2 ieee754RemPio2Sse2
#include "engine/kernels/ChunkPipeline.h"
