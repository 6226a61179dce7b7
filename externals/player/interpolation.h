// 4-point, third-order Lagrange interpolation of a playhead between samples.
#pragma once

#include <cfloat>
#include <cmath>

namespace velkor {

// The value at fractional offset f from y0, with ym1, y1 and y2 the samples one before,
// one after and two after it. f may be negative (between ym1 and y0): the same cubic,
// evaluated at the negative offset. Written in the form Pd's tabread4~ uses, so that
// both give the same output for the same samples. T is float, or a vector of floats
// (GCC's vector extension) that computes each lane exactly as a float would be.
template <class T>
inline T interpolate4(T ym1, T y0, T y1, T y2, T f) {
  return y0 + f * ((y1 - y0) + 0.1666667f * (1.0f - f) *
                                   ((3.0f * y0 - 2.0f * ym1 - y2) +
                                    f * (ym1 + 3.0f * (y1 - y0) - y2)));
}

// The interpolation of samples within the loader's bound (kLargestPlayableSample) is
// always finite; beyond it, which only something else writing into the loop buffer can
// cause, the cubic can overflow into an infinity or a NaN. Such an output is played as
// silence: a compare and a mask, no branch.
inline float finite_or_silence(float y) { return std::fabs(y) <= FLT_MAX ? y : 0.0f; }

}  // namespace velkor
