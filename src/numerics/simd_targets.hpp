// The instruction sets the library's vector kernels are compiled for, set before Highway is
// included: the baseline (x86-64's SSE2, or the platform's own), SSE4, AVX2 and AVX-512,
// with the best one the processor has chosen when a kernel is first called. SSSE3 adds
// nothing the kernels use over the baseline, so it is left out.
#pragma once

#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS HWY_SSSE3
#endif
