#pragma once

#include <juce_core/juce_core.h>

// The hot loops are built twice, for AVX2 and for any x86-64, and the better
// one is picked at load time: eight lanes then fill one AVX register, and the
// scalar stages get three-operand instructions. Neither build uses fused
// multiply-adds, so both give the same samples. Clang names its clones apart
// from the plain symbol that other files call, so only GCC builds get them.
#if defined (__x86_64__) && defined (__GNUC__) && ! defined (__clang__) && ! defined (__APPLE__)
 #define MURMEX2_AVX2_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define MURMEX2_AVX2_CLONES
#endif

// Eight float lanes in one value: the swarm's oscillators side by side. The
// compiler maps it to one AVX register, or to two SSE registers where AVX is
// missing. Comparisons give lane masks (all bits set where true).
using FloatLanes = float __attribute__ ((vector_size (32)));
using MaskLanes = juce::int32 __attribute__ ((vector_size (32)));

// The few operations the tube needs, for one sample and for eight lanes, so one
// description of the curve serves both.
inline float select (bool mask, float a, float b) noexcept                { return mask ? a : b; }
inline float magnitudeOf (float x) noexcept                               { return std::abs (x); }
inline float squareRoot (float x) noexcept                                { return std::sqrt (x); }

inline FloatLanes select (MaskLanes mask, FloatLanes a, FloatLanes b) noexcept
{
    // Bitwise, so a lane that is not selected can hold anything, NaN included.
    return (FloatLanes) (((MaskLanes) a & mask) | ((MaskLanes) b & ~mask));
}

inline FloatLanes magnitudeOf (FloatLanes x) noexcept
{
    return (FloatLanes) ((MaskLanes) x & 0x7fffffff);
}

inline FloatLanes squareRoot (FloatLanes x) noexcept
{
    FloatLanes r {};

    for (int i = 0; i < 8; ++i)
        r[i] = std::sqrt (x[i]);

    return r;
}
